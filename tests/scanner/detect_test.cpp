// New-name detection on small texts: runs of capitalised words, sentence
// starts, possessives, the exclusion set, overlaps with known mentions,
// location contexts and counts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scanner/detect.h"

namespace qwl::scanner {
namespace {

db::Entity named_entity(std::int64_t id, std::string name, std::vector<std::string> aliases = {}) {
    db::Entity e;
    e.id = id;
    e.name = std::move(name);
    e.entity_type = "character";
    e.aliases = std::move(aliases);
    return e;
}

// Leaves out the locations, so the tables below can compare text and count alone with the
// defaulted operator==.
struct Name {
    std::string text;
    std::uint64_t count;
    bool operator==(const Name&) const = default;
};

// The entities are used twice: their names go into the exclusion set, and their terms let the
// detector find mentions that a candidate may overlap. One detector scans all the chapters, with
// ids from 1, so counts add up across them.
std::vector<Name> names_in(const std::vector<std::string>& chapters, const std::vector<db::Entity>& entities = {},
                           const std::vector<std::string>& ignored = {}, std::uint64_t min_count = 1) {
    NameDetector d(build_exclusion_set(entities, ignored), build_entity_terms(entities, false));
    for (std::size_t i = 0; i < chapters.size(); ++i) d.scan(static_cast<std::int64_t>(i + 1), "C", chapters[i]);
    std::vector<Name> out;
    for (const auto& e : d.result(min_count)) out.push_back({e.text, e.count});
    return out;
}

TEST(Detect, RunsAndSentenceStarts) {
    struct Case {
        std::string text;
        std::vector<Name> want;
        const char* why;
    };
    // The comparison depends on order: higher counts come first, and in these rows equal counts
    // keep the order in which the names were found, as with "Mira" before "Holt". A colon, an
    // opening quote and a dash also start a sentence, so every "Zed" in the fifth row is dropped.
    const Case cases[] = {
        {"we met Mira Holt there", {{"Mira Holt", 1}}, "a run of two words is one candidate"},
        {"we met Mira  Holt there", {{"Mira", 1}, {"Holt", 1}}, "two spaces end the run"},
        {"we met Mira\nHolt there", {{"Mira", 1}, {"Holt", 1}}, "so does a line break"},
        {"When Mira Holt came", {{"Mira", 1}, {"Holt", 1}}, "at a sentence start the first word goes"},
        {"Zed came. Zed left! \u201cZed?\u201d \u2014Zed: Zed", {}, "only ever at sentence starts"},
        {"Heading\n\nMira went", {{"Mira", 1}}, "after a block ending in a letter: no sentence start"},
        {"see Zed's and Zed\u2019s and Zed and ZED", {{"Zed", 3}, {"ZED", 1}}, "possessives join, case separates"},
        {"in l'Angleterre", {}, "a lower-case word with U+0027 is skipped whole"},
        {"in l\u2019Angleterre", {{"Angleterre", 1}}, "U+2019 ends the skip"},
        {"saw A and X", {}, "one ASCII capital is too short"},
        {"saw \u00c9 there", {{"\u00c9", 1}}, "one accented capital is two bytes"},
        {"5Bob came", {{"Bob", 1}}, "a digit does not shield a capital"},
        {"said I, then Monday and Don't or Don\u2019t", {}, "stop words in both apostrophe forms"},
        {"the Red Baron flew", {{"Red Baron", 1}}, "elsewhere the run is one candidate"},
        {"The Red Baron flew", {{"Red", 1}, {"Baron", 1}}, "at a start each later word is one"},
    };
    for (const auto& c : cases) EXPECT_EQ(names_in({c.text}), c.want) << c.why;
}

TEST(Detect, KnownNamesAndWordsAreExcluded) {
    const std::vector<db::Entity> known = {named_entity(1, "Mira", {"the Doc"}), named_entity(2, "O\u2019Brien")};
    // "Mira Holt" overlaps the mention of Mira; names and aliases are
    // excluded in any case, with or without 's, and with either apostrophe.
    EXPECT_EQ(names_in({"we met Mira Holt and MIRA's cat"}, known), std::vector<Name>{});
    EXPECT_EQ(names_in({"saw O'Brien and O'BRIEN's hat"}, known), std::vector<Name>{});
    EXPECT_EQ(names_in({"met Zed and Zed's"}, {}, {"zed"}), std::vector<Name>{});     // ignored, any case
    // Ignoring the possessive form also excludes the bare name, so neither "Zed" nor "Zed's" is
    // left.
    EXPECT_EQ(names_in({"met Zed and Zed's"}, {}, {"Zed's"}), std::vector<Name>{});   // stripped form too
    // An alias excludes only its whole text. "the Doc" does not cover "Doc" alone, and the text "a
    // Doc" contains no mention of the alias to overlap with.
    EXPECT_EQ(names_in({"a Doc came"}, known), (std::vector<Name>{{"Doc", 1}}));  // only "the doc" is known
}

TEST(Detect, LaterWordsOfAStartRunAreTestedAtTheRunStart) {
    // "When Mira Holt came" with Mira known: Holt is placed at "When", whose
    // range [0, 4) does not meet Mira's mention [5, 9).
    const std::vector<db::Entity> known = {named_entity(1, "Mira")};
    EXPECT_EQ(names_in({"When Mira Holt came"}, known), (std::vector<Name>{{"Holt", 1}}));
    NameDetector d(build_exclusion_set({}, {}), {});
    d.scan(9, "Nine", "When Mira Holt came");
    auto r = d.result(1);
    ASSERT_EQ(r.size(), 2u);
    // "Holt" begins at offset 10, but its reported position is 0, the start of the run at "When".
    // Code that uses char_position to find the word must allow for this.
    EXPECT_EQ(r[1].locations[0].char_position, 0u);
    EXPECT_EQ(r[1].locations[0].chapter_id, 9);
    EXPECT_EQ(r[1].locations[0].chapter_title, "Nine");
}

TEST(Detect, CountsBeyondTwentyLocationsAndMinCount) {
    std::string text;
    // The lower-case "then" takes the sentence start, so "Quill" is never the first word of a
    // sentence and all 25 are counted.
    for (int i = 0; i < 25; ++i) text += "then Quill went. ";
    text += "and Pike. and Pike.";
    NameDetector d(build_exclusion_set({}, {}), {});
    d.scan(1, "One", text);
    auto r = d.result(3);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text, "Quill");
    EXPECT_EQ(r[0].count, 25u);
    // The list of locations stops at 20 while the count goes on to 25, so the length of the list
    // can't stand in for the count.
    EXPECT_EQ(r[0].locations.size(), 20u);
    // A minimum of 0 filters nothing out. Asking for results leaves the detector unchanged, so one
    // scan can be read with several thresholds.
    EXPECT_EQ(d.result(0).size(), 2u);
    EXPECT_TRUE(d.result(26).empty());
    EXPECT_EQ(d.result(1)[1].count, 2u);  // most frequent first
}

TEST(Detect, ContextsReachTwentyWhiteSpacesEachSide) {
    std::string before, after;
    // Each word is followed by one space, so counting back from "Quill" the space after "w29" is
    // the first and the one after "w10" is the twentieth.
    for (int i = 0; i < 30; ++i) before += "w" + std::to_string(i) + " ";
    for (int i = 0; i < 30; ++i) after += " v" + std::to_string(i);
    NameDetector d(build_exclusion_set({}, {}), {});
    d.scan(1, "One", before + "Quill" + after);
    auto r = d.result(1);
    ASSERT_EQ(r.size(), 1u);
    // From just after the 20th space back (the one after "w10") to just
    // after the 20th space forward (the one before "v19").
    EXPECT_EQ(r[0].locations[0].context.substr(0, 4), "w11 ");
    EXPECT_EQ(r[0].locations[0].context.substr(r[0].locations[0].context.size() - 5), " v18 ");
    // Scanning a second chapter adds to the same entry, so this occurrence is locations[1]. The
    // line breaks count as white space and stay in the context unchanged.
    d.scan(2, "Two", "x Quill\n\ny");  // fewer than 20: to both ends
    EXPECT_EQ(d.result(1)[0].locations[1].context, "x Quill\n\ny");
}

TEST(Detect, CandidateTest) {
    // The alias is given in its possessive form, yet "Zed" must be refused too, and also "Zed"
    // with the curly apostrophe.
    const auto set = build_exclusion_set({named_entity(1, "Mira", {"Zed's"})}, {"Quill"});
    struct Case {
        std::string word;
        bool candidate;
    };
    const Case cases[] = {
        {"", false},      {"I", false},        {"mira", false},   {"Mira", false}, {"MIRA'S", false},
        {"Zed", false},   {"Zed\u2019s", false}, {"Quill", false}, {"Don\u2019t", false}, {"Don't", false},
        {"Holt", true},   {"Holt's", true},    {"\u00c9", true},   {"\u0130z", true}, {"May", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_new_entity_candidate(c.word, set), c.candidate) << c.word;
    EXPECT_EQ(kNameStopWords.size(), 219u);
    // The list has 219 entries but 218 different words, so one word is in it twice. Adding a new
    // word raises both numbers.
    EXPECT_EQ(std::set<std::string_view>(kNameStopWords.begin(), kNameStopWords.end()).size(), 218u);
}

TEST(Detect, ReplyKeepsFieldOrder) {
    DetectedEntity d{"Zed", 3, {{1, "One", "a Zed b", 2}}};
    // Comparing the dumped string also fixes the order of the keys, which a comparison of parsed
    // objects might not notice.
    EXPECT_EQ(detected_entity_json(d).dump(),
              R"({"text":"Zed","count":3,"locations":[{"chapter_id":1,"chapter_title":"One","context":"a Zed b","char_position":2}]})");
}

}  // namespace
}  // namespace qwl::scanner
