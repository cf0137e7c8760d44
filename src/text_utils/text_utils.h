// The units that searches and analyses count in a text: maximal word runs,
// quoted dialogue passages and sentences. Pure functions: no state, no
// database, no failure. Every caller (dialogue search, pacing, readability,
// heat map, similar phrases ...) relies on these exact rules, so a change
// here changes every number those features show.
//
// Texts are UTF-8; every position is a character index (Unicode scalar
// values counted from 0, ends exclusive). Each function has a form over a
// `unicode::CharText` for callers that already took the text apart.
//
// Character classes (see util/unicode.h): a letter is A-Z, a-z or an
// Alphabetic code point from U+00AA on; a digit is 0-9 or Nd/Nl/No from
// U+00B2 on; white space is the White_Space property.
//
//     auto spans = text_utils::find_dialogue_spans("He said \u201cGo\u201d.");
//     // spans[0]: text "\u201cGo\u201d", inner "Go", start 8, end 12
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/unicode.h"

namespace qwl::text_utils {

// A word character: a letter, a digit or the apostrophe U+0027. The right
// single quotation mark U+2019 is not one, so "don\u2019t" is two runs.
inline bool is_word_char(char32_t c) { return c == U'\'' || unicode::is_alphanumeric(c); }

// ---- word runs ---------------------------------------------------------------------

// The number of maximal runs of word characters: "it's 3 o'clock" gives 3,
// "don\u2019t" 2, "''" 1, "-- ..." 0. Not the manuscript word count
// (manuscript/word_count.h), which joins across hyphens and U+2019.
std::uint64_t count_word_runs(std::string_view text);
std::uint64_t count_word_runs(std::u32string_view chars);

// ---- dialogue ----------------------------------------------------------------------

// One quoted passage. Fields in reply order.
struct QuotedSpan {
    std::string text;     // from the opening quote to the closing quote, both included
    std::string inner;    // strictly between the quotes, untrimmed
    std::uint64_t start;  // index of the opening quote
    std::uint64_t end;    // one past the closing quote
};

// The quoted passages in text order; they never overlap or nest.
//
// Openers and what closes them: \u201c by \u201d or "; \u201e by \u201d or
// \u201c; \u00ab by \u00bb and \u00bb by \u00ab; \u2018 by \u2019; \u201a by
// \u2018 or \u2019; \u300c by \u300d; \u300e by \u300f; " by ".
//  - A \u2018 right after a letter is an apostrophe and opens nothing.
//  - A straight " opens only before a letter, an apostrophe or an em dash.
//  - A \u2019 closes only after . , ! ? ; : \u2013 \u2014 or before a
//    non-letter (the end of the text counts as a line feed); between two
//    letters it is an apostrophe and the search goes on.
//  - The search gives up at the first non-closing character more than 2,001
//    characters after the opener; the scan then goes on after the opener.
//  - A passage whose trimmed inner text is at most one byte long is dropped,
//    but the scan still resumes after its closing quote.
std::vector<QuotedSpan> find_dialogue_spans(std::string_view text);
std::vector<QuotedSpan> find_dialogue_spans(const unicode::CharText& text);

// ---- sentences ---------------------------------------------------------------------

// One sentence. Fields in reply order.
struct Sentence {
    std::string text;           // trimmed
    std::uint64_t start;        // first character, never white space
    std::uint64_t end;          // past the terminators and closing quotes; the
                                // text's length for the last sentence
    std::uint64_t word_count;   // count_word_runs(text), at least 1
};

// The sentences in text order; they never overlap.
//
// A sentence ends after a run of . ! ? and any closing marks (" ' \u00ab
// \u00bb \u2019 \u201d \u300d \u300f) when only white space follows, or the
// next non-white character is an uppercase letter or an opening mark (" '
// \u00ab \u00bb \u2013 \u2014 \u2018 \u201c \u201e \u300c \u300e). A full stop
// ends nothing when it is one of two or more in a row, stands between two
// ASCII digits, follows a listed abbreviation (lower-cased, inner full stops
// included: "no", "sat", "e.g" ...), or follows a capital that stands at the
// start or after white space or a full stop (an initial). The ellipsis
// character U+2026 is no terminator. Candidates without any word run are
// dropped.
std::vector<Sentence> split_sentences(std::string_view text);
std::vector<Sentence> split_sentences(const unicode::CharText& text);

// Whether `word` (lower case, inner full stops kept) is one of the 63
// abbreviations after which a full stop ends no sentence.
bool is_sentence_abbreviation(std::string_view word);

// ---- replies -----------------------------------------------------------------------

Json quoted_span_json(const QuotedSpan& s);
Json sentence_json(const Sentence& s);

}  // namespace qwl::text_utils
