// Spell checking over the dictionaries of `SpellState`: the misspelled words
// of a batch, suggestions for one word, and the diagnostic line that shows how
// each dictionary judges a word.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "spellcheck/spell_state.h"
#include "util/result.h"

namespace qwl::spellcheck {

// Suggestions are not asked for a normalised word of this many bytes or more:
// the checker's suggestion time grows steeply with length (seconds at a few
// hundred letters) while the longest dictionary word has 45 letters.
inline constexpr std::size_t kSuggestLimitBytes = 64;
inline constexpr std::size_t kMaxSuggestions = 10;

// The words a project makes known, each lower-cased; built afresh per check.
using KnownWords = std::unordered_set<std::string>;

// Custom and ignored words lower-cased; entity names and aliases split at
// white space and lower-cased, punctuation kept.
KnownWords build_known_words(const std::vector<std::string>& custom_words,
                             const std::vector<std::vector<std::string>>& entity_names_and_aliases,
                             const std::vector<std::string>& ignored_words);

// Every ’ and then every ‘ replaced by the plain apostrophe.
std::string normalise_apostrophes(std::string_view word);

// The words of `words` (order and duplicates kept, each exactly as received)
// that are neither skipped (lower-cased shorter than 2 bytes, or holding an
// ASCII digit), nor known, nor accepted by the dictionary of the current
// language in any of the forms as-received, lower, normalised, capitalised.
// Takes the language lock (poisoned or not) per looked-up word; a batch that
// looks up nothing builds no dictionary. Fails only when the dictionaries
// cannot be built.
Result<std::vector<std::string>> misspelled_words(SpellState& spell, const KnownWords& known,
                                                  const std::vector<std::string>& words);

// At most kMaxSuggestions corrections in the checker's order; none for a
// normalised word of kSuggestLimitBytes or more.
Result<std::vector<std::string>> spell_suggestions(SpellState& spell, std::string_view word);

// "word=… lower=… normalized=… lang=… us_lower=… gb_lower=… us_orig=… gb_orig=…"
Result<std::string> debug_spell_line(SpellState& spell, std::string_view word);

}  // namespace qwl::spellcheck
