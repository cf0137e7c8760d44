// The typesetting store through the real commands, where a command script
// cannot reach: pasting settings onto a profile (the whole table of value
// kinds and refusals), and writes that fail half way, forced by a temporary
// trigger that raises on the n-th write, which must leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/format_pages.h"
#include "db/project_fixture.h"

namespace qwl {
namespace {

using testing::ProjectTest;

// Checks the typesetting store by running commands and comparing the database, read as quoted
// text, before and after. `row` and `value` read through SQLite's `quote()`, so a changed storage
// type shows up as well as a changed value. `paste` hands back the raw reply, since half the table
// of cases expects a refusal. `fail_on_write` arms temporary triggers that break a chosen write,
// and `stop_failing` must then be called with the same tables before they are armed again or the
// command is expected to succeed.
class FormatStoreTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        app().ok("set_backup_interval", R"({"minutes":0})");
    }

    // Every column of a profile row, quoted as SQLite shows values, in table
    // order: two equal texts mean an unchanged row.
    std::string row(std::int64_t id) {
        // The column list is read from the live table on each call, so columns that a test adds
        // with ALTER TABLE are compared too. Wrapping each one in `quote()` also matters for
        // nulls: a bare NULL would turn the whole `||` chain into NULL, while `quote()` gives the
        // text NULL.
        auto cols = strings("SELECT name FROM pragma_table_info('format_profiles') ORDER BY cid");
        std::string expr;
        // For columns id and name this builds `quote("id") || '|' || quote("name")`. The double
        // quotes let a column name contain a space.
        for (const auto& c : cols) expr += (expr.empty() ? "" : " || '|' || ") + fmt::format("quote(\"{}\")", c);
        auto v = strings(fmt::format("SELECT {} FROM format_profiles WHERE id = {}", expr, id));
        return v.empty() ? "<none>" : v.front();
    }
    // The quoted form keeps the storage type visible: the text 12 reads as '12' with its quotes,
    // the real 3 as 3.0 and the integer 9 as 9. Expected values have to be written in that form.
    std::string value(const std::string& column, std::int64_t id) {
        auto v = strings(fmt::format("SELECT quote(\"{}\") FROM format_profiles WHERE id = {}", column, id));
        return v.empty() ? "<none>" : v.front();
    }

    // `settings` is spliced in as raw JSON, so it must itself be valid JSON text. The doubled
    // braces are fmt's escape for literal ones.
    Reply paste(std::int64_t target, const std::string& settings) {
        return app().call("paste_format_profile_settings",
                          fmt::format(R"({{"targetId":{},"settings":{}}})", target, settings));
    }

    // The next `n`-th INSERT or UPDATE (counted over the given tables, from 1)
    // fails with "forced failure". A write that is rolled back gives its count
    // back, so the same call fails the same way again.
    void fail_on_write(int n, const std::vector<std::string>& tables) {
        // The table holds a single row that all armed triggers share. It is emptied and refilled
        // here, so the helper can be called again with another `n`.
        exec(fmt::format("CREATE TEMP TABLE IF NOT EXISTS forced_writes (remaining INTEGER);"
                         "DELETE FROM forced_writes; INSERT INTO forced_writes VALUES ({});",
                         n));
        for (const auto& table : tables) {
            for (const char* op : {"INSERT", "UPDATE"}) {
                // With n = 2 the first write lowers the counter to 1, and the second lowers it to
                // 0 and raises. SQLite fires triggers once per row, so a statement touching three
                // rows counts as three writes. Temporary triggers fire only for the connection
                // that created them, so this works only while `exec` and the commands share one.
                exec(fmt::format("CREATE TEMP TRIGGER forced_{0}_{1} BEFORE {1} ON main.{0} BEGIN "
                                 "UPDATE forced_writes SET remaining = remaining - 1; "
                                 "SELECT RAISE(ABORT, 'forced failure') "
                                 "WHERE (SELECT remaining FROM forced_writes) = 0; END;",
                                 table, op));
            }
        }
    }
    void stop_failing(const std::vector<std::string>& tables) {
        // There is no IF EXISTS here and no IF NOT EXISTS when creating, so the list must match
        // what was armed, and arming a table twice without this step fails.
        for (const auto& table : tables)
            for (const char* op : {"INSERT", "UPDATE"}) exec(fmt::format("DROP TRIGGER forced_{}_{}", table, op));
    }
};

// ---- pasting settings -------------------------------------------------------------------------------

TEST_F(FormatStoreTest, PastingWritesExactlyTheNamedWritableColumnsOrNothing) {
    app().ok("seed_format_profiles");
    // Profile 1 becomes the source: every writable column differs from profile 3.
    exec("UPDATE format_profiles SET margin_top_in = 1.1, margin_bottom_in = 1.2, margin_outside_in = 0.3, "
         "margin_inside_in = 1.4, font_body = 'Liberation Sans', font_size_pt = 12.5, line_spacing = 1.25, "
         "chapter_headings_json = '{\"a\":1}', paragraph_json = '{\"b\":2}', headings_json = '{\"c\":3}', "
         "breaks_json = '{\"d\":4}', print_layout_json = '{\"e\":5}', typography_json = '{\"f\":6}', "
         "header_footer_json = '{\"g\":7}', trim_json = '{\"h\":8}' WHERE id = 1");
    // Taken after the update above, so the pasted record carries the altered values along with the
    // source's own identity fields, which must not reach the target.
    const std::string source_record = app().ok("get_format_profile", R"({"id":1})").dump();

    // For an accepted case an empty `changed` means that the whole row must stay as it was, while
    // a filled one checks just the columns it lists. For a refused case `changed` is not read,
    // because the whole row is compared anyway.
    struct Case {
        const char* what;
        std::string settings;
        const char* error;  // nullptr: accepted
        std::vector<std::pair<const char*, const char*>> changed;  // column -> quoted value after
    };
    // Several refused cases put a valid `font_body` beside the bad value, so that a partly applied
    // paste would show in the row comparison. Conversion comes before the range check: true for
    // `font_size_pt` becomes 1 and is refused as 1 pt, not as a wrong type.
    const std::vector<Case> cases = {
        {"an empty object", "{}", nullptr, {}},
        {"protected keys only",
         R"({"id":9,"name":"X","book_id":2,"sort_order":7,"created_at":"x","target_type":"print",)"
         R"("trim_width_in":1,"trim_height_in":2})",
         nullptr,
         {}},
        {"keys that differ in case or name no column", R"({"Font_body":"X","FONT_SIZE_PT":3,"nothing":1})", nullptr, {}},
        {"another profile's whole record",
         source_record,
         nullptr,
         {{"margin_top_in", "1.1"},
          {"margin_bottom_in", "1.2"},
          {"margin_outside_in", "0.3"},
          {"margin_inside_in", "1.4"},
          {"font_body", "'Liberation Sans'"},
          {"font_size_pt", "12.5"},
          {"line_spacing", "1.25"},
          {"chapter_headings_json", "'{\"a\":1}'"},
          {"paragraph_json", "'{\"b\":2}'"},
          {"headings_json", "'{\"c\":3}'"},
          {"breaks_json", "'{\"d\":4}'"},
          {"print_layout_json", "'{\"e\":5}'"},
          {"typography_json", "'{\"f\":6}'"},
          {"header_footer_json", "'{\"g\":7}'"},
          {"trim_json", "'{\"h\":8}'"}}},
        {"a document given as an object is stored as compact JSON",
         R"({"paragraph_json":{"indent": 0.3, "drop": [true, null]}})",
         nullptr,
         {{"paragraph_json", "'{\"drop\":[true,null],\"indent\":0.3}'"}}},
        {"true stores 1, false 0", R"({"margin_top_in":true,"margin_bottom_in":false})", nullptr,
         {{"margin_top_in", "1.0"}, {"margin_bottom_in", "0.0"}}},
        {"a value the typesetting cannot use refuses the whole paste",
         R"({"font_body":"Kept?","font_size_pt":true})", "Font size must be from 4 to 72 pt, not 1 pt.", {}},
        {"so does a document's", R"({"font_body":"Kept?","typography_json":{"size_pt":1e9}})",
         "Font size must be from 4 to 72 pt, not 1e+09 pt.", {}},
        {"numeric text becomes a number", R"({"margin_top_in":" 2.5 ","margin_inside_in":"3"})", nullptr,
         {{"margin_top_in", "2.5"}, {"margin_inside_in", "3.0"}}},
        {"an integer beyond 64 bits is the nearest double, and judged as such",
         R"({"line_spacing":18446744073709551615})",
         "Line spacing must be from 0.8 to 4 times the font size, not 1.845e+19.", {}},
        {"a text column keeps a number as text", R"({"font_body":12})", nullptr, {{"font_body", "'12'"}}},
        {"null for a NOT NULL column", R"({"font_body":"Kept?","margin_top_in":null})",
         "NOT NULL constraint failed: format_profiles.margin_top_in", {}},
        {"text that is no number in a real column", R"({"font_body":"Kept?","margin_bottom_in":"abc"})",
         "Cannot paste settings: margin_bottom_in must be a number", {}},
        {"an empty text in a real column", R"({"line_spacing":""})",
         "Cannot paste settings: line_spacing must be a number", {}},
        {"an array in a real column", R"({"font_size_pt":[12]})", "Cannot paste settings: font_size_pt must be a number",
         {}},
        {"an object in a real column", R"({"margin_outside_in":{"in":1}})",
         "Cannot paste settings: margin_outside_in must be a number", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the ebook's defaults.
        exec("UPDATE format_profiles SET margin_top_in = 0.875, margin_bottom_in = 0.875, margin_outside_in = 0.625, "
             "margin_inside_in = 0.875, font_body = 'Liberation Serif', font_size_pt = 11.0, line_spacing = 1.4, "
             "chapter_headings_json = '{}', paragraph_json = '{}', headings_json = '{}', breaks_json = '{}', "
             "print_layout_json = '{}', typography_json = '{}', header_footer_json = '{}', trim_json = '{}' "
             "WHERE id = 3");
        // Both snapshots are taken after the reset, so what one case stored cannot hide or fake a
        // change in the next.
        const std::string before = row(3);
        const std::string source_before = row(1);
        Reply r = paste(3, c.settings);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.text, c.error);
            EXPECT_EQ(row(3), before);
        } else {
            ASSERT_TRUE(r.ok()) << r.text;
            EXPECT_EQ(r.text, "null");
            for (const auto& [column, expected] : c.changed) EXPECT_EQ(value(column, 3), expected) << column;
            // Covers pastes that are accepted yet name no writable column: they succeed without
            // touching anything.
            if (c.changed.empty()) EXPECT_EQ(row(3), before);
        }
        // The ebook stays the ebook, the source is untouched, and the row reads.
        EXPECT_EQ(value("name", 3), "'Ebook'");
        EXPECT_EQ(value("target_type", 3), "'ebook'");
        // Positions count from 0, so the third seeded profile has 2. The protected-keys case sends
        // 7, which must be ignored.
        EXPECT_EQ(value("sort_order", 3), "2");
        EXPECT_EQ(row(1), source_before);
        EXPECT_TRUE(app().call("get_format_profiles").ok());
    }
}

// The columns are created while the test runs, so these pastes can pass only if the store learns
// names and types from the live table and not from a fixed list.
TEST_F(FormatStoreTest, ColumnsAddedLaterArePastableWithoutAChangeAndJudgedByTheirDeclaredType) {
    app().ok("seed_format_profiles");
    exec("ALTER TABLE format_profiles ADD COLUMN cover_json TEXT NOT NULL DEFAULT '{}'");
    exec("ALTER TABLE format_profiles ADD COLUMN bleed_pt INTEGER NOT NULL DEFAULT 0");
    exec("ALTER TABLE format_profiles ADD COLUMN \"odd name\" TEXT");
    exec("ALTER TABLE format_profiles ADD COLUMN spine_in REAL NOT NULL DEFAULT 0");
    Reply r = paste(2, R"({"cover_json":{"x":1},"bleed_pt":"9","odd name":"fine"})");
    ASSERT_TRUE(r.ok()) << r.text;
    // An integer beyond 64 bits binds as the nearest double.
    r = paste(2, R"({"spine_in":18446744073709551615})");
    ASSERT_TRUE(r.ok()) << r.text;
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly, so it rounds to 2^64.
    // The same number is refused for `line_spacing` by that column's range, but `spine_in` has no
    // such range.
    EXPECT_EQ(value("spine_in", 2), "1.84467440737095516156e+19");
    EXPECT_EQ(value("cover_json", 2), "'{\"x\":1}'");
    EXPECT_EQ(value("bleed_pt", 2), "9");
    EXPECT_EQ(value("odd name", 2), "'fine'");
    // `cover_json` is acceptable by itself; the bad `bleed_pt` must hold it back too, which the
    // next line confirms.
    EXPECT_EQ(paste(2, R"({"cover_json":"y","bleed_pt":"wide"})").text, "Cannot paste settings: bleed_pt must be a number");
    EXPECT_EQ(value("cover_json", 2), "'{\"x\":1}'");
}

// ---- writes that fail half way -------------------------------------------------------------------

TEST_F(FormatStoreTest, SeedingThatFailsAtAnyOfItsSixWritesLeavesNothingAndTheNextCallSeedsFully) {
    const std::vector<std::string> tables = {"format_profiles", "format_pages"};
    // Writes 1 to 3 are the profiles and 4 to 6 the pages, so this stops the seeding at every
    // step. Each round relies on the one before having left both tables empty; a leftover row
    // would show in the counts below.
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        fail_on_write(n, tables);
        EXPECT_EQ(app().fail("seed_format_profiles"), "forced failure");
        EXPECT_EQ(count("SELECT COUNT(*) FROM format_profiles"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM format_pages"), 0);
        stop_failing(tables);
    }
    app().ok("seed_format_profiles");
    EXPECT_EQ(strings("SELECT name FROM format_profiles ORDER BY sort_order"),
              (std::vector<std::string>{"6×9 Paperback", "5.5×8.5 Paperback", "Ebook"}));
    EXPECT_EQ(strings("SELECT page_role FROM format_pages ORDER BY sort_order"),
              (std::vector<std::string>{"title", "copyright", "toc"}));
}

TEST_F(FormatStoreTest, ABookWhoseDefaultsFailedIsSeededWholeLater) {
    const std::vector<std::string> tables = {"format_profiles", "format_pages"};
    fail_on_write(4, tables);  // the first front page
    EXPECT_EQ(app().fail("create_book", R"({"title":"Second"})"), "forced failure");
    stop_failing(tables);
    // The book row stays, as its command promises, but nothing of its defaults.
    EXPECT_EQ(count("SELECT COUNT(*) FROM books WHERE id = 2"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_profiles WHERE book_id = 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_pages WHERE book_id = 2"), 0);
    // Seeding applies to the active book, so book 2 has to be made active before its defaults can
    // be filled in.
    app().ok("set_active_book", R"({"bookId":2})");
    app().ok("seed_format_profiles");
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_profiles WHERE book_id = 2"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM format_pages WHERE book_id = 2"), 3);
}

TEST_F(FormatStoreTest, ADuplicateWhoseExclusionsCannotBeCopiedIsNotLeftBehind) {
    app().ok("seed_format_profiles");
    app().ok("add_page_exclusion", R"({"pageId":1,"profileId":2})");
    app().ok("add_page_exclusion", R"({"pageId":3,"profileId":2})");
    const std::string before = dump();
    // Only the exclusions table is armed, so the insert of the new profile is not counted. The
    // failure comes when the profile and its first exclusion are already written, and both must be
    // undone.
    fail_on_write(2, {"format_page_exclusions"});
    EXPECT_EQ(app().fail("duplicate_format_profile", R"({"sourceId":2,"newName":"Copy"})"), "forced failure");
    stop_failing({"format_page_exclusions"});
    EXPECT_EQ(dump(), before);
    // Without the failure the copy and both exclusions arrive together.
    auto id = app().ok("duplicate_format_profile", R"({"sourceId":2,"newName":"Copy"})").get<std::int64_t>();
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM format_page_exclusions WHERE profile_id = {}", id)), 2);
}

TEST_F(FormatStoreTest, ADuplicateOfNoProfileInsertsNothingEvenAfterAnotherInsert) {
    app().ok("seed_format_profiles");
    // The connection's last insert id now names a page: it must not come back.
    app().ok("add_format_page", R"({"pageRole":"free-form","title":"x","position":"back"})");
    const std::string before = dump();
    // An insert that selects no row leaves SQLite's last insert id as it was, so that id alone
    // cannot tell that source 42 does not exist.
    EXPECT_EQ(app().fail("duplicate_format_profile", R"({"sourceId":42,"newName":"Ghost"})"), "Profile not found");
    EXPECT_EQ(dump(), before);
}

TEST_F(FormatStoreTest, AReorderThatFailsMidwayChangesNoPosition) {
    app().ok("seed_format_profiles");
    const std::string before = dump();
    // The second row update fails, when one page has already been given its new position.
    fail_on_write(2, {"format_pages"});
    EXPECT_EQ(app().fail("reorder_format_pages", R"({"ids":[3,1,2]})"), "forced failure");
    stop_failing({"format_pages"});
    EXPECT_EQ(dump(), before);
    app().ok("reorder_format_pages", R"({"ids":[3,1,2]})");
    EXPECT_EQ(strings("SELECT id FROM format_pages ORDER BY sort_order"), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(FormatStoreTest, StoreWritesNestInsideACallersTransaction) {
    app().ok("seed_format_profiles");
    const std::string before = dump();
    // SQLite refuses a BEGIN inside an open transaction, so the reorder has to nest in the
    // caller's. It must also leave that transaction open, or the ROLLBACK could not undo the new
    // order.
    with_db([&](sql::Database& d) {
        ASSERT_TRUE(d.exec("BEGIN").ok());
        ASSERT_TRUE(db::reorder_format_page_rows(d, {2, 3, 1}).ok());
        ASSERT_TRUE(d.in_transaction());
        ASSERT_TRUE(d.exec("ROLLBACK").ok());
    });
    EXPECT_EQ(dump(), before);
}

// ---- the compile's queries ---------------------------------------------------------------------

TEST_F(FormatStoreTest, AProfilesExcludedPagesAreFoundWhateverTheirBook) {
    app().ok("seed_format_profiles");
    app().ok("create_book", R"({"title":"Second"})");  // profiles 4-6, pages 4-6
    // Page 5 belongs to the second book and profile 1 to the first. The lookup must go by profile
    // alone, and the row for profile 3 below must not leak into its result.
    app().ok("add_page_exclusion", R"({"pageId":5,"profileId":1})");
    app().ok("add_page_exclusion", R"({"pageId":2,"profileId":1})");
    app().ok("add_page_exclusion", R"({"pageId":2,"profileId":3})");
    with_db([&](sql::Database& d) {
        auto pages = db::list_profile_exclusions(d, 1);
        ASSERT_TRUE(pages.ok()) << pages.error();
        std::vector<std::int64_t> got = pages.value();
        // Sorted because the test makes no demand on the order in which the pages come back.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::int64_t>{2, 5}));
        // An unknown profile is not an error: the call succeeds with an empty list.
        auto none = db::list_profile_exclusions(d, 99);
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none.value().empty());
    });
}

}  // namespace
}  // namespace qwl
