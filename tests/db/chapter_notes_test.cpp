// Inline comments and chapter planning notes: order, timestamps, positions
// of new and moved notes, the reorder, and what a chapter's trash does to them.
#include <gtest/gtest.h>

#include "db/chapter_test_util.h"

namespace qwl::testing::chapters {
namespace {

class Comments : public ChapterProjectTest {
protected:
    // The text is passed as a dumped JSON string, so it brings its own quotes and the placeholder
    // has none. The returned id is the new comment's.
    std::int64_t add(std::int64_t chapter, const std::string& text) {
        return ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": {}}})", chapter, JsonIn(text).dump()))
            .get<std::int64_t>();
    }
    JsonIn list(std::int64_t chapter) { return ok("get_chapter_comments", fmt::format(R"({{"chapterId": {}}})", chapter)); }
};

TEST_F(Comments, ListedOldestFirstWithTheirFieldsInOrder) {
    std::int64_t ch = add_chapter("A");
    EXPECT_EQ(list(ch), JsonIn::array());
    std::int64_t a = add(ch, "first");
    std::int64_t b = add(ch, "");
    std::int64_t c = add(ch, "third");
    // Comments may name a chapter that has no row, whereas planning notes are refused in that
    // case. The row is here to show that the list filters by chapter.
    add(ch + 1, "another chapter (no such row: accepted)");
    // Comments added in quick succession can share a timestamp, so the times are set by hand. They
    // give b, c, a, which differs from the id order a, b, c and so proves that created_at decides.
    exec(fmt::format("UPDATE comments SET created_at = '2020-01-03 00:00:00' WHERE id = {}", a));
    exec(fmt::format("UPDATE comments SET created_at = '2020-01-01 00:00:00' WHERE id = {}", b));
    exec(fmt::format("UPDATE comments SET created_at = '2020-01-02 00:00:00' WHERE id = {}", c));
    JsonIn rows = list(ch);
    EXPECT_EQ(ids_of(rows), (std::vector<std::int64_t>{b, c, a}));
    EXPECT_EQ(rows[0]["note_text"], "");
    EXPECT_EQ(rows[0]["chapter_id"], ch);
    // Field order is checked on the raw reply text, by comparing the offsets at which the keys
    // appear.
    Reply r = app_.call("get_chapter_comments", fmt::format(R"({{"chapterId": {}}})", ch));
    EXPECT_NE(r.text.find(R"({"id":)"), std::string::npos);
    EXPECT_LT(r.text.find(R"("chapter_id":)"), r.text.find(R"("note_text":)"));
    EXPECT_LT(r.text.find(R"("note_text":)"), r.text.find(R"("created_at":)"));
    EXPECT_LT(r.text.find(R"("created_at":)"), r.text.find(R"("updated_at":)"));
}

TEST_F(Comments, UpdateStampsTheChangeAndKeepsTheCreation) {
    std::int64_t ch = add_chapter("A");
    std::int64_t id = add(ch, "old");
    // Both stamps are moved into the past so that the update shows at once, without waiting for
    // the clock to advance. Afterwards created_at must still be the old value and updated_at
    // anything else.
    exec("UPDATE comments SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    ok("update_comment", fmt::format(R"({{"id": {}, "noteText": "new"}})", id));
    JsonIn row = list(ch)[0];
    EXPECT_EQ(row["note_text"], "new");
    EXPECT_EQ(row["created_at"], "2020-01-01 00:00:00");
    EXPECT_NE(row["updated_at"], "2020-01-01 00:00:00");
    ok("delete_comment", fmt::format(R"({{"id": {}}})", id));
    EXPECT_EQ(list(ch), JsonIn::array());
}

TEST_F(Comments, ATrashedChapterKeepsItsComments) {
    std::int64_t ch = add_chapter("A");
    std::int64_t id = add(ch, "kept");
    // delete_chapter only moves the chapter to the trash, so its comments stay listed under the
    // same chapter id, both before and after the restore.
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", ch));
    EXPECT_EQ(ids_of(list(ch)), std::vector<std::int64_t>{id});
    ok("restore_chapter", fmt::format(R"({{"id": {}}})", ch));
    EXPECT_EQ(ids_of(list(ch)), std::vector<std::int64_t>{id});
}

class PlanningNotes : public ChapterProjectTest {
protected:
    std::int64_t add(std::int64_t chapter, const std::string& text) {
        return ok("add_chapter_planning_note",
                  fmt::format(R"({{"chapterId": {}, "title": "", "description": {}}})", chapter, JsonIn(text).dump()))
            .get<std::int64_t>();
    }
    // Positions and chapters are read from the table itself, so the checks do not depend on the
    // listing commands being right.
    std::int64_t order_of(std::int64_t id) {
        return std::stoll(value(fmt::format("SELECT sort_order FROM chapter_planning_notes WHERE id = {}", id)));
    }
    std::int64_t chapter_of(std::int64_t id) {
        return std::stoll(value(fmt::format("SELECT chapter_id FROM chapter_planning_notes WHERE id = {}", id)));
    }
    void move(std::int64_t id, std::int64_t chapter) {
        ok("move_chapter_planning_note", fmt::format(R"({{"id": {}, "newChapterId": {}}})", id, chapter));
    }
};

TEST_F(PlanningNotes, NewNotesGoLastAndGapsAreNotFilled) {
    std::int64_t ch = add_chapter("A");
    EXPECT_EQ(ok("get_chapter_planning_notes", fmt::format(R"({{"chapterId": {}}})", ch)), JsonIn::array());
    std::int64_t a = add(ch, "a");
    std::int64_t b = add(ch, "b");
    std::int64_t c = add(ch, "c");
    EXPECT_EQ(order_of(a), 0);
    EXPECT_EQ(order_of(b), 1);
    // Deleting b leaves positions 0 and 2. The next note takes the highest plus one, which is 3.
    // Using the number of notes would give 2 and collide with c.
    ok("delete_chapter_planning_note", fmt::format(R"({{"id": {}}})", b));
    std::int64_t d = add(ch, "d");
    EXPECT_EQ(order_of(c), 2);
    EXPECT_EQ(order_of(d), 3);
    JsonIn note = ok("get_chapter_planning_notes", fmt::format(R"({{"chapterId": {}}})", ch))[0];
    EXPECT_EQ(note["id"], a);
    EXPECT_EQ(note["title"], "");
    EXPECT_EQ(note["description"], "a");
    EXPECT_EQ(note["status"], "");
    Reply r = app_.call("get_chapter_planning_notes", fmt::format(R"({{"chapterId": {}}})", ch));
    std::size_t at = 0;
    // Each search starts where the previous key was found, so a key that comes too early in the
    // record is missed and the test fails. This checks presence and order together.
    for (const char* k : {"id", "chapter_id", "title", "description", "sort_order", "created_at", "status"}) {
        std::size_t p = r.text.find(fmt::format("\"{}\":", k), at);
        ASSERT_NE(p, std::string::npos) << k;
        at = p;
    }
}

TEST_F(PlanningNotes, AMovedNoteBecomesTheLastOfItsNewChapter) {
    std::int64_t full = add_chapter("full");
    std::int64_t empty = add_chapter("empty");
    std::int64_t other = add_chapter("other");
    std::vector<std::int64_t> in_full;
    // The five notes take positions 0 to 4, so a note moved in from another chapter lands at 5.
    for (int i = 0; i < 5; ++i) in_full.push_back(add(full, fmt::format("f{}", i)));
    std::int64_t mover = add(other, "m");
    move(mover, full);
    EXPECT_EQ(chapter_of(mover), full);
    EXPECT_EQ(order_of(mover), 5);
    move(mover, empty);
    // An empty chapter has no highest position to add to, so numbering starts at 0.
    EXPECT_EQ(order_of(mover), 0);
    // Within its own chapter: its own order counts, so it goes past itself.
    move(in_full[1], full);
    // The mover has left again, so the highest position in this chapter is 4. The note goes from 1
    // to 5 and leaves a gap at 1.
    EXPECT_EQ(order_of(in_full[1]), 5);
    EXPECT_EQ(order_of(in_full[2]), 2);  // nobody else is renumbered
}

TEST_F(PlanningNotes, ReorderWritesPositionsWhateverTheChapters) {
    std::int64_t a = add_chapter("a");
    std::int64_t b = add_chapter("b");
    std::vector<std::int64_t> n = {add(a, "1"), add(a, "2"), add(b, "3")};
    // Positions run through the whole list and do not restart for each chapter. The unknown id
    // 4242 matches no row but still uses up position 2, so the note after it gets 3.
    ok("reorder_chapter_planning_notes", fmt::format(R"({{"ids": [{}, {}, 4242, {}]}})", n[2], n[0], n[1]));
    EXPECT_EQ(order_of(n[2]), 0);
    EXPECT_EQ(order_of(n[0]), 1);
    EXPECT_EQ(order_of(n[1]), 3);
    const std::string before = dump_project();
    ok("reorder_chapter_planning_notes", R"({"ids": []})");
    EXPECT_EQ(dump_project(), before);
}

TEST_F(PlanningNotes, TheWholeProjectListIncludesOtherBooksAndTheTrash) {
    std::int64_t here = add_chapter("here");
    std::int64_t trashed = add_chapter("trashed");
    std::int64_t second_book = ok("create_book", R"({"title": "Two"})").get<std::int64_t>();
    // A new book comes with exactly one chapter, so this query has a single answer.
    std::int64_t there = std::stoll(value(fmt::format("SELECT id FROM chapters WHERE book_id = {}", second_book)));
    std::int64_t n1 = add(trashed, "t");
    std::int64_t n2 = add(here, "h1");
    std::int64_t n3 = add(there, "x");
    std::int64_t n4 = add(here, "h0");
    // Swapping the two notes puts n4 at 0 and n2 at 1, against their id order. In the result n2
    // still comes before n1, which is at 0, so notes are grouped by chapter first and sorted by
    // position within it.
    ok("reorder_chapter_planning_notes", fmt::format(R"({{"ids": [{}, {}]}})", n4, n2));
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", trashed));
    EXPECT_EQ(ids_of(ok("get_all_chapter_planning_notes")), (std::vector<std::int64_t>{n4, n2, n1, n3}));
}

TEST_F(PlanningNotes, TextAndStatusAreStoredAsSent) {
    std::int64_t ch = add_chapter("a");
    std::int64_t id = add(ch, "x");
    // An empty description replaces the old "x"; it does not mean "leave unchanged".
    ok("update_chapter_planning_note", fmt::format(R"({{"id": {}, "title": "T", "description": ""}})", id));
    ok("update_chapter_planning_note_status", fmt::format(R"({{"id": {}, "status": "Attention Required"}})", id));
    JsonIn note = ok("get_chapter_planning_notes", fmt::format(R"({{"chapterId": {}}})", ch))[0];
    EXPECT_EQ(note["title"], "T");
    EXPECT_EQ(note["description"], "");
    EXPECT_EQ(note["status"], "Attention Required");
    // An empty status is likewise a value to store, and it returns the note to the state a new one
    // has.
    ok("update_chapter_planning_note_status", fmt::format(R"({{"id": {}, "status": ""}})", id));
    EXPECT_EQ(ok("get_chapter_planning_notes", fmt::format(R"({{"chapterId": {}}})", ch))[0]["status"], "");
}

TEST_F(PlanningNotes, AChapterThatDoesNotExistIsRefusedAndNothingChanges) {
    std::int64_t ch = add_chapter("a");
    std::int64_t id = add(ch, "x");
    const std::string before = dump_project();
    // The refusal comes from the database's foreign key, and SQLite's message is passed on as it
    // is.
    EXPECT_EQ(fail("add_chapter_planning_note", R"({"chapterId": 4242, "title": "", "description": ""})"),
              "FOREIGN KEY constraint failed");
    // A refused move must leave the note's chapter and its position as they were. The dump below
    // covers both, along with the failed add.
    EXPECT_EQ(fail("move_chapter_planning_note", fmt::format(R"({{"id": {}, "newChapterId": 4242}})", id)),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(dump_project(), before);
}

}  // namespace
}  // namespace qwl::testing::chapters
