// The mention matcher: term building, possessive stripping, the automaton's
// leftmost-longest rule (against a plain reference walk, and in groups),
// boundary rules, contexts, positions after characters whose lower-case form
// is longer, and the inputs that once made the matcher quadratic. A property
// test over random multilingual texts checks the invariants every caller
// relies on.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scanner/mentions.h"
#include "scanner/pattern_automaton.h"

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

using Match = PatternAutomaton::Match;
using Matches = std::vector<Match>;

TEST(PatternAutomaton, LeftmostLongestLowestNumberNoRetry) {
    PatternAutomaton automaton({"tom", "tom smith", "", "anna", "tom"});
    // "tom smith" is the longest at 2; after it the search goes on at its end.
    EXPECT_EQ(automaton.matches("x tom smithson"), (Matches{{2, 11, 1}}));
    EXPECT_EQ(automaton.matches("TOM"), (Matches{{0, 3, 0}}));  // ASCII folds; "tom" twice: the lower number
    // "anna" starting inside an earlier match is not found.
    EXPECT_EQ(PatternAutomaton({"xan", "anna"}).matches("xanna"), (Matches{{0, 3, 0}}));
    EXPECT_TRUE(PatternAutomaton({"", ""}).matches("abc").empty());
    EXPECT_TRUE(PatternAutomaton({""}).empty());
    EXPECT_TRUE(automaton.matches("").empty());
}

// The rule spelled out the slow way: from each byte on, the longest pattern
// starting there (lowest number among equals); take the leftmost, go on at
// its end.
Matches reference_matches(const std::vector<std::string>& patterns, const std::string& text) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    Matches out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::optional<Match> best;
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            const std::string& pat = patterns[p];
            if (pat.empty() || pos + pat.size() > text.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < pat.size() && same; ++k) same = fold(text[pos + k]) == fold(pat[k]);
            if (same && (!best || pat.size() > best->end - best->begin)) best = Match{pos, pos + pat.size(), p};
        }
        if (best) {
            out.push_back(*best);
            pos = best->end;
        } else {
            ++pos;
        }
    }
    return out;
}

TEST(PatternAutomaton, AgreesWithTheReferenceWalkAlsoInGroups) {
    // A small alphabet makes overlaps, shared prefixes and suffixes, and
    // patterns inside patterns common.
    std::mt19937 rng(62);
    auto word = [&](std::size_t max) {
        std::string w;
        for (std::size_t k = 0, n = rng() % (max + 1); k < n; ++k) w += "abAB \xc3"[rng() % 6];
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> patterns;
        std::vector<std::uint32_t> groups;
        const std::uint32_t group_count = 1 + rng() % 4;
        for (int k = 0, n = 1 + static_cast<int>(rng() % 6); k < n; ++k) {
            patterns.push_back(word(5));
            groups.push_back(rng() % group_count);
        }
        const std::string text = word(40);
        SCOPED_TRACE(::testing::Message() << "text \"" << text << "\"");
        EXPECT_EQ(PatternAutomaton(patterns).matches(text), reference_matches(patterns, text));
        // Each group on its own, as if the others were not there.
        const PatternAutomaton grouped(patterns, groups);
        const auto by_group = grouped.matches_by_group(text);
        for (std::uint32_t g = 0; g < group_count; ++g) {
            std::vector<std::string> own(patterns.size());  // others blanked, so the numbers stay
            for (std::size_t k = 0; k < patterns.size(); ++k)
                if (groups[k] == g) own[k] = patterns[k];
            const Matches want = reference_matches(own, text);
            EXPECT_EQ(g < by_group.size() ? by_group[g] : Matches{}, want) << "group " << g;
        }
    }
}

// Inputs that cost the longest pattern's length at every byte of the text
// when the matcher walked forward from each start. The mentions stay right.
TEST(Mentions, WorstCaseInputsGiveTheRightMentions) {
    const std::string long_a_name = std::string(2000, 'a') + "b";
    // No "b" anywhere: nothing, from 200,000 starts that each look 2,000 ahead.
    EXPECT_EQ(found(std::string(200'000, 'a'), {entity(1, long_a_name)}), std::vector<Found>{});
    EXPECT_EQ(found(std::string(200'000, 'a') + " " + long_a_name + ".", {entity(1, long_a_name)}),
              (std::vector<Found>{{long_a_name, 200'001, 202'002, 1}}));
    // A short name wins at every start where the long one fails, until the
    // long one fits.
    std::string long_pair_name;
    for (int i = 0; i < 1000; ++i) long_pair_name += "a ";
    long_pair_name += "b";
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "a ";
    text += "b";
    const std::vector<db::Entity> two = {entity(1, "a"), entity(2, long_pair_name)};
    const auto got = found(text, two);
    ASSERT_EQ(got.size(), 99'001u);
    for (std::size_t i = 0; i < 99'000; ++i) {
        ASSERT_EQ(got[i], (Found{"a", 2 * i, 2 * i + 1, 1})) << i;
    }
    EXPECT_EQ(got.back(), (Found{long_pair_name, 198'000, 200'001, 2}));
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
