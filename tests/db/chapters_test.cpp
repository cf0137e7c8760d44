// Chapter records, the loaders that define the manuscript, and the chapter
// commands: positions, the trash, strict reading, writes to ids that name no
// row, and the frame's refusal without a project.
#include <gtest/gtest.h>

#include "db/chapter_test_util.h"

namespace qwl::testing::chapters {
namespace {

// Sends commands by name with JSON arguments and compares the replies, dropping to raw SQL through
// exec, value and column where a state has no command to produce it or the stored form matters.
// Tests on this fixture start from a book without chapters, so the first one added stands at
// position 1. They keep the ids that the add commands return and build later calls from them.
// Versions, trashed chapters and other books' chapters share the one chapters table, and much of
// the checking is about which reads let which of those rows through.
class Chapters : public ChapterProjectTest {};

// The arguments are complete for each command, so the refusal can be put down to the absent
// project and not to a missing field. Even reorder_chapters with an empty list, which would have
// nothing to do, must be refused.
TEST(ChaptersWithoutProject, EveryCommandAnswersNoProjectOpen) {
    TestApp app;
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"get_chapters", "{}"},
        {"get_chapters_meta", "{}"},
        {"get_deleted_chapters", "{}"},
        {"get_chapter", R"({"id": 1})"},
        {"add_chapter", R"({"title": "x"})"},
        {"rename_chapter", R"({"id": 1, "title": "x"})"},
        {"update_chapter_content", R"({"id": 1, "content": []})"},
        {"update_chapter_outline", R"({"id": 1, "status": "", "synopsis": "", "wordCountTarget": null})"},
        {"update_chapter_metadata",
         R"({"id": 1, "title": "", "subtitle": "", "chapterImageId": null, "excludeFromNumbering": false, "useTitleAsNumber": false})"},
        {"delete_chapter", R"({"id": 1})"},
        {"restore_chapter", R"({"id": 1})"},
        {"reorder_chapters", R"({"ids": []})"},
        {"get_chapter_word_count", R"({"id": 1})"},
        {"get_all_chapter_word_counts", "{}"},
        {"list_chapter_versions", R"({"chapterId": 1})"},
        {"create_chapter_version", R"({"chapterId": 1})"},
        {"rename_chapter_version", R"({"versionId": 1, "label": "x"})"},
        {"promote_chapter_version", R"({"versionId": 1})"},
        {"delete_chapter_version", R"({"versionId": 1})"},
        {"get_chapter_comments", R"({"chapterId": 1})"},
        {"add_comment", R"({"chapterId": 1, "noteText": ""})"},
        {"update_comment", R"({"id": 1, "noteText": ""})"},
        {"delete_comment", R"({"id": 1})"},
        {"get_chapter_planning_notes", R"({"chapterId": 1})"},
        {"get_all_chapter_planning_notes", "{}"},
        {"add_chapter_planning_note", R"({"chapterId": 1, "title": "", "description": ""})"},
        {"update_chapter_planning_note", R"({"id": 1, "title": "", "description": ""})"},
        {"update_chapter_planning_note_status", R"({"id": 1, "status": ""})"},
        {"delete_chapter_planning_note", R"({"id": 1})"},
        {"reorder_chapter_planning_notes", R"({"ids": [1]})"},
        {"move_chapter_planning_note", R"({"id": 1, "newChapterId": 2})"},
        {"get_backup_interval", "{}"},
        {"set_backup_interval", R"({"minutes": 5})"},
    };
    // A non-fatal check with the command's name attached: one command that answers differently is
    // reported and the loop still tries the rest.
    for (const auto& [name, args] : calls) EXPECT_EQ(app.fail(name, args), "No project open") << name;
}

// An empty result is an empty JSON array, not null. Null is what get_chapter answers for an id
// without a row, so callers can tell the two apart.
TEST_F(Chapters, AnEmptyBookListsNothing) {
    EXPECT_EQ(ok("get_chapters"), JsonIn::array());
    EXPECT_EQ(ok("get_chapters_meta"), JsonIn::array());
    EXPECT_EQ(ok("get_deleted_chapters"), JsonIn::array());
}

// Pins the defaults as well as the shape: optional numbers and ids start as null, texts as empty
// strings, and the status starts as "Outline".
TEST_F(Chapters, ANewChapterIsACompleteRecordWithItsDefaults) {
    std::int64_t id = add_chapter("Opening");
    JsonIn c = ok("get_chapter", fmt::format(R"({{"id": {}}})", id));
    // The parsed reply sorts its keys; the order is checked on the wire text.
    Reply r = app_.call("get_chapter", fmt::format(R"({{"id": {}}})", id));
    ASSERT_TRUE(r.ok());
    std::vector<std::string> wire_order = {"id", "title", "content", "sort_order", "deleted", "subtitle",
                                           "chapter_image_id", "status", "synopsis", "word_count_target",
                                           "exclude_from_numbering", "use_title_as_number", "created_at",
                                           "updated_at", "has_branch", "version_count"};
    std::size_t at = 0;
    // Each search starts where the previous key was found, so a key that stands too early is not
    // found again and fails. The opening quote is part of the pattern, which keeps "title" from
    // matching inside "subtitle". The check is fatal because the position is useless to later
    // searches once it is npos.
    for (const auto& k : wire_order) {
        std::size_t p = r.text.find("\"" + k + "\":", at);
        ASSERT_NE(p, std::string::npos) << k << " missing or out of order in " << r.text;
        at = p;
    }
    EXPECT_EQ(c["title"], "Opening");
    EXPECT_EQ(c["content"], JsonIn::array());
    EXPECT_EQ(c["sort_order"], 1);
    EXPECT_EQ(c["deleted"], false);
    EXPECT_EQ(c["subtitle"], "");
    EXPECT_TRUE(c["chapter_image_id"].is_null());
    EXPECT_EQ(c["status"], "Outline");
    EXPECT_EQ(c["synopsis"], "");
    EXPECT_TRUE(c["word_count_target"].is_null());
    EXPECT_EQ(c["exclude_from_numbering"], false);
    EXPECT_EQ(c["use_title_as_number"], false);
    // The clock's value can't be predicted, so only the length is checked: "2020-01-01 00:00:00"
    // has 19 characters.
    EXPECT_EQ(c["created_at"].get<std::string>().size(), 19u);
    EXPECT_EQ(c["has_branch"], false);
    EXPECT_EQ(c["version_count"], 0);
}

// Empty, padded and non-ASCII titles must come back unchanged. Trimming here would break titles
// that are stored with their spaces on purpose by the caller.
TEST_F(Chapters, AddChapterStoresTheTitleAsGiven) {
    for (std::string title : {"", "  padded  ", "Ünïcödé ✓"}) {
        std::int64_t id = add_chapter(title);
        EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", id))["title"], title);
    }
}

TEST_F(Chapters, ContentTravelsAsByteArraysAndMetaLeavesItOut) {
    std::int64_t a = add_chapter("A");
    std::int64_t b = add_chapter("B");
    save(a, {0, 0});  // the smallest update: no structs, no deletions
    // Saving no bytes is a separate case from never saving: it has to leave a zero-length blob in
    // the row, which the typeof query below confirms. Content held as text makes the reads fail,
    // as the unreadable-row test shows.
    save(b, {});
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", a))["content"], JsonIn::parse("[0, 0]"));
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", b))["content"], JsonIn::array());
    EXPECT_EQ(value(fmt::format("SELECT typeof(content) FROM chapters WHERE id = {}", b)), "blob");
    JsonIn full = ok("get_chapters");
    EXPECT_EQ(full[0]["content"], JsonIn::parse("[0, 0]"));
    // The meta list keeps the content key but empties it, even for the first chapter, which has
    // two bytes stored. Both lists therefore have records of the same shape.
    for (const auto& c : ok("get_chapters_meta")) EXPECT_EQ(c["content"], JsonIn::array());
}

TEST_F(Chapters, NewChaptersGoAfterEveryRootChapterTrashedOnesIncluded) {
    std::vector<std::int64_t> ids;
    for (const char* t : {"1", "2", "3"}) ids.push_back(add_chapter(t));
    // With all three in the trash the live list is empty, yet they still hold positions 1, 2 and
    // 3. The next chapter must get 3 + 1 = 4; looking at live rows alone would give 1 and collide
    // with a chapter restored later.
    for (auto id : ids) ok("delete_chapter", fmt::format(R"({{"id": {}}})", id));
    EXPECT_EQ(ok("get_chapters_meta"), JsonIn::array());
    std::int64_t fresh = add_chapter("4");
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", fresh))["sort_order"], 4);
    // A version's order does not count.
    ok("restore_chapter", fmt::format(R"({{"id": {}}})", ids[0]));
    // The inner call creates the version first, then the update gives that row position 99. The
    // highest position that counts is still 4, so the next chapter gets 5; counting the version
    // would give 100.
    exec(fmt::format("UPDATE chapters SET sort_order = 99 WHERE id = {}",
                     ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", ids[0]))["version_id"]
                         .get<std::int64_t>()));
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", add_chapter("5")))["sort_order"], 5);
}

// Covers a deleted value that is neither 0 nor 1. Such a row is in no list, live or trashed, but
// can still be read by its id.
TEST_F(Chapters, OnlyZeroOrNullIsLiveAndOnlyOneIsTrashed) {
    std::int64_t live = add_chapter("live");
    std::int64_t odd = add_chapter("odd");
    std::int64_t trashed = add_chapter("trashed");
    exec(fmt::format("UPDATE chapters SET deleted = 2 WHERE id = {}", odd));
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", trashed));
    EXPECT_EQ(ids_of(ok("get_chapters")), (std::vector<std::int64_t>{live}));
    EXPECT_EQ(ids_of(ok("get_chapters_meta")), (std::vector<std::int64_t>{live}));
    EXPECT_EQ(ids_of(ok("get_deleted_chapters")), (std::vector<std::int64_t>{trashed}));
    // The stored 2 is reported as the boolean true, so the record's flag is looser than the trash
    // list, which leaves this row out.
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", odd))["deleted"], true);
}

// Reading by id applies none of the lists' filters: a live chapter, a version, a trashed chapter
// and another book's chapter are all returned.
TEST_F(Chapters, GetChapterReadsAnyRowAndNullForNone) {
    std::int64_t live = add_chapter("live");
    std::int64_t version =
        ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", live))["version_id"].get<std::int64_t>();
    std::int64_t trashed = add_chapter("trashed");
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", trashed));
    // Creating a book gives it a chapter of its own, whose id is looked up in the next statement.
    // It does not switch the active book: the list further down still shows the first book's
    // chapter.
    std::int64_t other_book = ok("create_book", R"({"title": "Second"})").get<std::int64_t>();
    std::int64_t foreign = std::stoll(value(fmt::format("SELECT id FROM chapters WHERE book_id = {}", other_book)));

    for (std::int64_t id : {live, version, trashed, foreign})
        EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", id))["id"], id);
    EXPECT_TRUE(ok("get_chapter", R"({"id": 424242})").is_null());
    // Versions and other books' chapters are not part of this manuscript.
    EXPECT_EQ(ids_of(ok("get_chapters")), (std::vector<std::int64_t>{live}));

    ok("set_active_book", fmt::format(R"({{"bookId": {}}})", other_book));
    EXPECT_EQ(ids_of(ok("get_chapters")), (std::vector<std::int64_t>{foreign}));
}

TEST_F(Chapters, BranchMarkAndVersionCountAreDerivedPerRow) {
    std::int64_t a = add_chapter("a");
    std::int64_t b = add_chapter("b");
    // The branch mark comes from a project setting keyed by the chapter's id. Here the setting
    // exists with an empty value, which must read as no branch; the second chapter's non-empty
    // value must read as one.
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": ""}})", a));
    ok("set_project_setting", fmt::format(R"({{"key": "branch:{}", "value": "{{\"name\":\"x\"}}"}})", b));
    std::int64_t v1 =
        ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", a))["version_id"].get<std::int64_t>();
    ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", a));
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", v1));  // a trashed version is not counted

    // The list comes in position order, so index 0 is the chapter with two versions, one of them
    // trashed, giving a count of 1. The size check is fatal because the indexing below relies on
    // two entries.
    JsonIn list = ok("get_chapters_meta");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["has_branch"], false);
    EXPECT_EQ(list[0]["version_count"], 1);
    EXPECT_EQ(list[1]["has_branch"], true);
    EXPECT_EQ(list[1]["version_count"], 0);
}

TEST_F(Chapters, TrashAndRestoreKeepThePositionAndListNewestFirst) {
    std::int64_t a = add_chapter("a");
    std::int64_t b = add_chapter("b");
    std::int64_t c = add_chapter("c");
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", b));
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", a));
    // Stamps hold whole seconds, so two deletes in a row could tie. Setting the dates by hand,
    // after both deletes, makes the newest-first order certain: 2021 before 2020.
    exec(fmt::format("UPDATE chapters SET updated_at = '2020-01-01 00:00:00' WHERE id = {}", b));
    exec(fmt::format("UPDATE chapters SET updated_at = '2021-01-01 00:00:00' WHERE id = {}", a));
    EXPECT_EQ(ids_of(ok("get_deleted_chapters")), (std::vector<std::int64_t>{a, b}));
    // The restored chapter still has position 2, so it lands ahead of the one at 3 without any
    // renumbering. Restoring also renews its update stamp, which the last check detects by the
    // 2020 date being gone.
    ok("restore_chapter", fmt::format(R"({{"id": {}}})", b));
    EXPECT_EQ(ids_of(ok("get_chapters_meta")), (std::vector<std::int64_t>{b, c}));
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", b))["sort_order"], 2);
    EXPECT_NE(value(fmt::format("SELECT updated_at FROM chapters WHERE id = {}", b)), "2020-01-01 00:00:00");
}

TEST_F(Chapters, ReorderWritesPositionsOnlyAndLeavesOthersAlone) {
    std::int64_t a = add_chapter("a");
    std::int64_t b = add_chapter("b");
    std::int64_t c = add_chapter("c");
    std::int64_t t = add_chapter("t");
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", t));  // sort_order 4 stays
    // One old date on each row turns the later DISTINCT query into a test that reordering stamps
    // nothing: a single touched row would add a second value.
    exec("UPDATE chapters SET updated_at = '2020-01-01 00:00:00'");
    // Positions are list indexes from 0: the third chapter gets 0, the first 1 and the second 2.
    // The id 777 names no row and is passed over without an error, and the trashed chapter, not
    // listed, keeps its 4.
    ok("reorder_chapters", fmt::format(R"({{"ids": [{}, {}, {}, 777]}})", c, a, b));
    EXPECT_EQ(column("SELECT id || ':' || sort_order FROM chapters ORDER BY id"),
              (std::vector<std::string>{fmt::format("{}:1", a), fmt::format("{}:2", b), fmt::format("{}:0", c),
                                        fmt::format("{}:4", t)}));
    EXPECT_EQ(column("SELECT DISTINCT updated_at FROM chapters"), std::vector<std::string>{"2020-01-01 00:00:00"});
    EXPECT_EQ(ids_of(ok("get_chapters_meta")), (std::vector<std::int64_t>{c, a, b}));
    // An empty list is accepted and changes no position.
    ok("reorder_chapters", R"({"ids": []})");
    // Restored after the reorder, it lands wherever its old number puts it;
    // a new chapter goes after the highest number, the trashed one's included.
    std::int64_t d = add_chapter("d");
    // The live chapters now end at 2, but the trashed one still holds 4, so the new position is 5.
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", d))["sort_order"], 5);
}

TEST_F(Chapters, DescribingWritesStoreExactlyWhatWasSent) {
    std::int64_t id = add_chapter("a");
    // Backdated so that the outline write must visibly change the stamp, even if it runs within
    // the same second as the insert.
    exec("UPDATE chapters SET updated_at = '2020-01-01 00:00:00'");
    ok("update_chapter_outline",
       fmt::format(R"({{"id": {}, "status": "Draft", "synopsis": " s ", "wordCountTarget": 2500}})", id));
    JsonIn c = ok("get_chapter", fmt::format(R"({{"id": {}}})", id));
    EXPECT_EQ(c["status"], "Draft");
    EXPECT_EQ(c["synopsis"], " s ");
    EXPECT_EQ(c["word_count_target"], 2500);
    EXPECT_NE(c["updated_at"], "2020-01-01 00:00:00");

    // A null (or absent) target clears it; an empty status is stored empty.
    ok("update_chapter_outline", fmt::format(R"({{"id": {}, "status": "", "synopsis": ""}})", id));
    c = ok("get_chapter", fmt::format(R"({{"id": {}}})", id));
    EXPECT_TRUE(c["word_count_target"].is_null());
    EXPECT_EQ(c["status"], "");

    // This test adds no image with id 12; the id is expected back exactly as it was sent.
    ok("update_chapter_metadata",
       fmt::format(R"({{"id": {}, "title": "T", "subtitle": "S", "chapterImageId": 12, "excludeFromNumbering": true, "useTitleAsNumber": true}})",
                   id));
    c = ok("get_chapter", fmt::format(R"({{"id": {}}})", id));
    EXPECT_EQ(c["title"], "T");
    EXPECT_EQ(c["subtitle"], "S");
    EXPECT_EQ(c["chapter_image_id"], 12);
    EXPECT_EQ(c["exclude_from_numbering"], true);
    EXPECT_EQ(c["use_title_as_number"], true);
    // Joining the raw columns shows how the flags are stored: two integers 1 give "11", where text
    // such as "true" would not.
    EXPECT_EQ(value(fmt::format("SELECT exclude_from_numbering || use_title_as_number FROM chapters WHERE id = {}", id)),
              "11");
    ok("update_chapter_metadata",
       fmt::format(R"({{"id": {}, "title": "T", "subtitle": "", "chapterImageId": null, "excludeFromNumbering": false, "useTitleAsNumber": false}})",
                   id));
    c = ok("get_chapter", fmt::format(R"({{"id": {}}})", id));
    EXPECT_TRUE(c["chapter_image_id"].is_null());
    EXPECT_EQ(c["exclude_from_numbering"], false);

    ok("rename_chapter", fmt::format(R"({{"id": {}, "title": "  R  "}})", id));
    EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", id))["title"], "  R  ");
}

// A live chapter, a comment and a planning note exist beforehand, so a write that ignored its id
// would have rows to damage and the dumps would differ.
TEST_F(Chapters, WritesToIdsThatNameNoRowSucceedAndChangeNothing) {
    std::int64_t id = add_chapter("a");
    ok("add_comment", fmt::format(R"({{"chapterId": {}, "noteText": "c"}})", id));
    ok("add_chapter_planning_note", fmt::format(R"({{"chapterId": {}, "title": "", "description": "d"}})", id));
    ok("set_backup_interval", R"({"minutes": 0})");  // a save must not start a backup here
    // Taken after the interval setting is written, since that write changes the project too.
    // Moving it up would make the final comparison fail.
    const std::string before = dump_project();
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"rename_chapter", R"({"id": 999, "title": "x"})"},
        {"update_chapter_content", R"({"id": 999, "content": [0, 0]})"},
        {"update_chapter_outline", R"({"id": 999, "status": "x", "synopsis": "x", "wordCountTarget": 1})"},
        {"update_chapter_metadata",
         R"({"id": 999, "title": "x", "subtitle": "x", "chapterImageId": 1, "excludeFromNumbering": true, "useTitleAsNumber": true})"},
        {"delete_chapter", R"({"id": 999})"},
        {"restore_chapter", R"({"id": 999})"},
        {"reorder_chapters", R"({"ids": [999, 998]})"},
        {"rename_chapter_version", R"({"versionId": 999, "label": "x"})"},
        {"update_comment", R"({"id": 999, "noteText": "x"})"},
        {"delete_comment", R"({"id": 999})"},
        {"update_chapter_planning_note", R"({"id": 999, "title": "x", "description": "x"})"},
        {"update_chapter_planning_note_status", R"({"id": 999, "status": "x"})"},
        {"delete_chapter_planning_note", R"({"id": 999})"},
        {"reorder_chapter_planning_notes", R"({"ids": [999]})"},
        {"move_chapter_planning_note", fmt::format(R"({{"id": 999, "newChapterId": {}}})", id)},
    };
    // Success here means a null reply, the same for each command in the table. The check is not
    // fatal, so each one gets its turn before the dumps are compared.
    for (const auto& [name, args] : writes) EXPECT_TRUE(app_.ok(name, args).is_null()) << name;
    EXPECT_EQ(dump_project(), before);
    // Confirms that none of the writes created the row they failed to find.
    EXPECT_TRUE(ok("get_chapter", R"({"id": 999})").is_null());
}

TEST_F(Chapters, AnUnreadableRowFailsTheWholeListNeverPartOfIt) {
    std::int64_t good = add_chapter("good");
    std::int64_t bad = add_chapter("bad");
    struct Case {
        const char* what;
        std::string sql;
    };
    // Each statement spoils one column of the second chapter. The bytes 66 ff are the letter f and
    // a byte that can't occur in UTF-8, and the cast keeps them typed as text. The word 'x' stays
    // text in an integer column because SQLite can't convert it to a number.
    const std::vector<Case> cases = {
        {"title not UTF-8", fmt::format("UPDATE chapters SET title = CAST(x'66ff' AS TEXT) WHERE id = {}", bad)},
        {"content stored as text", fmt::format("UPDATE chapters SET content = 'abc' WHERE id = {}", bad)},
        {"order stored as text", fmt::format("UPDATE chapters SET sort_order = 'x' WHERE id = {}", bad)},
        {"timestamp NULL", fmt::format("UPDATE chapters SET created_at = NULL WHERE id = {}", bad)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Repairs the row before each case, so a failure comes from that case's column and not
        // from one spoiled earlier. The fatal size check below proves the repair worked.
        exec(fmt::format("UPDATE chapters SET title = 'bad', content = x'', sort_order = 2, "
                         "created_at = CURRENT_TIMESTAMP WHERE id = {}",
                         bad));
        ASSERT_EQ(ok("get_chapters").size(), 2u);
        exec(c.sql);
        // The wording of the error is left open; what counts is that the list fails as a whole and
        // does not come back with one chapter.
        EXPECT_FALSE(fail("get_chapters").empty());
        EXPECT_FALSE(fail("get_chapter", fmt::format(R"({{"id": {}}})", bad)).empty());
        // The damage stays with its row: the other chapter can still be read by id while the list
        // is failing.
        EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id": {}}})", good))["id"], good);
    }
}

}  // namespace
}  // namespace qwl::testing::chapters
