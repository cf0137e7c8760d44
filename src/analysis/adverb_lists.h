// The word lists of the adverb analysis: manner adverbs, words that end in
// "ly" without being adverbs, speech verbs, words never reported, and the
// redundancy families that pair speech verbs with the adverbs they already
// imply ("whispered quietly"). All entries are lower-case ASCII and are
// compared byte for byte with lower-cased word tokens.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <unordered_set>

namespace qwl::analysis {

extern const std::array<std::string_view, 363> kMannerAdverbs;  // "smoothly" twice
extern const std::array<std::string_view, 62> kLyExceptions;    // "butterfly" twice
extern const std::array<std::string_view, 1107> kSpeechVerbs;
extern const std::array<std::string_view, 78> kExcludedWords;   // "already", "meanwhile", "never" twice

struct RedundancyFamily {
    std::string_view name;
    std::span<const std::string_view> verbs;    // every form of each verb
    std::span<const std::string_view> adverbs;  // what those verbs already say
};
extern const std::array<RedundancyFamily, 11> kRedundancyFamilies;

// The look-ups of one analysis run, built from the lists above.
class AdverbLexicon {
public:
    AdverbLexicon();

    bool is_speech_verb(std::string_view lower) const { return speech_verbs_.count(lower) != 0; }

    // A manner adverb, or a word of at least four bytes ending in "ly" that
    // is no known exception.
    bool is_adverb_candidate(std::string_view lower) const;

    // On the list of words never reported.
    static bool is_excluded(std::string_view lower);

    // Whether one family holds both the verb and the adverb.
    static bool is_redundant(std::string_view verb, std::string_view adverb);

private:
    std::unordered_set<std::string_view> manner_;
    std::unordered_set<std::string_view> exceptions_;
    std::unordered_set<std::string_view> speech_verbs_;
};

}  // namespace qwl::analysis
