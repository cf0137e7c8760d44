// Syllable counting: the token rules, the vowel-group estimate and the
// built-in table, whose unforced rows must agree with the dictionary it was
// made from (Debian's festlex-cmu, installed by scripts/setup).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "analysis/syllables.h"

namespace qwl::analysis {
namespace {

// Runs whole tokens through count_syllables, which lowers the case, takes the table's number when
// the word is listed and otherwise estimates. "Idea" and "IDEA" both give 3 through the row for
// "idea"; "wanted" has no row, so its 2 comes from the estimate.
TEST(Syllables, TokensOfTheText) {
    struct Case {
        const char* token;
        std::uint64_t syllables;
    };
    const Case cases[] = {
        {"The", 1},     {"THE", 1},    {"Idea", 3},   {"IDEA", 3},    {"Don't", 1}, {"42", 1},
        {"42nd", 1},    {"''", 1},     {"caf\u00e9", 1}, {"CAF\u00c9", 1}, {"na\u00efve", 1},
        {"poem", 1},    {"queue", 1},  {"wanted", 2}, {"Wanted", 2},  {"looked", 1}, {"hoped", 1},
        {"needed", 2},  {"be", 1},     {"he", 1},     {"'tis", 1},    {"created", 3}, {"whispered", 2},
        {"rhythm", 1},  {"nth", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(count_syllables(c.token), c.syllables) << c.token;
}

// Calls estimate_syllables directly, so no table row can hide a change in the rule. Runs of
// vowels, y included, are counted and a silent ending is taken off: "create" has ea and e, loses
// the final e and gives 1, while "created" keeps its ending after t and gives 2. The empty word
// still gives 1.
TEST(Syllables, VowelGroupRule) {
    struct Case {
        const char* word;
        std::uint64_t syllables;
    };
    // The table's telling rows with what the rule alone gives, and the rule's own edges.
    const Case cases[] = {
        {"the", 1},        {"fire", 1},      {"hour", 1},     {"fuel", 1},        {"being", 1},
        {"create", 1},     {"learned", 1},   {"naked", 1},    {"every", 3},       {"evening", 3},
        {"business", 3},   {"something", 3}, {"piano", 2},    {"idea", 2},        {"created", 2},
        {"really", 2},     {"definitely", 5}, {"society", 3}, {"epidemiological", 7},
        {"internationalization", 8},
        {"cake", 1},       {"table", 2},     {"bye", 1},      {"bed", 1},         {"ended", 2},
        {"hated", 2},      {"seemed", 1},    {"be", 1},       {"", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(estimate_syllables(c.word), c.syllables) << c.word;
}

TEST(SyllableTable, SizeDistributionAndRows) {
    EXPECT_EQ(syllable_table_size(), 7596u);
    const std::pair<const char*, int> binding[] = {
        {"the", 1},     {"fire", 1},      {"hour", 1},     {"fuel", 1},      {"being", 2},
        {"create", 2},  {"learned", 2},   {"naked", 2},    {"every", 2},     {"evening", 2},
        {"business", 2}, {"something", 2}, {"piano", 2},   {"idea", 3},      {"created", 3},
        {"really", 3},  {"definitely", 4}, {"society", 4}, {"epidemiological", 8},
        {"internationalization", 8},
    };
    for (const auto& [w, n] : binding) {
        auto hit = table_syllables(w);
        // Has to end the test on failure: the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(hit.has_value()) << w;
        EXPECT_EQ(*hit, n) << w;
    }
    for (const char* w : {"a", "i", "of", "to", "go", "he", "be", "years", "asked", "looked", "wanted", "seemed", "poem"})
        EXPECT_FALSE(table_syllables(w).has_value()) << w;
    EXPECT_FALSE(table_syllables("The").has_value());  // keys are lower case; count_syllables lowers first
}

// Reads the dictionary afresh: the syllable groups of each word's first entry.
std::map<std::string, int> read_dictionary() {
    std::map<std::string, int> out;
    // A missing file raises no error here: the reads fail at once and the map comes back empty,
    // which the caller's size assertion catches.
    std::ifstream in("/usr/share/festival/dicts/cmu/cmudict-0.4.out");
    // The custom raw-string delimiter is needed because the pattern itself contains )", which
    // would end a plain raw string. Capture 1 is the word, capture 2 its bracketed syllable list.
    const std::regex entry(R"re(^\("([^"]*)" \S+ (\(.*\))\)\s*$)re");
    // Matches one syllable, an inner bracket followed by a digit, so a body such as (((a) 0) ((b
    // c) 1)) yields two.
    const std::regex group(R"(\(\([^()]*\) \d\))");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, entry)) continue;
        // A named copy, because the regex iterators keep pointing into the string they walk.
        const std::string body = m[2];
        out.try_emplace(m[1], static_cast<int>(std::distance(
                                  std::sregex_iterator(body.begin(), body.end(), group), std::sregex_iterator())));
    }
    return out;
}

TEST(SyllableTable, AgreesWithTheDictionary) {
    const auto dictionary = read_dictionary();
    ASSERT_GT(dictionary.size(), 100000u) << "festlex-cmu is not installed (scripts/setup installs it)";
    // Only these forced rows differ from the dictionary.
    const std::map<std::string, int> modified = {{"fire", 1},  {"hour", 1},  {"fuel", 1},  {"learned", 2},
                                                 {"every", 2}, {"piano", 2}, {"really", 3}};
    std::map<int, std::size_t> distribution;
    std::size_t checked = 0;
    for (const auto& [word, n] : dictionary) {
        // A table key outside 2 to 20 letters a to z would be skipped here and leave the checked
        // count short of the table size.
        if (word.size() < 2 || word.size() > 20 || word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
            continue;
        auto hit = table_syllables(word);
        if (!hit) continue;
        ++distribution[*hit];
        ++checked;
        if (auto f = modified.find(word); f != modified.end())
            EXPECT_EQ(*hit, f->second) << word;
        else
            EXPECT_EQ(*hit, n) << word;
    }
    EXPECT_EQ(checked, 7596u);  // every key is a dictionary word
    // The buckets add up to 7596; changing one row's number moves it between two buckets and
    // leaves that total as it was.
    const std::map<int, std::size_t> want = {{1, 1499}, {2, 1501}, {3, 1500}, {4, 1500},
                                             {5, 1269}, {6, 283},  {7, 40},   {8, 4}};
    EXPECT_EQ(distribution, want);
}

}  // namespace
}  // namespace qwl::analysis
