// The back end's one word-counting rule.
//
// A word character is alphanumeric: Unicode Alphabetic, or general category
// Nd, Nl or No. The text is split at every character that is neither a word
// character nor one of the joiners apostrophe (U+0027), hyphen-minus (U+002D)
// and right single quotation mark (U+2019); the pieces holding at least one
// word character are the words. So "don't", "well-known", "a--b" and
// "rock-'n'-roll" are one word each, "3.14" and "x_y" two.
#pragma once

#include <cstdint>
#include <string_view>

namespace qwl::manuscript {

std::uint64_t count_words(std::string_view text);

// Whether a code point counts as a word character.
bool is_word_char(char32_t c);

}  // namespace qwl::manuscript
