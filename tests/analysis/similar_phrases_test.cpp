// Similar phrasing: the measures, the grouping rules, and the fast search
// against a plain reading of the rules on random sentence sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/manuscript_stats.h"
#include "analysis/similar_phrases.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

using Words = std::vector<std::string>;

Words words_of(const std::string& sentence) {
    const std::string lower = unicode::to_lower(sentence);
    Words out;
    for (auto p : split_alnum_words(lower)) out.emplace_back(p);
    return out;
}

std::vector<SimilarPhraseCluster> cluster_phrases(const std::vector<std::string>& chapters, SimilarPhraseOptions o = {}) {
    SimilarPhraseFinder f(o);
    for (std::size_t i = 0; i < chapters.size(); ++i) f.add_chapter(static_cast<std::int64_t>(i + 1), "C" + std::to_string(i + 1), chapters[i]);
    return f.result();
}

TEST(SimilarPhrases, Measures) {
    const Words abc{"a", "b", "c"}, abd{"a", "b", "d"}, cba{"c", "b", "a"}, empty;
    EXPECT_DOUBLE_EQ(sequence_similarity(abc, abd), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(sequence_similarity(abc, cba), 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity(abc, cba), 1.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity(abc, abd), 2.0 / 4.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity(Words{"a", "a", "b"}, Words{"a"}), 1.0 / 2.0);  // distinct words
    EXPECT_EQ(sequence_similarity(abc, empty), 0.0);
    EXPECT_EQ(jaccard_similarity(empty, abc), 0.0);
    EXPECT_EQ(phrase_similarity(abc, abc), 1.0);
    EXPECT_DOUBLE_EQ(phrase_similarity(abc, cba), 0.6 * (2.0 / 6.0) + 0.4);

    // Over 200 words the order no longer counts: the set measure stands in.
    Words long_a, long_b;
    for (int i = 0; i < 201; ++i) long_a.push_back("w" + std::to_string(i));
    long_b.assign(long_a.rbegin(), long_a.rend());
    EXPECT_EQ(sequence_similarity(long_a, long_b), 1.0);
    long_a.pop_back();
    long_b.assign(long_a.rbegin(), long_a.rend());
    EXPECT_DOUBLE_EQ(sequence_similarity(long_a, long_b), 2.0 / 400.0);
}

TEST(SimilarPhrases, Groups) {
    // Identical sentences: one group, the later one representative.
    auto same = cluster_phrases({"The old tower leaned over the river. Nothing else.", "Later on. The old tower leaned over the river."});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].count, 2u);
    EXPECT_EQ(same[0].avg_similarity, 1.0);
    EXPECT_EQ(same[0].representative, "The old tower leaned over the river.");
    ASSERT_EQ(same[0].occurrences.size(), 2u);
    EXPECT_EQ(same[0].occurrences[0].chapter_id, 1);
    EXPECT_EQ(same[0].occurrences[0].char_position, 0u);
    EXPECT_EQ(same[0].occurrences[1].chapter_id, 2);
    EXPECT_EQ(same[0].occurrences[1].chapter_title, "C2");
    EXPECT_EQ(same[0].occurrences[1].char_position, 10u);
    EXPECT_EQ(same[0].occurrences[0].similarity, 1.0);
    EXPECT_EQ(same[0].occurrences[1].similarity, 1.0);

    // Case does not matter; the longer text (in bytes) represents, the last
    // of equally long ones.
    auto cased = cluster_phrases({"THE OLD TOWER LEANED OVER THE RIVER! The old tower leaned over the river."});
    ASSERT_EQ(cased.size(), 1u);
    EXPECT_EQ(cased[0].avg_similarity, 1.0);
    EXPECT_EQ(cased[0].representative, "The old tower leaned over the river.");

    struct Never {
        const char* text;
        SimilarPhraseOptions options;
        const char* why;
    };
    const Never never[] = {
        {"The cat and the dog was out. The cat and the dog was out.", {5, 0.1}, "only words under four bytes are shared"},
        {"Rain fell over town. Rain fell over town and then over the hills.", {1, 0.1}, "4 words against 9"},
        {"Don't look back at it. Dont look back at it.", {5, 1.0}, "apostrophes make other words"},
        {"Short one here. Short one here.", {5, 0.1}, "fewer than five words"},
    };
    for (const auto& n : never) EXPECT_TRUE(cluster_phrases({n.text}, n.options).empty()) << n.why;
    EXPECT_EQ(cluster_phrases({"Don't look back at it. Don't look back at it."}, {5, 1.0}).size(), 1u);
    // 5 words against 10 may link.
    EXPECT_EQ(cluster_phrases({"Rain fell over the town. Rain fell over the town and then over the hills."}, {5, 0.5}).size(), 1u);

    EXPECT_TRUE(cluster_phrases({"The old tower leaned over the river. The old tower leaned over the river."}, {5, 1.5}).empty());
    EXPECT_TRUE(cluster_phrases({}).empty());
}

TEST(SimilarPhrases, ChainedGroupAndMean) {
    // A–B and B–C pass, A–C does not: one group of three, the mean over the
    // two linking pairs only.
    const std::string a = "Alpha bravo charlie delta india echo foxtrot golf.";
    const std::string b = "Alpha bravo charlie delta india juliet kilo lima.";
    const std::string c = "Mike november oscar delta india juliet kilo lima.";
    auto w = words_of;
    const double ab = phrase_similarity(w(a), w(b)), bc = phrase_similarity(w(b), w(c)),
                 ac = phrase_similarity(w(a), w(c));
    const double threshold = 0.5;
    ASSERT_GE(ab, threshold);
    ASSERT_GE(bc, threshold);
    ASSERT_LT(ac, threshold);
    auto g = cluster_phrases({a + " " + b + " " + c}, {5, threshold});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].count, 3u);
    EXPECT_DOUBLE_EQ(g[0].avg_similarity, (ab + bc) / 2);
    // The longest in bytes represents; c, linked through b, lies below the
    // threshold beside it.
    ASSERT_GT(a.size(), b.size());
    ASSERT_GT(a.size(), c.size());
    EXPECT_EQ(g[0].representative, a);
    EXPECT_EQ(g[0].occurrences[0].similarity, 1.0);
    EXPECT_EQ(g[0].occurrences[1].similarity, ab);
    EXPECT_EQ(g[0].occurrences[2].similarity, ac);
    EXPECT_EQ(g[0].occurrences[2].char_position, a.size() + 1 + b.size() + 1);
}

TEST(SimilarPhrases, CommonWordsOpenNoPairs) {
    // "common" is in 101 sentences; the only other shared words are short.
    std::string text;
    for (int i = 0; i < 101; ++i) text += "The common cat " + std::to_string(i) + " sat there. ";
    EXPECT_TRUE(cluster_phrases({text}, {5, 0.1}).empty());
    // With 100 it opens pairs again.
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "The common cat " + std::to_string(i) + " sat there. ";
    auto g = cluster_phrases({hundred}, {5, 0.1});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].count, 100u);
}

TEST(SimilarPhrases, AtMostOneHundredGroups) {
    // 101 pairs of twins; the pair written three times is the largest group.
    std::string text;
    for (int i = 0; i < 101; ++i) {
        const std::string s = "Word" + std::to_string(i) + " stands twice in this line. ";
        text += s + s;
    }
    text += "Word50 stands twice in this line. ";
    auto g = cluster_phrases({text});
    ASSERT_EQ(g.size(), 100u);
    EXPECT_EQ(g[0].count, 3u);
    EXPECT_EQ(g[0].representative, "Word50 stands twice in this line.");
    // The rest, equal in size and mean, in book order; the last pair is cut.
    EXPECT_EQ(g[1].representative, "Word0 stands twice in this line.");
    EXPECT_EQ(g[99].representative, "Word99 stands twice in this line.");
}

// ---- against the rules read plainly ----------------------------------------------------

struct PlainGroup {
    std::string representative;
    std::vector<std::size_t> members;
    std::vector<double> similarities;
    double avg;
};

// The rules as written: a set of seen pairs, every word's entries paired,
// the full common-subsequence table for every pair, union-find in the order
// pairs are kept.
std::vector<PlainGroup> plain(const std::vector<std::string>& sentences, SimilarPhraseOptions o) {
    std::vector<Words> words;
    std::vector<std::string> texts;
    for (const auto& s : sentences) {
        Words w = words_of(s);
        if (w.size() < o.min_words) continue;
        words.push_back(w);
        texts.push_back(s);
    }
    std::map<std::string, std::vector<std::size_t>> index;
    for (std::size_t i = 0; i < words.size(); ++i)
        for (const auto& w : words[i])
            if (w.size() >= 4) index[w].push_back(i);
    std::set<std::pair<std::size_t, std::size_t>> seen;
    struct Kept {
        std::size_t a, b;
        double s;
    };
    std::vector<Kept> kept;
    for (const auto& [word, entries] : index) {
        if (entries.size() > 100) continue;
        for (std::size_t x = 0; x < entries.size(); ++x)
            for (std::size_t y = x + 1; y < entries.size(); ++y) {
                const std::size_t i = entries[x], j = entries[y];
                if (i == j || !seen.insert({i, j}).second) continue;
                const double na = static_cast<double>(words[i].size()), nb = static_cast<double>(words[j].size());
                if (std::min(na, nb) / std::max(na, nb) < 0.5) continue;
                const double s = phrase_similarity(words[i], words[j]);
                if (s >= o.min_similarity) kept.push_back({i, j, s});
            }
    }
    std::vector<std::size_t> parent(words.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto root = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x];
        return x;
    };
    for (const auto& k : kept) {
        const std::size_t ra = root(k.a), rb = root(k.b);
        if (ra != rb) parent[ra] = rb;
    }
    std::map<std::size_t, std::size_t> group_of;
    std::vector<PlainGroup> groups;
    std::set<std::size_t> in_pair;
    for (const auto& k : kept) in_pair.insert({k.a, k.b});
    for (std::size_t i : in_pair) {
        auto [it, fresh] = group_of.try_emplace(root(i), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].members.push_back(i);
    }
    // The means summed in pair order, as the finder sums them, so that equal
    // means compare equal bit for bit.
    std::sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    std::vector<double> sums(groups.size(), 0);
    std::vector<std::size_t> counts(groups.size(), 0);
    for (const auto& k : kept) {
        sums[group_of[root(k.a)]] += k.s;
        ++counts[group_of[root(k.a)]];
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto& gr = groups[g];
        gr.avg = sums[g] / static_cast<double>(counts[g]);
        std::size_t rep = gr.members[0];
        for (std::size_t m : gr.members)
            if (texts[m].size() >= texts[rep].size()) rep = m;
        gr.representative = texts[rep];
        for (std::size_t m : gr.members) gr.similarities.push_back(m == rep ? 1.0 : phrase_similarity(words[m], words[rep]));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const PlainGroup& a, const PlainGroup& b) {
        if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
        return a.avg > b.avg;
    });
    if (groups.size() > 100) groups.resize(100);
    return groups;
}

TEST(SimilarPhrases, SameAsThePlainRules) {
    // Sentences from a small vocabulary of long and short words, so that
    // many pairs share words, some sentences repeat with small changes and
    // lengths vary around the 2:1 limit.
    const std::vector<std::string> vocab = {"the", "and", "was", "river", "tower", "shadow", "lantern", "quiet",
                                            "stone", "bridge", "water", "night", "over", "under", "cold", "old",
                                            "it's", "its", "don't", "dont"};
    std::mt19937 rng(20261216);
    std::size_t groups = 0, linked = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> sentences;
        const int n = 20 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            std::string s;
            if (!sentences.empty() && rng() % 3 == 0) {
                // A variant of an earlier sentence: a word swapped or added.
                s = sentences[rng() % sentences.size()];
                s.pop_back();  // the full stop
                s += rng() % 2 ? " " + vocab[rng() % vocab.size()] : "";
                if (rng() % 2) s.replace(0, s.find(' '), vocab[rng() % vocab.size()]);
            } else {
                const int len = 3 + static_cast<int>(rng() % 12);
                for (int k = 0; k < len; ++k) s += (k ? " " : "") + vocab[rng() % vocab.size()];
            }
            s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
            sentences.push_back(s + ".");
        }
        std::string text;
        for (const auto& s : sentences) text += s + " ";
        // What the finder sees as sentences (a variant may merge or split).
        std::vector<std::string> split;
        for (const auto& s : text_utils::split_sentences(text)) split.push_back(s.text);

        const SimilarPhraseOptions options{static_cast<std::uint64_t>(3 + rng() % 4), 0.3 + 0.1 * (rng() % 6)};
        const auto want = plain(split, options);
        const auto got = cluster_phrases({text}, options);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        groups += got.size();
        for (const auto& g : got) linked += g.count > 2 ? 1 : 0;
        for (std::size_t g = 0; g < got.size(); ++g) {
            SCOPED_TRACE("round " + std::to_string(round) + " group " + std::to_string(g));
            EXPECT_EQ(got[g].representative, want[g].representative);
            EXPECT_EQ(got[g].count, want[g].members.size());
            EXPECT_EQ(got[g].avg_similarity, want[g].avg);
            ASSERT_EQ(got[g].occurrences.size(), want[g].similarities.size());
            for (std::size_t m = 0; m < got[g].occurrences.size(); ++m)
                EXPECT_EQ(got[g].occurrences[m].similarity, want[g].similarities[m]);
        }
    }
    // The sets must exercise the grouping, chains included.
    std::printf("%zu groups, %zu of more than two\n", groups, linked);
    EXPECT_GT(groups, 100u);
    EXPECT_GT(linked, 20u);
}

}  // namespace
}  // namespace qwl::analysis
