// The entity heat map over chapter texts. All selected entities are found in
// one pass over a chapter; each must still count exactly what a matcher of
// its own terms alone finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/heatmap.h"
#include "scanner/mentions.h"
#include "text_utils/text_utils.h"

namespace qwl::analysis {
namespace {

// Builds small entity lists and chapter texts, runs them through the heat map and compares the
// grids and the reply text with values worked out by hand. build selects the entities first, feeds
// the chapters to a HeatmapBuilder in order and then moves the builder away to take the result.
// Rows follow the order of the requested ids, and sentence columns run on from one chapter to the
// next. The last test replaces the hand-made values with a slow reference: a separate matcher for
// each selected entity.
db::Entity entity(std::int64_t id, const std::string& name, std::vector<std::string> aliases = {}, bool visible = true) {
    db::Entity e;
    e.id = id;
    e.name = name;
    e.entity_type = "character";
    e.color = "#112233";
    e.visible = visible;
    e.aliases = std::move(aliases);
    return e;
}

// Chapter ids start at 10 and titles at T0, so an id mistaken for an index shows up in the
// results.
Heatmap build(const std::vector<db::Entity>& all, const std::vector<std::int64_t>& ids,
              const std::vector<std::string>& chapters) {
    HeatmapBuilder b(select_entities(all, ids));
    for (std::size_t i = 0; i < chapters.size(); ++i)
        b.add_chapter(static_cast<std::int64_t>(10 + i), "T" + std::to_string(i), chapters[i]);
    return std::move(b).result();
}

TEST(Heatmap, Selection) {
    const std::vector<db::Entity> all = {entity(1, "Ann"), entity(2, "Ann Smith"), entity(3, "Zed", {}, false),
                                         entity(1, "Second with id 1")};
    // The result follows the request and not the list: 99 matches nothing and is dropped, 2 comes
    // first and again third, and the hidden entity 3 is still selected.
    auto picked = select_entities(all, {2, 99, 1, 2, 3});
    ASSERT_EQ(picked.size(), 4u);
    EXPECT_EQ(picked[0]->name, "Ann Smith");
    EXPECT_EQ(picked[1]->name, "Ann");  // the first with its id
    EXPECT_EQ(picked[2], picked[0]);    // twice asked, twice selected
    EXPECT_EQ(picked[3]->name, "Zed");
    EXPECT_TRUE(select_entities(all, {}).empty());
    EXPECT_TRUE(select_entities(all, {42}).empty());
}

TEST(Heatmap, CountsAndSentences) {
    const std::vector<db::Entity> all = {
        entity(1, "Ann"),
        entity(2, "Ann Smith"),
        entity(3, "Zed", {"  Z-man  ", "", "   "}, /*visible=*/false),
        entity(4, "A.B (x)*", {"[bad"}),
    };
    // Sentences: 3, 0 and 2.
    const std::vector<std::string> chapters = {
        "Ann Smith left. Then Ann and Ann came back. The Z-man waited.",
        "* * *",
        "A.B (x)* met zed. A.Bx (x) and [bad went.",
    };
    // Six ids give five rows, because 77 is unknown and the second 2 repeats the row of "Ann
    // Smith".
    auto h = build(all, {1, 2, 3, 4, 2, 77}, chapters);
    ASSERT_EQ(h.chapters.size(), 3u);
    EXPECT_EQ(h.chapters[1].id, 11);
    EXPECT_EQ(h.chapters[1].title, "T1");
    ASSERT_EQ(h.entities.size(), 5u);
    EXPECT_EQ(h.entities[2].name, "Zed");
    EXPECT_EQ(h.entities[2].color, "#112233");
    EXPECT_EQ(h.entities[2].entity_type, "character");
    using Row = std::vector<std::uint64_t>;
    using Cells = std::vector<std::uint8_t>;
    ASSERT_EQ(h.chapter_grid.size(), 5u);
    EXPECT_EQ(h.chapter_grid[0], (Row{3, 0, 0}));  // "Ann Smith" holds an "Ann" of its own matcher
    EXPECT_EQ(h.chapter_grid[1], (Row{1, 0, 0}));
    // "Z-man" counts in the first chapter and "zed" in the third, so case does not matter. The
    // blank aliases add no matches.
    EXPECT_EQ(h.chapter_grid[2], (Row{1, 0, 1}));  // hidden, found by its trimmed alias and its name
    // "A.B (x)*" and "[bad" count once each. "A.Bx (x)" would count as well if the dot or the star
    // worked as a pattern.
    EXPECT_EQ(h.chapter_grid[3], (Row{0, 0, 2}));  // literal texts, no patterns
    EXPECT_EQ(h.chapter_grid[4], h.chapter_grid[1]);
    // Each value is the column of a chapter's first sentence. With 3, 0 and 2 sentences the starts
    // are 0, 3 and 3: a chapter without sentences shares its start with the next one.
    EXPECT_EQ(h.sentence_chapter_breaks, (Row{0, 3, 3}));
    EXPECT_EQ(h.total_sentences, 5u);
    EXPECT_EQ(h.sentence_grid[0], (Cells{1, 1, 0, 0, 0}));  // twice in one sentence: 1
    EXPECT_EQ(h.sentence_grid[1], (Cells{1, 0, 0, 0, 0}));
    EXPECT_EQ(h.sentence_grid[2], (Cells{0, 0, 1, 1, 0}));
    EXPECT_EQ(h.sentence_grid[3], (Cells{0, 0, 0, 1, 1}));
}

TEST(Heatmap, EmptyCases) {
    const std::vector<db::Entity> all = {entity(1, "Ann")};
    // No entity: the chapters and sentences are still counted.
    auto none = build(all, {}, {"One. Two.", "Three."});
    EXPECT_TRUE(none.entities.empty());
    EXPECT_TRUE(none.chapter_grid.empty());
    EXPECT_TRUE(none.sentence_grid.empty());
    EXPECT_EQ(none.sentence_chapter_breaks, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(none.total_sentences, 3u);
    // Id 5 belongs to no entity, which gives the same empty grids as asking for none, while the
    // chapter and its sentence remain.
    EXPECT_EQ(heatmap_json_text(build(all, {5}, {"Ann."})).text,
              R"({"chapters":[{"id":10,"title":"T0"}],"entities":[],"chapter_grid":[],"sentence_grid":[],)"
              R"("sentence_chapter_breaks":[0],"total_sentences":1})");
    // No chapter: one empty row per entity.
    auto empty_book = build(all, {1, 1}, {});
    EXPECT_EQ(heatmap_json_text(empty_book).text,
              R"({"chapters":[],"entities":[{"id":1,"name":"Ann","color":"#112233","entity_type":"character"},)"
              R"({"id":1,"name":"Ann","color":"#112233","entity_type":"character"}],"chapter_grid":[[],[]],)"
              R"("sentence_grid":[[],[]],"sentence_chapter_breaks":[],"total_sentences":0})");
    // A mention outside every sentence counts for the chapter only.
    const std::vector<db::Entity> marks = {entity(5, "~~")};
    // The only sentence is "Ann ran.", and "~~" stands before its start. The chapter cell is
    // therefore 1 and the sentence cell 0, so a row of sentence cells cannot be used to rebuild
    // the chapter counts.
    auto outside = build(marks, {5}, {"~~. Ann ran."});
    EXPECT_EQ(outside.chapter_grid[0], (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(outside.sentence_grid[0], (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(outside.total_sentences, 1u);
}

TEST(Heatmap, ReplyTextKeepsTheFieldsInOrder) {
    const std::vector<db::Entity> all = {entity(1, "Ann"), entity(2, "Bo")};
    // Bo was asked for first and so takes the first row in both grids. Ann's three mentions fall
    // in two sentences, which gives 3 in the chapter grid but only two cells of 1.
    EXPECT_EQ(heatmap_json_text(build(all, {2, 1}, {"Ann ran. Bo waited. Ann and Ann.", "None."})).text,
              R"({"chapters":[{"id":10,"title":"T0"},{"id":11,"title":"T1"}],)"
              R"("entities":[{"id":2,"name":"Bo","color":"#112233","entity_type":"character"},)"
              R"({"id":1,"name":"Ann","color":"#112233","entity_type":"character"}],)"
              R"("chapter_grid":[[1,0],[3,0]],"sentence_grid":[[0,1,0,0],[1,0,1,0]],)"
              R"("sentence_chapter_breaks":[0,3],"total_sentences":4})");
}

// Names that overlap, contain each other, share aliases and repeat: the one
// pass must give every row what that entity's own matcher gives.
TEST(Heatmap, OnePassCountsWhatEachEntitysOwnMatcherFinds) {
    // "Ann" and "ann" differ only by case, and "S" can also occur as a possessive ending. U+0130
    // has a full lower-case form of two code points, so folding the text can change its length and
    // shift positions.
    const std::vector<std::string> names = {"Ann", "Ann Smith", "Smith", "ann", "Anna", "Doc", "S", "Ann Smith Jr",
                                            "\u0130z", "Z\u00e9", "Bo Bo"};
    const std::vector<std::string> pieces = {"Ann", " ", "Smith", "'s", "s", ". ", "Jr", "Doc", "Anna", "\u0130",
                                             "z", "Z\u00e9", "Bo", "\n\n", "x", "\u2019s"};
    // The fixed seed and plain remainders make a failing round repeatable. The standard fixes the
    // output of mt19937 but not that of the distribution classes.
    std::mt19937 rng(67);
    for (int round = 0; round < 300; ++round) {
        std::vector<db::Entity> all;
        std::vector<std::int64_t> ids;
        // n is drawn once, before the loop, so the later draws in the body do not change how many
        // entities the round gets: one to six.
        for (int k = 0, n = 1 + static_cast<int>(rng() % 6); k < n; ++k) {
            std::vector<std::string> aliases;
            if (rng() % 2) aliases.push_back(names[rng() % names.size()]);
            all.push_back(entity(k + 1, names[rng() % names.size()], aliases));
            ids.push_back(k + 1);
            if (rng() % 4 == 0) ids.push_back(k + 1);  // asked twice
        }
        // One to three chapters of up to 49 pieces, joined without separators so that names also
        // run into each other. A chapter can stay empty.
        std::vector<std::string> chapters(1 + rng() % 3);
        for (auto& t : chapters)
            for (int k = 0, n = static_cast<int>(rng() % 50); k < n; ++k) t += pieces[rng() % pieces.size()];
        const auto h = build(all, ids, chapters);
        const auto picked = select_entities(all, ids);
        ASSERT_EQ(h.chapter_grid.size(), picked.size());
        for (std::size_t e = 0; e < picked.size(); ++e) {
            // The reference knows the terms of one entity only, so no other name can take a match
            // away from it.
            const scanner::MentionFinder own(scanner::build_entity_terms({*picked[e]}, false));
            std::vector<std::uint64_t> counts;
            std::vector<std::uint8_t> cells;
            for (const auto& t : chapters) {
                const auto mentions = own.find(t);
                counts.push_back(mentions.size());
                for (const auto& s : text_utils::split_sentences(unicode::CharText(t))) {
                    bool starts = false;
                    // Only the start of a mention decides, in a half-open range: one that runs
                    // over a sentence end still belongs to the sentence it began in, and one
                    // between sentences to none.
                    for (const auto& m : mentions) starts = starts || (m.start >= s.start && m.start < s.end);
                    // Cells of all chapters go into one row without a gap, the same layout as a
                    // row of sentence_grid.
                    cells.push_back(starts ? 1 : 0);
                }
            }
            EXPECT_EQ(h.chapter_grid[e], counts) << picked[e]->name;
            EXPECT_EQ(h.sentence_grid[e], cells) << picked[e]->name;
        }
    }
}

}  // namespace
}  // namespace qwl::analysis
