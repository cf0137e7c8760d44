// Syllables of one word token for the readability grade: a built-in table of
// English words with known counts, and a vowel-group rule for every other
// word. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qwl::analysis {

// Syllables of a word token (a run of letters, digits and straight
// apostrophes, in any case); at least 1. The token is lower-cased and
// stripped of non-letters at both ends ("42nd" -> "nd", "'tis" -> "tis");
// nothing left gives 1; a table word gives its table count; any other word
// the rule's estimate.
std::uint64_t count_syllables(std::string_view token);

// The vowel-group rule over a lower-cased, stripped word: runs of a e i o u y,
// less a silent final e (after a consonant other than l, three characters or
// more) or a past-tense "ed" (not after t or d, four characters or more);
// at least 1.
std::uint64_t estimate_syllables(std::string_view word);

// The built-in table's count for a lower-case word, if it holds the word.
std::optional<std::uint8_t> table_syllables(std::string_view word);

// Number of words in the built-in table.
std::size_t syllable_table_size();

}  // namespace qwl::analysis
