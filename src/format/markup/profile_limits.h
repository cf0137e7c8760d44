// The bounds of the profile values that reach the typesetting engine: type
// sizes, line spacing, the page, its margins, indents, spaces, rules and image
// widths. A value far outside what a book can use (a font size of 10^9 points,
// margins wider than the page) costs the engine minutes and gigabytes, or
// makes it divide by zero, so the format-profile commands refuse such a value
// with a text that names the setting, and the typesetting clamps one that an
// older file already holds.
//
// Only numbers are judged: a key of another kind reads as missing (its
// fallback applies), and a document that is not a JSON object is stored as
// sent and read as empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/format_profiles.h"
#include "util/result.h"

namespace qwl::format {

// The smallest text block the margins (and the running heads' insets) must
// leave, in inches, each way.
inline constexpr double kMinTextBlockIn = 0.5;

// One bounded number: where it lives, what the writer calls it, its range.
struct ProfileLimit {
    std::string column;  // a plain column ("font_size_pt") or a document column ("typography_json")
    std::string key;     // the key inside the document; empty for a plain column
    std::string label;   // "Font size"
    double min, max;
    std::string unit;    // "pt", "in", "em", "%", "lines" or "" (a factor of the font size)
};

// Every bounded number, plain columns first, then the documents' keys in the
// order of the format page's categories. The running heads' twelve slot
// sizes are one entry whose key is "slots.*.size_pt".
const std::vector<ProfileLimit>& profile_limits();

// "<label> must be from <min> to <max> <unit>, not <value> <unit>."
std::string out_of_range_text(const ProfileLimit& limit, double value);

// Checks the values of `proposed` that reach the engine, each against its
// range, and the margins and insets against the page. A value, or the values
// of a page check, equal to those of `stored` are not judged again: a profile
// of an older file holding one out of range stays editable in its other
// settings (the typesetting clamps it). Without `stored` (a new profile)
// every value is judged. The first problem found is the error.
Status check_profile_values(const db::FormatProfile* stored, const db::FormatProfile& proposed);

// A profile as add_format_profile makes it before its trim is set: the
// table's defaults (margins 0.875, 0.875, 0.625 and 0.875 in, 11 pt, line
// spacing 1.4, every document "{}").
db::FormatProfile new_profile_defaults();

// Puts `text` into the document column `column` (one of the eight); false
// for any other name.
bool set_profile_document(db::FormatProfile& profile, std::string_view column, std::string text);

// The profile as the typesetting uses it: every bounded value clamped to its
// range, margins that leave too little text scaled down to leave
// kMinTextBlockIn, insets likewise. Documents that need no change keep their
// text as stored. `notes`, when given, receives one line per value changed.
db::FormatProfile bounded_profile(const db::FormatProfile& profile, std::vector<std::string>* notes = nullptr);

}  // namespace qwl::format
