// Unicode text rules shared by the back end, read from ICU's property tables:
// white space is exactly the code points with the White_Space property (ICU's
// u_isWhitespace is a different, Java-style set that leaves out U+00A0 and
// U+202F, which writers type inside names).
//
// Texts are UTF-8. A byte sequence that is not valid UTF-8 is never white
// space: it stays inside the word or text around it, unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qwl::unicode {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` without White_Space code points at either end.
std::string_view trim_white_space(std::string_view s);

// The words of `s` separated by runs of White_Space code points, in order. A
// run counts as one separator; white space at either end yields no empty word.
std::vector<std::string_view> split_white_space(std::string_view s);

// Full Unicode lower-casing (root locale: "Éclair" -> "éclair", "ΣΑ" -> "σα").
// Pure ASCII text takes a fast path with the same result. An invalid UTF-8
// sequence becomes U+FFFD.
std::string lower_case(std::string_view s);

}  // namespace qwl::unicode
