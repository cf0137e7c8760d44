// Word counts and repeat clusters over chapter texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/word_frequency.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

std::vector<WordFrequencyEntry> count(const std::vector<std::string>& chapters, WordFrequencyOptions o) {
    WordFrequencyCounter c(o);
    for (std::size_t i = 0; i < chapters.size(); ++i) c.add_chapter(static_cast<std::int64_t>(i + 1), "C" + std::to_string(i + 1), chapters[i]);
    return std::move(c).result();
}

const WordFrequencyEntry* find_entry(const std::vector<WordFrequencyEntry>& v, const std::string& word) {
    for (const auto& e : v)
        if (e.word == word) return &e;
    return nullptr;
}

// A text of `n` words: "echo" at each word index of `at`, "w" elsewhere;
// `starts` receives the character position of each "echo".
std::string echoes(std::size_t n, const std::vector<std::size_t>& at, std::vector<std::uint64_t>* starts = nullptr) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        if (k) s += ' ';
        const bool echo = std::find(at.begin(), at.end(), k) != at.end();
        if (echo && starts) starts->push_back(s.size());
        s += echo ? "echo" : "w";
    }
    return s;
}

TEST(WordFrequency, WordsAndPositions) {
    // minLength 1 and minCount 1 list every word with its places.
    struct Case {
        const char* text;
        std::uint64_t min_length;
        std::vector<std::string> words;  // by count, then byte order
    };
    const Case cases[] = {
        {"Dog dog DOG don't", 1, {"dog", "don't"}},
        {"don\u2019t well-known", 1, {"don", "known", "t", "well"}},
        {"'Tis the season", 1, {"season", "the", "tis"}},
        {"\u00e9t\u00e9 tree", 5, {"\u00e9t\u00e9"}},  // five bytes; "tree" has four
        {"''' - ''", 1, {}},
    };
    for (const auto& c : cases) {
        auto v = count({c.text}, {c.min_length, 1, std::nullopt});
        std::vector<std::string> words;
        for (const auto& e : v) words.push_back(e.word);
        EXPECT_EQ(words, c.words) << c.text;
    }

    // 'Tis stands at 0, the apostrophe's place, and takes a word index
    // although too short to count: the two "echo" are two indices apart.
    auto tis_pos = count({"'Tis"}, {1, 1, 0});
    EXPECT_EQ(tis_pos[0].word, "tis");
    EXPECT_EQ(tis_pos[0].clusters[0].char_start, 0u);
    EXPECT_TRUE(count({"echo 'Tis echo"}, {4, 2, 1}).empty());
    EXPECT_EQ(count({"echo 'Tis, echo"}, {4, 2, 2}).size(), 1u);  // the empty piece after "," takes none

    // Two leading spaces: empty pieces at 0 and 1, the word at 2.
    auto spaced = count({"  word"}, {1, 1, 0});
    EXPECT_EQ(spaced[0].clusters[0].char_start, 2u);
    EXPECT_EQ(spaced[0].clusters[0].char_end, 6u);

    // Characters, not bytes.
    auto naive = count({"na\u00efve na\u00efve na\u00efve"}, {1, 1, 0});
    ASSERT_EQ(naive[0].clusters.size(), 3u);
    EXPECT_EQ(naive[0].clusters[0].char_start, 0u);
    EXPECT_EQ(naive[0].clusters[1].char_start, 6u);
    EXPECT_EQ(naive[0].clusters[2].char_start, 12u);
    EXPECT_EQ(naive[0].clusters[2].char_end, 17u);
    EXPECT_EQ(naive[0].total_count, 3u);
}

TEST(WordFrequency, Clusters) {
    // Indices 0, 10 and 20 with a window of 10: two clusters, the second
    // opened at 20 but starting at the occurrence at 10.
    std::vector<std::uint64_t> at;
    auto v = count({echoes(25, {0, 10, 20}, &at)}, {4, 2, 10});
    ASSERT_EQ(at.size(), 3u);
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].clusters.size(), 2u);
    EXPECT_EQ(v[0].clusters[0].count, 2u);
    EXPECT_EQ(v[0].clusters[0].char_start, at[0]);
    EXPECT_EQ(v[0].clusters[0].char_end, at[1] + 4);
    EXPECT_EQ(v[0].clusters[1].count, 2u);
    EXPECT_EQ(v[0].clusters[1].char_start, at[1]);
    EXPECT_EQ(v[0].clusters[1].char_end, at[2] + 4);
    EXPECT_EQ(v[0].clusters[1].window_words, 10u);

    // Window 9: no two are close enough.
    EXPECT_TRUE(count({echoes(25, {0, 10, 20})}, {4, 2, 9}).empty());
    // Window 0: one member each, so only minCount 1 (or 0) finds any.
    EXPECT_TRUE(count({echoes(5, {0, 1, 2})}, {4, 2, 0}).empty());
    EXPECT_EQ(count({echoes(5, {0, 1, 2})}, {4, 1, 0})[0].clusters.size(), 3u);
    EXPECT_EQ(count({echoes(5, {0, 1, 2})}, {4, 0, 0})[0].clusters.size(), 3u);
    // The largest window there is: one cluster of all, no overflow.
    auto all = count({echoes(30, {3, 17, 29})}, {4, 2, UINT64_MAX});
    ASSERT_EQ(all[0].clusters.size(), 1u);
    EXPECT_EQ(all[0].clusters[0].count, 3u);
    EXPECT_EQ(all[0].clusters[0].window_words, UINT64_MAX);

    // Once in each of four chapters: listed without a window, dropped with one.
    const std::vector<std::string> four = {"echo", "echo", "echo", "echo"};
    auto listed = count(four, {4, 2, std::nullopt});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].total_count, 4u);
    ASSERT_EQ(listed[0].chapters.size(), 4u);
    EXPECT_EQ(listed[0].chapters[3].chapter_id, 4);
    EXPECT_EQ(listed[0].chapters[3].chapter_title, "C4");
    EXPECT_TRUE(listed[0].clusters.empty());
    EXPECT_TRUE(count(four, {4, 2, 100}).empty());
}

TEST(WordFrequency, ClusterContext) {
    // Within 50 characters of both ends: the whole text.
    auto small = count({"An echo and an echo."}, {4, 2, 5});
    EXPECT_EQ(small[0].clusters[0].context, "An echo and an echo.");

    std::string filler;
    for (int i = 0; i < 20; ++i) filler += "abcd ";  // 100 characters
    const std::string text = filler + "echo echo " + filler;
    auto v = count({text}, {4, 2, 5});
    const auto* echo = find_entry(v, "echo");
    ASSERT_NE(echo, nullptr);
    ASSERT_EQ(echo->clusters.size(), 1u);
    const auto& c = echo->clusters[0];
    EXPECT_EQ(c.char_start, 100u);
    EXPECT_EQ(c.char_end, 109u);
    // From after the first space among 50..99 (54), to the last space among
    // 109..158 (154).
    EXPECT_EQ(c.context, text.substr(55, 154 - 55));
}

TEST(WordFrequency, OrderAndTies) {
    // Without a window by count; equal counts in byte order, whatever the
    // hash map did.
    auto v = count({"zeta beta zeta alpha beta gamma"}, {4, 1, std::nullopt});
    std::vector<std::string> words;
    for (const auto& e : v) words.push_back(e.word);
    EXPECT_EQ(words, (std::vector<std::string>{"beta", "zeta", "alpha", "gamma"}));

    // With a window by the largest cluster, then the count.
    // "many": 4 in total, clusters of 2 and 2; "pair": 3 in total, one cluster of 3.
    auto w = count({"many many w w w w w w w w many many pair pair pair"}, {4, 2, 2});
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].word, "pair");
    EXPECT_EQ(w[1].word, "many");
    EXPECT_EQ(w[1].clusters.size(), 2u);
}

TEST(WordFrequency, LengtheningLowerCase) {
    // U+0130 lower-cases to two characters ("i" and a combining dot, which
    // separates). Positions and contexts stay on the text as written.
    const std::string text = "\u0130 echo echo";
    auto v = count({text}, {4, 2, 5});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].clusters[0].char_start, 2u);
    EXPECT_EQ(v[0].clusters[0].char_end, 11u);  // the text's own end
    EXPECT_EQ(v[0].clusters[0].context, text);
    const unicode::CharText c(text);
    EXPECT_EQ(c.size(), 11u);

    // The letter doubled at the very end: nothing runs past the text.
    auto end = count({"echo echo \u0130\u0130"}, {1, 1, 0});
    for (const auto& e : end)
        for (const auto& cl : e.clusters) {
            EXPECT_LE(cl.char_end, 12u) << e.word;
            EXPECT_LE(cl.char_start, cl.char_end) << e.word;
        }
}

TEST(WordFrequency, EmptyBook) {
    EXPECT_TRUE(count({}, {4, 2, std::nullopt}).empty());
    EXPECT_TRUE(count({"", "  "}, {0, 0, 10}).empty());
}

}  // namespace
}  // namespace qwl::analysis
