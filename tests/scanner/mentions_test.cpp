// The mention matcher: term building, possessive stripping, the byte trie's
// leftmost-longest rule, boundary rules, contexts, and positions after
// characters whose lower-case form is longer. A property test over random
// multilingual texts checks the invariants every caller relies on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/mentions.h"
#include "scanner/pattern_trie.h"

namespace qwl::scanner {
namespace {

db::Entity entity(std::int64_t id, std::string name, std::vector<std::string> aliases = {}, bool visible = true) {
    db::Entity e;
    e.id = id;
    e.name = std::move(name);
    e.entity_type = "character";
    e.color = "#ff0000";
    e.aliases = std::move(aliases);
    e.visible = visible;
    return e;
}

struct Found {
    std::string text;
    std::uint64_t start, end;
    std::int64_t id;
    bool operator==(const Found&) const = default;
};

std::vector<Found> found(const std::string& text, const std::vector<db::Entity>& entities) {
    std::vector<Found> out;
    for (const auto& m : find_term_matches(text, build_entity_terms(entities, false)))
        out.push_back({m.matched_text, m.start, m.end, m.entity_id});
    return out;
}

TEST(PatternTrie, LeftmostLongestLowestNumberNoRetry) {
    PatternTrie trie({"tom", "tom smith", "", "anna", "tom"});
    auto m = trie.next("x tom smithson", 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin, 2u);
    EXPECT_EQ(m->end, 11u);
    EXPECT_EQ(m->pattern, 1u);
    m = trie.next("TOM", 0);  // ASCII letters fold
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pattern, 0u);  // "tom" twice: the lower number
    EXPECT_FALSE(trie.next("anna", 1));
    EXPECT_FALSE(PatternTrie({"", ""}).next("abc", 0));
    EXPECT_TRUE(PatternTrie({""}).empty());
}

TEST(Mentions, MatcherTable) {
    const std::vector<db::Entity> anna = {entity(1, "Anna", {"Annie"})};
    struct Case {
        std::string text;
        std::vector<Found> want;
        const char* why;
    };
    const Case cases[] = {
        {"Anna met Annie.", {{"Anna", 0, 4, 1}, {"Annie", 9, 14, 1}}, "name and alias"},
        {"ANNA and anna", {{"ANNA", 0, 4, 1}, {"anna", 9, 13, 1}}, "case kept from the text"},
        {"Anna's", {{"Anna", 0, 4, 1}}, "possessive"},
        {"Anna\u2019s", {{"Anna", 0, 4, 1}}, "typographic possessive: U+2019 is no word character"},
        {"Annas", {{"Anna", 0, 4, 1}}, "plural"},
        {"ANNAS", {{"ANNA", 0, 4, 1}}, "plural in capitals"},
        {"Annabel", {}, "longer word"},
        {"Anna2", {}, "digit after"},
        {"Anna's2", {}, "possessive followed by a word character"},
        {"Annas'", {}, "plural followed by an apostrophe"},
        {"O'Anna", {}, "apostrophe before"},
        {"xAnna", {}, "letter before"},
        {"(Anna)", {{"Anna", 1, 5, 1}}, "bracket before"},
        {"\u2014Anna", {{"Anna", 1, 5, 1}}, "em dash before"},
        {"\u2018Anna", {{"Anna", 1, 5, 1}}, "left quote before"},
        {"\U0001F600 Anna", {{"Anna", 2, 6, 1}}, "emoji counts as one character"},
        {"\u0130\u0130 Anna", {{"Anna", 3, 7, 1}}, "İ lower-cases longer: positions mapped back"},
        {"", {}, "empty text"},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text, anna), c.want) << c.why;
}

TEST(Mentions, LongestWinsAndARejectedMatchHidesShorterOnes) {
    const std::vector<db::Entity> toms = {entity(1, "Tom"), entity(2, "Tom Smith")};
    EXPECT_EQ(found("Tom Smith left", toms), (std::vector<Found>{{"Tom Smith", 0, 9, 2}}));
    EXPECT_EQ(found("Tom Smithson left", toms), std::vector<Found>{});
    EXPECT_EQ(found("Tom left", toms), (std::vector<Found>{{"Tom", 0, 3, 1}}));
}

TEST(Mentions, SharedAliasGoesToTheFirstEntity) {
    const std::vector<db::Entity> two = {entity(7, "Mira", {"Doc"}), entity(3, "Holt", {"Doc"})};
    auto m = find_term_matches("Ask Doc.", build_entity_terms(two, false));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].entity_id, 7);
    EXPECT_EQ(m[0].entity_name, "Mira");  // the entity's name, not the alias
}

TEST(Mentions, EmptyTermsNeverMatch) {
    // An empty name matches nothing and does not hang the search.
    std::vector<db::Entity> odd = {entity(1, ""), entity(2, "Bo")};
    EXPECT_EQ(found("a Bo b", odd), (std::vector<Found>{{"Bo", 2, 4, 2}}));
    auto terms = entity_terms_as_stored(entity(5, "", {"", "  "}));
    EXPECT_EQ(terms.size(), 3u);
    // The empty name and alias never match; the untrimmed alias of spaces does.
    auto m = find_term_matches("(  )", terms);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].start, 1u);
    EXPECT_EQ(m[0].end, 3u);
}

TEST(Mentions, ContextsAreCutAtWhiteSpaceAbout150CharactersOut) {
    const std::vector<db::Entity> anna = {entity(1, "Anna")};
    auto words = [](std::size_t n) {
        std::string s;
        while (s.size() < n) s += "word ";
        return s.substr(0, n);
    };
    // A mention at 100 of a 5,000-character text: the context starts at 0.
    std::string text = words(100) + "Anna " + words(4895);
    auto m = find_term_matches(text, build_entity_terms(anna, false));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].start, 100u);
    EXPECT_EQ(text.find(m[0].context), 0u);
    // At 1,000: it starts just after the first white space in 850..999, and
    // ends just before the last white space in 1004..1153.
    text = words(1000) + "Anna " + words(4000);
    m = find_term_matches(text, build_entity_terms(anna, false));
    ASSERT_EQ(m.size(), 1u);
    std::size_t first_space = text.find(' ', 850);
    std::size_t last_space = text.rfind(' ', 1153);
    EXPECT_EQ(m[0].context, text.substr(first_space + 1, last_space - first_space - 1));
    // No white space on either side: 150 characters each way.
    text = std::string(300, 'x') + "(Anna)" + std::string(300, 'y');
    m = find_term_matches(text, build_entity_terms(anna, false));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].context, std::string(149, 'x') + "(Anna)" + std::string(149, 'y'));
}

TEST(Terms, BuildingAndPossessives) {
    std::vector<db::Entity> es = {entity(1, " Anna ", {"  ", " Annie ", "Ann"}), entity(2, "Ghost", {}, false)};
    auto all = build_entity_terms(es, false);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].term, " Anna ");  // the name as stored
    EXPECT_EQ(all[1].term, "Annie");   // aliases trimmed, empty ones left out
    EXPECT_EQ(all[2].term, "Ann");
    EXPECT_EQ(all[3].term, "Ghost");
    EXPECT_EQ(build_entity_terms(es, true).size(), 3u);  // hidden skipped only on request
    EXPECT_EQ(all[1].entity_name, " Anna ");
    EXPECT_EQ(all[1].color, "#ff0000");

    struct Case {
        std::string in, out;
    };
    const Case cases[] = {{"Anna\u2019s", "Anna"}, {"Anna's", "Anna"}, {"ANNA'S", "ANNA"}, {"James'", "James'"},
                          {"'s", ""},              {"Zeds", "Zeds"},    {"s", "s"},          {"O\u2018Brien", "O'Brien"},
                          {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(strip_possessive(c.in), c.out) << c.in;
}

TEST(Mentions, ReplyKeepsFieldOrder) {
    TermMatch m{1, "Anna", "character", "#fff", "Anna", 0, 4, "Anna left"};
    EXPECT_EQ(term_match_json(m).dump(),
              R"({"entity_id":1,"entity_name":"Anna","entity_type":"character","color":"#fff","matched_text":"Anna","start":0,"end":4,"context":"Anna left"})");
}

// Random texts from pieces that stress the mapping: Greek with final sigma,
// accents, NBSP, emoji, İ, both apostrophes, quotes and names.
TEST(MentionsProperty, MatchesAscendStayInRangeAndSliceTheText) {
    const std::vector<std::string> pieces = {
        "Anna", "ANNA", "anna", "Άννα", "ΣΟΦΊΑ", "σοφία", " ", "\u00a0", "\n\n", "'", "\u2019", "s", "İ", "ı",
        "😀", "é", "É", "Tom", "Smith", "—", "“", "”", "x", "2", "ß", "ẞ", "K", "\u212a", "ǅ", "ﬀ"};
    const std::vector<std::string> names = {"Anna", "Tom Smith", "Σοφία", "İz", "é", "Ann'", "ß", "kk", "ﬀ", ""};
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; ++round) {
        std::vector<db::Entity> es;
        for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
            std::string name = names[rng() % names.size()];
            if (rng() % 3 == 0) name += pieces[rng() % pieces.size()];
            es.push_back(entity(k + 1, name, {pieces[rng() % pieces.size()]}));
        }
        std::string text;
        for (int k = 0, n = static_cast<int>(rng() % 60); k < n; ++k) text += pieces[rng() % pieces.size()];
        const unicode::CharText chars(text);
        auto ms = find_term_matches(text, build_entity_terms(es, false));
        std::uint64_t last_end = 0;
        for (const auto& m : ms) {
            SCOPED_TRACE(text);
            EXPECT_LT(m.start, m.end);
            EXPECT_GE(m.start, last_end);
            EXPECT_LE(m.end, chars.size());
            EXPECT_EQ(m.matched_text, chars.slice(m.start, m.end));
            EXPECT_NE(m.context.find(m.matched_text), std::string::npos);
            last_end = m.end;
        }
    }
}

}  // namespace
}  // namespace qwl::scanner
