// The Unicode pieces import needs, on ICU: the White_Space property, full
// lower-casing, and UTF-8 checks and walks over text the readers collected.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qwl::import {

// Unicode White_Space (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// Decodes the scalar value at p (valid UTF-8 assumed; a stray byte reads as
// U+FFFD) and advances p past it.
char32_t next_scalar(const char*& p, const char* end);

// Every invalid sequence replaced by U+FFFD (validity is unicode::valid_utf8).
std::string repair_utf8(std::string_view s);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);

// Leading and trailing White_Space removed.
std::string_view trim_white_space(std::string_view s);

// Words split at White_Space and joined with single spaces.
std::string collapse_white_space(std::string_view s);

std::size_t count_scalars(std::string_view s);
// The first n scalar values of s (all of s when it has fewer).
std::string_view first_scalars(std::string_view s, std::size_t n);

}  // namespace qwl::import
