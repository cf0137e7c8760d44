// Small pieces of the Typst markup the typesetting source is written in: how a
// writer's text is made literal inside markup content or inside a quoted
// string, how numbers are written, how formatted runs become markup, and the
// checks that keep a setting value written as code from becoming code of its
// own. Pure functions: no state, no I/O, no failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manuscript/doc_blocks.h"
#include "util/text_run.h"

namespace qwl::format {

// Makes `text` literal inside markup content ("[...]" or the top level):
// a backslash goes before each of # $ * < > @ [ \ ] _ ` ~ and before every "/"
// ("//" and "/*" would open a comment). At the start of the text and of every
// line, after the line's leading white space, a line that would open a list,
// term or heading is defused: "- ", "+ ", "– " and "— " get a backslash
// before their first character, "=" gets one, and a number followed by "."
// gets one before the dot ("1984. That year" is no numbered list item).
std::string escape_typst(std::string_view text);

// Makes `text` literal inside a double-quoted markup string (a font family, a
// colour): backslash and double quote are escaped, line feed, carriage return
// and tab written as \n, \r and \t, other control characters as \u{..}.
std::string escape_typst_string(std::string_view text);

// A double in the shortest decimal form that reads back as the same value,
// never with an exponent, whole values without a point: 6, 6.125, 0.0000001,
// 15.399999999999999. Negative zero is written 0; a value that is not finite
// (no setting can hold one) is written 0.
std::string markup_number(double v);
// A double with exactly four decimals: -0.0020.
std::string markup_fixed4(double v);
// A double rounded to the nearest whole number (halves away from zero).
std::string markup_rounded(double v);

// Checks for values that are written as code, not as content.
//
// A length or a ratio as the engine reads it: digits with an optional
// fraction, then one of pt, mm, cm, in, em or %: "14pt", "4.5mm", "1.2em",
// "50%". Nothing else (no sign, no expression).
bool is_markup_length(std::string_view text);
// "left", "center" or "right"; anything else gives `fallback`.
std::string_view markup_alignment(std::string_view text, std::string_view fallback);
// "#" and six hexadecimal digits.
bool is_markup_color(std::string_view text);

// The runs' markup, concatenated: each run escaped, wrapped by its marks
// (bold innermost, then italic, underline, strike, superscript, subscript),
// then, when it names a font family or a valid size, in "#text(...)[...]". A
// hard-break run is written as it is.
std::string render_runs(const std::vector<TextRun>& runs);

// The first `n` characters (Unicode scalar values) of the runs and the rest;
// the run holding the cut becomes two runs with its formatting.
std::pair<std::vector<TextRun>, std::vector<TextRun>> split_runs_at(const std::vector<TextRun>& runs,
                                                                     std::uint64_t n);

// "#metadata(none) <qwl-par-N>" followed by `body`; with a tracking other
// than 0, both inside "#text(tracking: T em)[...]" (T with four decimals).
std::string paragraph_anchor_markup(std::uint64_t n, std::string_view body, std::optional<double> tracking);

// The family part of a CSS font-family list: the text before the first comma,
// trimmed of white space and then of quotes at both ends.
std::string first_font_family(std::string_view css_family);

}  // namespace qwl::format
