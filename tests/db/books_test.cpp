// Books and the active book through the real commands: titles, new-book
// defaults, chapter counts, resolving a stale or odd active id, switching,
// reordering, and deleting a book with everything that belongs to it (all or
// nothing).
#include <gtest/gtest.h>

#include "db/project_fixture.h"

namespace qwl {
namespace {

using testing::ProjectTest;
using BooksTest = ProjectTest;

// The title goes through the JSON writer so that tabs, newlines and other control characters
// arrive escaped. Pasting the raw text between quotes would turn the " \t\n" case below into
// invalid JSON.
std::string title_args(const std::string& title) {
    Json a = Json::object();
    a["title"] = title;
    return a.dump();
}

// The fixture opens a project that already holds book 1, so each case can try the same title on
// both paths: create_book for a new row and rename_book on book 1.
TEST_F(BooksTest, TitlesAreTrimmedOfUnicodeWhiteSpaceAndBlankOnesRefusedEvenWithNothingOpen) {
    struct Case {
        const char* given;
        const char* stored;  // nullptr: refused
    };
    // White space here includes the no-break space, the ideographic space, the em space and the
    // line separator, not just ASCII blanks. Only the ends are cut: the two spaces inside "Inner
    // spaces stay" must survive.
    const Case cases[] = {
        {"  Second Book  ", "Second Book"},
        {"\u3000\t Third \u00a0\u2003", "Third"},
        {"Inner  spaces stay", "Inner  spaces stay"},
        {"", nullptr},
        {" \t\n", nullptr},
        {"\u3000\u00a0\u2028\u205f", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        if (!c.stored) {
            EXPECT_EQ(app().fail("create_book", title_args(c.given)), "Book title cannot be empty");
            // The doubled braces are how fmt writes literal ones. The title placeholder has no
            // quotes around it because dump() already supplies them.
            EXPECT_EQ(app().fail("rename_book", fmt::format(R"({{"bookId":1,"title":{}}})", Json(c.given).dump())),
                      "Book title cannot be empty");
            continue;
        }
        // The reply of create_book is the bare id of the new row, which is then used to read the
        // stored title straight from the table.
        auto id = app().ok("create_book", title_args(c.given)).get<std::int64_t>();
        EXPECT_EQ(strings(fmt::format("SELECT title FROM books WHERE id = {}", id)),
                  std::vector<std::string>{c.stored});
        app().ok("rename_book", fmt::format(R"({{"bookId":1,"title":{}}})", Json(c.given).dump()));
        EXPECT_EQ(strings("SELECT title FROM books WHERE id = 1"), std::vector<std::string>{c.stored});
    }
    // One book from the fixture plus the three accepted titles makes four, so the refused titles
    // left no row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 4);

    // The title is judged before the project is looked at.
    app().ok("close_project");
    EXPECT_EQ(app().fail("create_book", title_args("\u3000")), "Book title cannot be empty");
    EXPECT_EQ(app().fail("rename_book", R"({"bookId":1,"title":" "})"), "Book title cannot be empty");
    // A title that passes the check is what finally brings out the missing project, which proves
    // the order of the two checks.
    EXPECT_EQ(app().fail("create_book", title_args("Fine")), "No project open");
}

TEST_F(BooksTest, ANewBookComesLastWithItsFirstChapterAndTypesettingDefaults) {
    // The project's own first book starts without a chapter, while a book made by create_book gets
    // one. The counts 0 and 1 in this test depend on that difference.
    auto first = app().ok("list_books");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["title"], "Project");
    EXPECT_EQ(first[0]["chapter_count"], 0);

    // Moving book 1 to 7 tells "highest order plus one" from "number of books": the new book must
    // get 8, where a count would give 1.
    exec("UPDATE books SET sort_order = 7 WHERE id = 1");
    auto id = app().ok("create_book", title_args("Sequel")).get<std::int64_t>();
    EXPECT_EQ(id, 2);
    auto books = app().ok("list_books");
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[1]["id"], 2);
    EXPECT_EQ(books[1]["sort_order"], 8);
    EXPECT_EQ(books[1]["chapter_count"], 1);
    // Field order of the record is part of the reply.
    EXPECT_EQ(app().call("list_books").text.find(R"({"id":1,"title":"Project","sort_order":7,"chapter_count":0,"created_at":")"), 1u);

    // The new chapter's content is an empty blob and not NULL. In SQLite, joining NULL with ||
    // makes the whole string NULL, so a NULL content could not produce this text.
    EXPECT_EQ(strings("SELECT title || ':' || sort_order || ':' || length(content) || ':' || typeof(content) FROM "
                      "chapters WHERE book_id = 2"),
              std::vector<std::string>{"Chapter 1:1:0:blob"});
    // The profiles are read by id while sort_order is part of the text, so this fixes both the
    // order of insertion and the positions 0, 1 and 2.
    EXPECT_EQ(strings("SELECT name || ':' || target_type || ':' || trim_width_in || ':' || trim_height_in || ':' || "
                      "sort_order || ':' || margin_top_in FROM format_profiles WHERE book_id = 2 ORDER BY id"),
              (std::vector<std::string>{"6×9 Paperback:print:6.0:9.0:0:0.875",
                                        "5.5×8.5 Paperback:print:5.5:8.5:1:0.875", "Ebook:ebook:6.0:9.0:2:0.875"}));
    EXPECT_EQ(strings("SELECT page_role || ':' || title || ':' || position || ':' || sort_order || ':' || include_in "
                      "FROM format_pages WHERE book_id = 2 ORDER BY id"),
              (std::vector<std::string>{"title:Title Page:front:0:both", "copyright:Copyright:front:1:both",
                                        "toc:Table of Contents:front:2:both"}));
    // Creating does not switch books.
    EXPECT_EQ(app().ok("get_active_book")["id"], 1);
    EXPECT_EQ(setting("active_book_id"), "1");
}

TEST_F(BooksTest, ChapterCountsLeaveOutTrashedChaptersAndVersions) {
    // Of the book's four rows, 2 is trashed and 3 is a version of chapter 1, which leaves 1 and 4.
    // Row 5 belongs to another book id and must not leak into the count. Fixed ids are possible
    // because book 1 starts without chapters.
    exec("INSERT INTO chapters (id, title, sort_order, book_id, deleted, version_of) VALUES "
         "(1, 'a', 1, 1, 0, NULL), (2, 'b', 2, 1, 1, NULL), (3, 'a v', 1, 1, 0, 1), (4, 'c', 3, 1, 0, NULL), "
         "(5, 'other book', 1, 99, 0, NULL)");
    // Both commands report the count, and they have to agree on which chapters are left out.
    EXPECT_EQ(app().ok("get_active_book")["chapter_count"], 2);
    EXPECT_EQ(app().ok("list_books")[0]["chapter_count"], 2);
}

TEST_F(BooksTest, AStaleOrOddActiveIdFallsBackToTheFirstBookWithoutBeingRewritten) {
    app().ok("create_book", title_args("B2"));  // id 2
    app().ok("create_book", title_args("B3"));  // id 3
    // Book 1 has the lowest id but the highest order, and books 2 and 3 tie at 0. Falling back to
    // 2 therefore shows that order decides first and id only breaks the tie.
    exec("UPDATE books SET sort_order = CASE id WHEN 1 THEN 5 WHEN 2 THEN 0 ELSE 0 END");  // first: 2 (tie by id)
    struct Case {
        const char* stored;
        std::int64_t active;
    };
    // An id may have white space around it and a single plus sign. The value 9223372036854775808
    // is one more than a signed 64-bit integer can hold and must fall back instead of wrapping.
    // "99" is a well-formed number but names no book, and "1" shows that a valid id wins over the
    // first book in order.
    const Case cases[] = {
        {"3", 3},   {" 3 ", 3},   {"+3", 3},    {"\u30003\t", 3},   {"1", 1},
        {"3x", 2},  {"", 2},      {"-", 2},     {"+", 2},           {"99", 2},
        {"abc", 2}, {"++3", 2},   {"3 3", 2},   {"9223372036854775808", 2}, {"-1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored [") + c.stored + "]");
        // The value is written with SQL because set_active_book takes a number and refuses ids
        // without a book, so it could not store most of these texts.
        with_db([&](sql::Database& d) {
            ASSERT_TRUE(d.execute("INSERT OR REPLACE INTO project_settings (key, value) VALUES ('active_book_id', ?1)",
                                  c.stored).ok());
        });
        EXPECT_EQ(app().ok("get_active_book")["id"], c.active);
        // Reading must not repair the setting: "3x" resolves to book 2 but is still stored as
        // "3x".
        EXPECT_EQ(setting("active_book_id"), c.stored);
    }
    // With no row at all the fallback is the same, and the read does not create the key.
    exec("DELETE FROM project_settings WHERE key = 'active_book_id'");
    EXPECT_EQ(app().ok("get_active_book")["id"], 2);
    EXPECT_FALSE(setting("active_book_id"));
}

TEST_F(BooksTest, SwitchingToAMissingBookFailsAndChangesNothing) {
    app().ok("create_book", title_args("B2"));
    app().ok("set_active_book", R"({"bookId":2})");
    EXPECT_EQ(setting("active_book_id"), "2");
    // The book is looked up before the setting is written, so the earlier choice of book 2
    // survives both refusals.
    EXPECT_EQ(app().fail("set_active_book", R"({"bookId":99})"), "No book with id 99");
    EXPECT_EQ(app().fail("set_active_book", R"({"bookId":-5})"), "No book with id -5");
    EXPECT_EQ(setting("active_book_id"), "2");
    EXPECT_EQ(app().ok("get_active_book")["title"], "B2");
}

TEST_F(BooksTest, ReorderRenumbersTheGivenIdsFromZeroAndLeavesTheRest) {
    app().ok("create_book", title_args("B2"));
    app().ok("create_book", title_args("B3"));
    app().ok("create_book", title_args("B4"));  // orders 0,1,2,3
    // A book's position is its index in the list: 4 gets 0 and 2 gets 1. Books 1 and 3 are not
    // named and keep 0 and 2, so two books may share a position afterwards.
    app().ok("reorder_books", R"({"ids":[4,2]})");
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM books ORDER BY id"),
              (std::vector<std::string>{"1:0", "2:1", "3:2", "4:0"}));
    // Ties list by id.
    std::vector<std::int64_t> order;
    for (const auto& b : app().ok("list_books")) order.push_back(b["id"].get<std::int64_t>());
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 4, 2, 3}));

    // Walking the list, book 3 gets 0, book 1 gets 1, book 3 is overwritten with 2, and 77 uses up
    // position 3 without matching a row. Books 2 and 4 keep what the previous call gave them.
    app().ok("reorder_books", R"({"ids":[3,1,3,77]})");  // a repeated id ends at its later position
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM books ORDER BY id"),
              (std::vector<std::string>{"1:1", "2:1", "3:2", "4:0"}));
    // An empty reorder and a rename or delete of an unknown id succeed without writing, unlike
    // set_active_book, which reports the missing book.
    std::string before = dump();
    app().ok("reorder_books", R"({"ids":[]})");
    app().ok("rename_book", R"({"bookId":77,"title":"Nobody"})");
    app().ok("delete_book", R"({"bookId":77})");
    EXPECT_EQ(dump(), before);
}

TEST_F(BooksTest, AReorderThatFailsHalfWayChangesNoPosition) {
    app().ok("create_book", title_args("B2"));
    app().ok("create_book", title_args("B3"));  // orders 0,1,2
    // The trigger rejects only book 1, which is second in the list. By then book 3 has already
    // gone from 2 to 0, so the final "3:2" holds only if that first update is rolled back too. The
    // trigger's own message comes back as the command's error.
    exec("CREATE TRIGGER stop BEFORE UPDATE ON books WHEN new.id = 1 BEGIN SELECT RAISE(ABORT, 'stopped'); END");
    EXPECT_EQ(app().fail("reorder_books", R"({"ids":[3,1,2]})"), "stopped");
    EXPECT_EQ(strings("SELECT id || ':' || sort_order FROM books ORDER BY id"),
              (std::vector<std::string>{"1:0", "2:1", "3:2"}));
}

TEST_F(BooksTest, TheLastBookCannotBeDeleted) {
    std::string before = dump();
    EXPECT_EQ(app().fail("delete_book", R"({"bookId":1})"), "Cannot delete the last book in a project");
    EXPECT_EQ(dump(), before);
    // The rule is about how many books remain and not about a particular id: book 1 can go once a
    // second exists, and then book 2 becomes the protected one.
    app().ok("create_book", title_args("B2"));
    app().ok("delete_book", R"({"bookId":1})");
    EXPECT_EQ(app().fail("delete_book", R"({"bookId":2})"), "Cannot delete the last book in a project");
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);
}

// Two books with one of everything each; deleting one leaves the other's rows
// and every shared row alone.
class DeleteBookTest : public ProjectTest {
protected:
    // The base SetUp has to run first, since the commands below need its open project.
    void SetUp() override {
        ProjectTest::SetUp();
        app().ok("create_book", title_args("Second"));  // book 2: chapter 1, profiles 1-3, pages 1-3
        // Books up to 10 are needed so that an id beginning with the digit 1 exists next to book
        // 1. A key match that is too loose, such as one on "book:1", would then also hit book 10.
        for (int i = 3; i <= 10; ++i) app().ok("create_book", title_args(fmt::format("B{}", i)));
        // Ids from 100 up belong to book 1 and stay clear of the low ids create_book handed to
        // book 2. Tables that hang on a chapter get a row for book 1 and one for chapter 1, which
        // is book 2's. Chapter 101 is a version and 102 is trashed, since both must go with the
        // book. The exclusions cross the books on purpose: (600, 1) has book 1's page, (1, 500)
        // has its profile, and (1, 2) touches neither.
        exec(R"SQL(
            INSERT INTO entities (id, name, entity_type) VALUES (1, 'Ada', 'character');
            INSERT INTO chapters (id, title, sort_order, book_id, version_of) VALUES
                (100, 'one', 1, 1, NULL), (101, 'one v2', 1, 1, 100), (102, 'binned', 2, 1, NULL);
            UPDATE chapters SET deleted = 1 WHERE id = 102;
            INSERT INTO comments (chapter_id) VALUES (100), (101), (1);
            INSERT INTO state_markers (id, entity_id, chapter_id) VALUES (1, 1, 100), (2, 1, 1);
            INSERT INTO state_marker_values (marker_id) VALUES (1), (2);
            INSERT INTO time_section_order (chapter_id, section_index) VALUES (100, 0), (1, 0);
            INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES (1, 102, x'', x''), (1, 1, x'', x'');
            INSERT INTO chapter_planning_notes (chapter_id) VALUES (100), (1);
            INSERT INTO format_profiles (id, name, book_id) VALUES (500, 'mine', 1);
            INSERT INTO format_pages (id, title, book_id) VALUES (600, 'mine', 1);
            INSERT INTO format_page_exclusions (page_id, profile_id) VALUES (600, 1), (1, 500), (1, 2);
            INSERT INTO project_settings (key, value) VALUES
                ('book:1:author_name', 'me'), ('book:1:cover_image_id', '4'),
                ('book:10:author_name', 'ten'), ('book:11:x', 'eleven'), ('book:2:author_name', 'two'),
                ('Book:1:case', 'a different key'), ('book:1', 'no colon'),
                ('editor_view_state:1', '{}'), ('editor_view_state:10', '{}'),
                ('format_active_profile:1', '500'), ('format_scroll_500', '12'), ('format_scroll_1', '3'),
                ('branch:100', ''), ('series_title', 'Saga');
            INSERT INTO writing_activity (chapter_id) VALUES (100);
            INSERT INTO kanban_columns (title) VALUES ('shared');
        )SQL");
    }
};

TEST_F(DeleteBookTest, DeletingABookTakesExactlyItsRowsAndKeys) {
    app().ok("delete_book", R"({"bookId":1})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM books WHERE id = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chapters WHERE book_id = 1"), 0);
    // Chapter 100 and its version 101 each had a comment, so versions have to be covered as well
    // as ordinary chapters.
    EXPECT_EQ(strings("SELECT chapter_id FROM comments"), std::vector<std::string>{"1"});
    EXPECT_EQ(strings("SELECT id FROM state_markers"), std::vector<std::string>{"2"});
    // These rows name no chapter or book and can only be found through their marker, so the link
    // must be followed before it is lost.
    EXPECT_EQ(strings("SELECT marker_id FROM state_marker_values"), std::vector<std::string>{"2"});
    EXPECT_EQ(strings("SELECT chapter_id FROM time_section_order"), std::vector<std::string>{"1"});
    // Book 1's note sat on trashed chapter 102, which shows that the trash is cleared along with
    // the rest.
    EXPECT_EQ(strings("SELECT chapter_id FROM entity_notes"), std::vector<std::string>{"1"});
    EXPECT_EQ(strings("SELECT chapter_id FROM chapter_planning_notes"), std::vector<std::string>{"1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_profiles WHERE id = 500 OR book_id = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_pages WHERE id = 600 OR book_id = 1"), 0);
    // An exclusion goes when either its page or its profile belonged to the deleted book, leaving
    // only 1-2.
    EXPECT_EQ(strings("SELECT page_id || '-' || profile_id FROM format_page_exclusions"),
              std::vector<std::string>{"1-2"});
    // Keys of book 1 go; book 10's, book 11's, differently cased and unrelated keys stay.
    EXPECT_EQ(strings("SELECT key FROM project_settings ORDER BY key"),
              (std::vector<std::string>{"Book:1:case", "active_book_id", "book:1", "book:10:author_name",
                                        "book:11:x", "book:2:author_name", "branch:100", "editor_view_state:10",
                                        "format_scroll_1", "series_title"}));
    // Book 1 was active: the first remaining book (lowest order) takes over.
    EXPECT_EQ(setting("active_book_id"), "2");
    // Shared rows stay.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entities"), 1);
    // This row names chapter 100, which no longer exists, and stays all the same.
    EXPECT_EQ(count("SELECT COUNT(*) FROM writing_activity"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM kanban_columns"), 1);
}

TEST_F(DeleteBookTest, DeletingABookThatIsNotActiveLeavesTheActiveBook) {
    app().ok("set_active_book", R"({"bookId":10})");
    app().ok("delete_book", R"({"bookId":1})");
    EXPECT_EQ(setting("active_book_id"), "10");
    EXPECT_EQ(setting("book:10:author_name"), "ten");
    // An unparsable stored id is not touched either.
    exec("UPDATE project_settings SET value = 'x2' WHERE key = 'active_book_id'");
    // With "x2" stored, book 2 is the one the fallback resolves to, as the first in order.
    // Deleting it still leaves the text alone, because only a stored id that parses to the deleted
    // book is replaced.
    app().ok("delete_book", R"({"bookId":2})");
    EXPECT_EQ(setting("active_book_id"), "x2");
}

TEST_F(DeleteBookTest, AFailureInsideTheDeleteLeavesEveryRow) {
    // Each trigger makes a different step fail; the whole delete rolls back.
    const char* triggers[] = {
        "CREATE TRIGGER boom BEFORE DELETE ON books BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
        "CREATE TRIGGER boom BEFORE DELETE ON format_pages BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
        "CREATE TRIGGER boom BEFORE DELETE ON project_settings WHEN old.key = 'format_scroll_500' "
        "BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
        "CREATE TRIGGER boom BEFORE UPDATE ON project_settings BEGIN SELECT RAISE(ABORT, 'forced failure'); END",
    };
    // The last trigger fires only because book 1 is active, so that its delete must update the
    // setting. Each earlier round therefore has to leave book 1 active and in place.
    for (const char* trigger : triggers) {
        SCOPED_TRACE(trigger);
        exec(trigger);
        // The dump is taken anew in each round because the probe setting written at the end of the
        // first round changes the project.
        std::string before = dump();
        EXPECT_EQ(app().fail("delete_book", R"({"bookId":1})"), "forced failure");
        EXPECT_EQ(dump(), before);
        // The trigger is dropped before the probe is written, since the fourth one would block an
        // update of the existing probe row.
        exec("DROP TRIGGER boom");
        // The connection is usable and outside any transaction afterwards.
        app().ok("set_project_setting", R"({"key":"probe","value":"1"})");
        with_db([](sql::Database& d) { EXPECT_FALSE(d.in_transaction()); });
    }
    // The same delete goes through once nothing blocks it, taking the ten books down to nine.
    app().ok("delete_book", R"({"bookId":1})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 9);
}

}  // namespace
}  // namespace qwl
