// The query-to-pattern step of the searches, the fuzzy terms, the hits in
// characters and the merging of nearby hits into rows.
#include "scanner/search.h"

#include <gtest/gtest.h>

namespace qwl::scanner {
namespace {

// Runs a query through the two steps the searches share, pattern building and hit collection, and
// keeps only the matched texts in order of appearance. Positions are dropped, so a table row can
// state its expectation as plain words.
std::vector<std::string> hits_of(std::string_view query, const SearchOptions& o, std::string_view text) {
    auto re = build_search_pattern(query, o);
    // The streamed error is evaluated only when the check fails, so a successful result is never
    // asked for its error.
    EXPECT_TRUE(re.ok()) << re.error();
    const unicode::CharText c(text);
    auto hits = collect_regex_hits(c, *re);
    EXPECT_TRUE(hits.ok()) << hits.error();
    std::vector<std::string> out;
    for (const RawHit& h : *hits) out.push_back(h.text);
    return out;
}

using Texts = std::vector<std::string>;

TEST(SearchPattern, QueryFormsTable) {
    // The four flags are positional: case sensitive, whole word, regular expression, fuzzy.
    // Swapping two of them still compiles and quietly tests another mode.
    const SearchOptions plain{};
    const SearchOptions whole{false, true, false, false};
    const SearchOptions cased{true, false, false, false};
    const SearchOptions rx{false, false, true, false};
    const SearchOptions rx_whole{false, true, true, false};
    struct Case {
        const char* why;
        std::string query;
        SearchOptions o;
        std::string text;
        Texts want;
    };
    // The placeholder rows show that the word boundaries stand around the whole pattern, not
    // around the placeholder. With "{adj}." the text "bigs" matches as "big" plus any character; a
    // boundary straight after "big" would forbid that. "bigger" gives nothing, because "bigg" is
    // followed by another letter.
    const Case cases[] = {
        {"a literal full stop matches only itself", "a.b", plain, "a.b axb", {"a.b"}},
        {"case is ignored by default", "Cat", plain, "cat CAT", {"cat", "CAT"}},
        {"case kept when asked", "Cat", cased, "cat Cat", {"Cat"}},
        {"inside words without whole word", "cat", plain, "concatenate cat", {"cat", "cat"}},
        {"whole word", "cat", whole, "concatenate cat", {"cat"}},
        {"regular expression", "c[ao]t", rx, "cat cot cut", {"cat", "cot"}},
        {"both boundaries hold for every alternative", "he|she", rx_whole, "the shed he she", {"he", "she"}},
        {"a placeholder makes the rest a pattern: the full stop matches any character", "{adj}.", plain,
         "bigs a tinyX bigger", {"bigs", "tinyX"}},
        {"a placeholder gets word boundaries", "{adj}", plain, "bigger big", {"big"}},
        {"a placeholder in other case stays literal", "{Adj}", plain, "{adj} {ADJ}", {"{adj}", "{ADJ}"}},
        {"white space only is searched for", " ", plain, "a b", {" "}},
        {"verb forms through the placeholder", "{verb}", plain, "She pushes, ran; opened it", {"pushes", "ran", "opened"}},
        {"adverb then verb", "{adv} {verb}", plain, "he quickly ran and slowly walked", {"quickly ran", "slowly walked"}},
    };
    for (const auto& c : cases) EXPECT_EQ(hits_of(c.query, c.o, c.text), c.want) << c.why;
}

TEST(SearchPattern, FuzzyTerms) {
    // After the exact word come three edits for each position, left to right: replace the
    // character, drop it, insert one after it. Three letters therefore give 1 + 3 * 3 = 10
    // alternatives. A two-letter word is left exact.
    EXPECT_EQ(fuzzy_term_pattern("cat"), "(?:cat|.at|at|c.at|c.t|ct|ca.t|ca.|ca|cat.)");
    EXPECT_EQ(fuzzy_term_pattern("to"), "to");
    // The escaped full stop counts as one position, so dropping it gives "ab" with no stray
    // backslash. Bare dots are the wildcards, escaped ones the typed character.
    EXPECT_EQ(fuzzy_term_pattern("a.b"), "(?:a\\.b|.\\.b|\\.b|a.\\.b|a.b|ab|a\\..b|a\\..|a\\.|a\\.b.)");
    // Characters, not bytes: the accented letter is one position.
    EXPECT_EQ(fuzzy_term_pattern("\u00e9te"), "(?:\u00e9te|.te|te|\u00e9.te|\u00e9.e|\u00e9e|\u00e9t.e|\u00e9t.|\u00e9t|\u00e9te.)");
    const SearchOptions fuzzy{false, false, false, true};
    const SearchOptions fuzzy_whole{false, true, false, true};
    // "cake" yields "cak" through "ca.", while "cast" is taken whole because "ca.t" stands before
    // "ca." in the alternation.
    EXPECT_EQ(hits_of("cat", fuzzy, "The cake and the cut cast."), (Texts{"cak", "cut", "cast"}));
    // With boundaries "cak" fails, since an "e" follows. In "cats" the exact "cat" fails for the
    // same reason, and the last alternative "cat." takes the whole word.
    EXPECT_EQ(hits_of("cat", fuzzy_whole, "The cake and the cut cast. two cats"), (Texts{"cut", "cast", "cats"}));
    // Both words are too short to be fuzzed, so "tu go" is no hit; the single space of the query
    // matches the two line breaks.
    EXPECT_EQ(hits_of("to go", fuzzy, "to\n\ngo tu go"), (Texts{"to\n\ngo"}));
    // A placeholder stays its alternation, unfuzzed, and the pattern stays small.
    EXPECT_EQ(hits_of("{verb} cat", fuzzy, "ran cut, walks cast"), (Texts{"ran cut", "walks cast"}));
    EXPECT_LT(search_pattern_text("{verb} {verb}", fuzzy)->size(), 40'000u);
}

TEST(SearchPattern, Refusals) {
    const SearchOptions rx{false, false, true, false};
    // An unclosed group, an escape that matches a single code unit and so could split a character,
    // and a reversed range: each must fail while the pattern is built, before any text is read.
    for (std::string q : {"(", "a\\Cb", "[z-a]"}) {
        auto re = build_search_pattern(q, rx);
        ASSERT_FALSE(re.ok()) << q;
        // The message must start with the prefix and, by the length check after it, go on with a
        // reason.
        EXPECT_EQ(re.error().rfind("Invalid search pattern: ", 0), 0u) << re.error();
        EXPECT_GT(re.error().size(), std::string("Invalid search pattern: ").size());
    }
    // This pattern is valid, so the refusal can come only from the matching. The final "b" keeps
    // "$" from holding after the run of "a", and the nested repeats leave a huge number of ways to
    // split that run.
    auto bomb = build_search_pattern("(a+)+$", rx);
    ASSERT_TRUE(bomb.ok());
    const std::string text = std::string(50'000, 'a') + "b";
    const unicode::CharText c(text);
    auto hits = collect_regex_hits(c, *bomb);
    ASSERT_FALSE(hits.ok());
    EXPECT_EQ(hits.error(), "Invalid search pattern: match limit exceeded");
}

TEST(SearchHits, PositionsCountCharacters) {
    auto re = build_search_pattern("b", SearchOptions{});
    ASSERT_TRUE(re.ok());
    // The first "b" is at byte 7 (4 for the emoji, 1 for the space, 2 for the accented letter) but
    // at character 3.
    const std::string text = "\U0001F600 \u00e9b b";
    const unicode::CharText c(text);
    auto hits = collect_regex_hits(c, *re);
    ASSERT_TRUE(hits.ok());
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].start, 3u);
    EXPECT_EQ((*hits)[0].end, 4u);
    EXPECT_EQ((*hits)[1].start, 5u);
}

TEST(SearchHits, MergingAndContexts) {
    // "zed", 150 characters, "zed", 151 characters, "zed": the first two
    // merge, the third stands alone.
    auto gap = [](std::size_t n) { return " " + std::string(n - 2, 'x') + " "; };
    const std::string text = "zed" + gap(150) + "zed" + gap(151) + "zed";
    const unicode::CharText c(text);
    // The gap is measured from the end of one hit to the start of the next: 153 - 3 = 150 still
    // merges, 307 - 156 = 151 does not.
    const std::vector<RawHit> hits{{0, 3, "zed"}, {153, 156, "zed"}, {307, 310, "zed"}};
    auto rows = merge_hits(c, hits, true, 7, "T");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].char_position, 0u);
    EXPECT_EQ(rows[0].context, "zed" + gap(150) + "zed");
    EXPECT_EQ(rows[0].anchor, "zed");
    EXPECT_EQ(rows[1].char_position, 307u);
    EXPECT_EQ(rows[1].context, "zed");  // cut just after the white space before it
    // The anchor reaches back 25 characters from the hit, here 24 "x" and the space.
    EXPECT_EQ(rows[1].anchor, std::string(24, 'x') + " zed");
    // The count is that of all hits passed in, not of those merged into the row, so both rows say
    // 3.
    for (const auto& r : rows) EXPECT_EQ(r.match_count, 3u);
    auto single = merge_hits(c, hits, false, 7, "T");
    ASSERT_EQ(single.size(), 3u);
    EXPECT_EQ(single[1].char_position, 153u);
    EXPECT_EQ(single[1].match_count, 3u);
}

}  // namespace
}  // namespace qwl::scanner

namespace qwl::scanner {
namespace {

// The engine's limits stop runaway patterns, not ordinary searches over a
// long chapter: about 50,000 words with few hits stay within them.
TEST(SearchHits, LongChapterStaysWithinTheLimits) {
    std::string text;
    const char* words[] = {"the", "harbour", "quietly", "walked", "grey", "sea", "gulls", "cried", "over", "bigger"};
    for (int i = 0; i < 50'000; ++i) {
        // The index moves by 7 or 8 each time, modulo 10, so no word follows itself, and the i / 3
        // part stretches the cycle from 10 words to 30. The text is the same on every run.
        text += words[(i * 7 + i / 3) % 10];
        text += i % 13 == 0 ? ".\n\n" : " ";
    }
    const unicode::CharText c(text);
    struct Case {
        const char* query;
        SearchOptions o;
    };
    // The rows differ in cost: large placeholder alternations, a fuzzy word with 1 + 3 * 7 = 22
    // alternatives, a literal that is never found, and a back reference that retries shorter words
    // at each start. Only the absence of an error is checked, not the number of hits.
    const Case cases[] = {
        {"{adv} {verb}", {}},
        {"{verb}", {}},
        {"{adj}", {}},
        {"harbour", {false, false, false, true}},
        {"zzz", {}},
        {"(\\w+)\\s+\\1", {false, false, true, false}},
    };
    for (const auto& k : cases) {
        auto re = build_search_pattern(k.query, k.o);
        ASSERT_TRUE(re.ok()) << k.query;
        auto hits = collect_regex_hits(c, *re);
        EXPECT_TRUE(hits.ok()) << k.query << ": " << hits.error();
    }
}

}  // namespace
}  // namespace qwl::scanner
