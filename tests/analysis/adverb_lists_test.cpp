// The word lists of the adverb analysis and the tests built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "analysis/adverb_lists.h"

namespace qwl::analysis {
namespace {

// Pins the stored content of the word lists and then checks the lookups that rest on them. The
// first test compares raw sizes with the sizes of the sets that distinct builds, so a gap shows
// repeated entries, and fixes positions and spelling. The second ties the verbs of the redundancy
// families back to the speech verbs. The last asks AdverbLexicon about single words and pairs. The
// sets hold views and not copies, so they rely on the lists staying alive.
template <class List>
std::set<std::string_view> distinct(const List& list) {
    return {list.begin(), list.end()};
}

TEST(AdverbLists, SizesAndRepeats) {
    EXPECT_EQ(kMannerAdverbs.size(), 363u);
    EXPECT_EQ(distinct(kMannerAdverbs).size(), 362u);
    EXPECT_EQ(kLyExceptions.size(), 62u);
    EXPECT_EQ(distinct(kLyExceptions).size(), 61u);
    EXPECT_EQ(kSpeechVerbs.size(), 1107u);
    // 78 entries with 75 distinct words leave three extra entries, which are the second copies of
    // the three words looped over below.
    EXPECT_EQ(kExcludedWords.size(), 78u);
    EXPECT_EQ(distinct(kExcludedWords).size(), 75u);
    EXPECT_EQ(std::count(kMannerAdverbs.begin(), kMannerAdverbs.end(), "smoothly"), 2);
    EXPECT_EQ(kMannerAdverbs[78], "smoothly");
    EXPECT_EQ(kMannerAdverbs[218], "smoothly");
    // The neighbours fix the place of the second "smoothly": sorting the list or inserting a word
    // before it breaks these lines even if the counts still agree.
    EXPECT_EQ(kMannerAdverbs[217], "sleepily");
    EXPECT_EQ(kMannerAdverbs[219], "solemnly");
    EXPECT_EQ(std::count(kLyExceptions.begin(), kLyExceptions.end(), "butterfly"), 2);
    for (std::string_view twice : {"already", "meanwhile", "never"})
        EXPECT_EQ(std::count(kExcludedWords.begin(), kExcludedWords.end(), twice), 2) << twice;
    // Stored order: the first and last entries of each list.
    EXPECT_EQ(kMannerAdverbs.front(), "quickly");
    EXPECT_EQ(kMannerAdverbs.back(), "generally");
    EXPECT_EQ(kSpeechVerbs.front(), "said");
    EXPECT_EQ(kSpeechVerbs.back(), "inviting");
    EXPECT_EQ(kLyExceptions.front(), "family");
    EXPECT_EQ(kExcludedWords.front(), "never");

    // Collecting the overlap in a set counts a word once even when a list repeats it, so 43 is a
    // number of words and not of entries.
    const auto excluded = distinct(kExcludedWords);
    std::set<std::string_view> both;
    for (std::string_view a : kMannerAdverbs)
        if (excluded.count(a)) both.insert(a);
    EXPECT_EQ(both.size(), 43u);
    EXPECT_TRUE(both.count("finally") && both.count("almost") && both.count("once"));
    EXPECT_FALSE(both.count("suddenly"));

    // Every entry is lower-case ASCII, as the byte comparison needs.
    auto lower_ascii = [](std::string_view w) {
        // all_of is true for an empty range, so the separate test is what rejects an empty entry.
        return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (std::string_view w : kMannerAdverbs) EXPECT_TRUE(lower_ascii(w)) << w;
    for (std::string_view w : kLyExceptions) EXPECT_TRUE(lower_ascii(w)) << w;
    for (std::string_view w : kSpeechVerbs) EXPECT_TRUE(lower_ascii(w)) << w;
    for (std::string_view w : kExcludedWords) EXPECT_TRUE(lower_ascii(w)) << w;
}

TEST(AdverbLists, FamiliesHoldSpeechVerbsOnce) {
    const auto speech = distinct(kSpeechVerbs);
    // Equal sizes mean that no speech verb is repeated, unlike the other three lists.
    EXPECT_EQ(speech.size(), kSpeechVerbs.size());
    std::set<std::string_view> seen;
    std::size_t verbs = 0;
    for (const RedundancyFamily& f : kRedundancyFamilies) {
        verbs += f.verbs.size();
        EXPECT_FALSE(f.adverbs.empty()) << f.name;
        for (std::string_view v : f.verbs) {
            EXPECT_TRUE(speech.count(v)) << f.name << ": " << v;
            // insert reports false for a verb already seen, so a repeat within one family fails
            // here too.
            EXPECT_TRUE(seen.insert(v).second) << v << " is in two families";
        }
    }
    EXPECT_EQ(kRedundancyFamilies.size(), 11u);
    EXPECT_EQ(verbs, 270u);
    EXPECT_EQ(kRedundancyFamilies[0].name, "quiet");
    EXPECT_EQ(kRedundancyFamilies[10].name, "mocking");
}

TEST(AdverbLists, Tests) {
    const AdverbLexicon lex;
    struct Redundancy {
        const char *verb, *adverb;
        bool redundant;
    };
    const Redundancy pairs[] = {
        {"whispered", "quietly", true},  {"whispered", "softly", true},  {"whispered", "gently", true},
        {"whispered", "silently", true}, {"whispered", "loudly", false}, {"said", "quietly", false},
        {"said", "loudly", false},       {"blurted", "quickly", true},   {"blurted", "loudly", false},
        {"shouted", "loudly", true},     {"droned", "flatly", true},     {"scoffed", "derisively", true},
        {"gasped", "breathlessly", true}, {"breathlessly", "gasped", false},
    };
    for (const auto& p : pairs) EXPECT_EQ(AdverbLexicon::is_redundant(p.verb, p.adverb), p.redundant) << p.verb << " " << p.adverb;

    struct Candidate {
        const char* word;
        bool candidate, excluded;
    };
    // The two flags are independent: "finally" is a candidate and also excluded, so a caller has
    // to ask both questions. "Reply" misses the lower-case exception and then passes by its
    // ending.
    const Candidate words[] = {
        {"softly", true, false},   {"breezily", true, false},  // not listed, but ends in "ly"
        {"reply", false, false},   {"lovely", false, false},   // exceptions
        {"fly", false, false},     {"sly", false, false},      // too short for the "ly" rule
        {"ugly", false, false},    {"suddenly", true, false},
        {"finally", true, true},   {"almost", true, true},     {"once", true, true},
        {"soon", true, true},      {"quite", true, true},     {"table", false, false},
        {"Reply", true, false},  // the lists hold lower case: callers lower-case first
    };
    for (const auto& w : words) {
        EXPECT_EQ(lex.is_adverb_candidate(w.word), w.candidate) << w.word;
        EXPECT_EQ(AdverbLexicon::is_excluded(w.word), w.excluded) << w.word;
    }
    for (std::string_view v : {"said", "whispered", "asked", "inviting", "snivelled"}) EXPECT_TRUE(lex.is_speech_verb(v)) << v;
    for (std::string_view v : {"walked", "Said", ""}) EXPECT_FALSE(lex.is_speech_verb(v)) << v;
}

}  // namespace
}  // namespace qwl::analysis
