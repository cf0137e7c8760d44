// Verb forms, placeholder expansion and the prefix-tree form the engine gets.
#include "wordlists/wordlists.h"

#include <random>

#include <gtest/gtest.h>

#include "util/regex.h"

namespace qwl::wordlists {
namespace {

using Forms = std::vector<std::string>;

TEST(Wordlists, ListsHoldTheirWords) {
    // Checking both ends of each list catches a list that was cut short or reordered at its edges.
    EXPECT_EQ(kVerbs.front(), "walk");
    EXPECT_EQ(kVerbs.back(), "yawn");
    EXPECT_EQ(kAdjectives.front(), "big");
    EXPECT_EQ(kAdjectives.back(), "minor");
    EXPECT_EQ(kAdverbs.front(), "quickly");
    EXPECT_EQ(kAdverbs.back(), "generally");
    for (const auto& lists : {std::vector<std::string_view>(kVerbs.begin(), kVerbs.end()),
                              std::vector<std::string_view>(kAdjectives.begin(), kAdjectives.end()),
                              std::vector<std::string_view>(kAdverbs.begin(), kAdverbs.end())})
        for (auto w : lists) {
            ASSERT_FALSE(w.empty());
            // Plain lower-case ASCII is relied on further down, where a word is capitalised by
            // subtracting 32 from its first byte.
            for (char c : w) ASSERT_TRUE(c >= 'a' && c <= 'z') << w;
        }
    std::size_t irregular = 0;
    for (auto v : kVerbs)
        for (const auto& irr : kIrregularVerbs) irregular += irr.verb == v;
    // Each match of a list verb with a table row counts once. The total equals the table size when
    // every irregular verb stands exactly once in kVerbs; a row for a verb that is not listed
    // would leave it short.
    EXPECT_EQ(irregular, kIrregularVerbs.size());
}

TEST(Wordlists, VerbForms) {
    struct Case {
        const char* verb;
        Forms want;
    };
    // Order is compared too, since the forms become alternatives that are tried from left to
    // right. A form equal to an earlier one is not repeated, so "hit" has three forms, and where
    // two spellings exist, the doubled one ("travelled") comes first.
    const Case cases[] = {
        {"lie", {"lie", "lies", "lay", "lain", "lying", "lied"}},  // irregular table, in its order
        {"hit", {"hit", "hits", "hitting"}},
        {"run", {"run", "runs", "ran", "running"}},
        {"dance", {"dance", "dances", "danced", "dancing"}},
        {"hurry", {"hurry", "hurries", "hurried", "hurrying"}},
        {"play", {"play", "plays", "played", "playing"}},  // y after a vowel
        {"stop", {"stop", "stops", "stopped", "stopping"}},
        {"push", {"push", "pushes", "pushed", "pushing"}},
        {"kiss", {"kiss", "kisses", "kissed", "kissing"}},
        {"open", {"open", "opens", "opened", "opening"}},        // two syllables: no doubling
        {"visit", {"visit", "visits", "visited", "visiting"}},
        {"whisper", {"whisper", "whispers", "whispered", "whispering"}},
        {"admit", {"admit", "admits", "admitted", "admitting"}},  // stressed last syllable
        {"prefer", {"prefer", "prefers", "preferred", "preferring"}},
        {"travel", {"travel", "travels", "travelled", "traveled", "travelling", "traveling"}},
        {"agree", {"agree", "agrees", "agreed", "agreeing"}},
        {"tiptoe", {"tiptoe", "tiptoes", "tiptoed", "tiptoeing"}},
        {"tie", {"tie", "ties", "tied", "tying"}},
        {"untie", {"untie", "unties", "untied", "untying"}},
        {"flee", {"flee", "flees", "fled", "fleeing"}},
        {"walk", {"walk", "walks", "walked", "walking"}},
    };
    for (const auto& c : cases) EXPECT_EQ(verb_form_list(c.verb), c.want) << c.verb;
    EXPECT_EQ(verb_forms("run"), "(?:run|runs|ran|running)");
}

TEST(Wordlists, Expansion) {
    const std::string adj = expand_search_placeholders("{adj}");
    EXPECT_EQ(adj.substr(0, 19), "(?:big|small|tiny|h");
    EXPECT_EQ(adj.back(), ')');
    struct Case {
        std::string query, want;
    };
    // Names are matched case-sensitively and unknown ones stay as written, braces included. The
    // long names {adjective} and {adverb} give the same text as the short ones.
    const Case cases[] = {
        {"no braces", "no braces"},
        {"{Verb} {noun} {ADJ}", "{Verb} {noun} {ADJ}"},
        {"{adjective}", adj},
        {"{adj} {adj}", adj + " " + adj},
        {"x{adj}y", "x" + adj + "y"},
        {"{adverb}", expand_search_placeholders("{adv}")},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_search_placeholders(c.query), c.want) << c.query;
    const std::string verb = expand_search_placeholders("{verb}");
    // Each verb keeps its own inner group; the 49 characters end inside the second one, just
    // before "running".
    EXPECT_EQ(verb.substr(0, 49), "(?:(?:walk|walks|walked|walking)|(?:run|runs|ran|");
    EXPECT_GT(verb.size(), 15'000u);
    EXPECT_FALSE(expand_for_engine("plain").expanded());
    EXPECT_EQ(expand_for_engine("{Verb}").text, "{Verb}");
    // The engine form puts a short call to a named group where the flat form would repeat the
    // whole list, and both spellings call the same group.
    EXPECT_EQ(expand_for_engine("a {adj} {adjective}").text, "a (?&qwl_adj) (?&qwl_adj)");
}

TEST(Wordlists, PrefixTreeKeepsTheOrderOfPrefixes) {
    // Removing the shared "a" leaves "b", "" and "bc" in that order. "b" and "bc" are not merged
    // across the empty alternative, because then "abc" would be tried before "a" and a
    // leftmost-first search could answer differently.
    EXPECT_EQ(prefix_tree_alternation({"ab", "a", "abc"}), "(?:a(?:b||bc))");
    EXPECT_EQ(prefix_tree_alternation({"cat", "car", "dog"}), "(?:(?:ca(?:t|r)|dog))");
    // "lie" stands before "lies", so the empty ending comes before "s" inside the group.
    EXPECT_EQ(prefix_tree_alternation({"lie", "lies", "lay"}), "(?:l(?:ie(?:|s)|ay))");
}

// Leftmost-first hits of the engine form equal those of the flat
// alternation over a generated text of list words, their pieces and others.
TEST(Wordlists, EngineFormMatchesTheFlatAlternation) {
    // A fixed seed, with plain remainders instead of library distributions, makes the same choices
    // on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::string> pool;
    for (auto v : kVerbs)
        for (auto& f : verb_form_list(v)) pool.push_back(f);
    for (auto a : kAdjectives) pool.emplace_back(a);
    for (auto a : kAdverbs) pool.emplace_back(a);
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        std::string w = pool[rng() % pool.size()];
        switch (rng() % 5) {
            // The length runs from 1 to the full size, so the piece is never empty and may be the
            // whole word: for "walk" it is 1 to 4 letters.
            case 0: w = w.substr(0, 1 + rng() % w.size()); break;  // a piece
            case 1: w += "s"; break;
            case 2: w[0] = static_cast<char>(w[0] - 32); break;   // capitalised
            default: break;
        }
        text += w;
        // About one word in seven is followed by a comma, which breaks pairs that the single space
        // in "{adv} {verb}" would otherwise match.
        text += (rng() % 7 == 0) ? ", " : " ";
    }
    auto subject = regex::Subject::make(text);
    ASSERT_TRUE(subject.ok());
    for (std::string query : {"{adj}", "{adv}", "{verb}", "{adv} {verb}", "{verb}ing"}) {
        const std::string flat = "\\b(?:" + expand_search_placeholders(query) + ")\\b";
        const EngineExpansion e = expand_for_engine(query);
        // The definitions go behind the closing boundary, outside the part that matches; without
        // them the calls in the text would name groups that do not exist and the pattern would not
        // compile.
        const std::string engine = "\\b(?:" + e.text + ")\\b" + e.definitions;
        auto a = regex::Regex::compile(flat, true);
        auto b = regex::Regex::compile(engine, true);
        ASSERT_TRUE(a.ok()) << a.error();
        ASSERT_TRUE(b.ok()) << b.error();
        auto ha = a->find_all(*subject);
        auto hb = b->find_all(*subject);
        ASSERT_TRUE(ha.ok() && hb.ok());
        ASSERT_EQ(ha->size(), hb->size()) << query;
        // Two empty results would agree as well, so each query must find something.
        EXPECT_GT(ha->size(), 0u) << query;
        for (std::size_t i = 0; i < ha->size(); ++i) {
            ASSERT_EQ((*ha)[i].start, (*hb)[i].start) << query;
            ASSERT_EQ((*ha)[i].end, (*hb)[i].end) << query;
        }
    }
}

TEST(Wordlists, ThreeVerbPlaceholdersCompile) {
    // Written flat, this query would be longer than 45,000 characters; here the three placeholders
    // become three calls.
    const EngineExpansion e = expand_for_engine("{verb} {verb} {verb}");
    EXPECT_TRUE(regex::Regex::compile("\\b(?:" + e.text + ")\\b" + e.definitions, true).ok());
}

}  // namespace
}  // namespace qwl::wordlists
