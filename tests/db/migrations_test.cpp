// Opening files of every age: a new file gets exactly the format; older shapes
// (built from the SQL scripts in fixtures/legacy) are brought up to it without
// losing rows; a second open changes nothing; rebuilds are all-or-nothing and
// leave a safety copy; databases of other programs are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/db_test_util.h"
#include "db/project.h"
#include "db/schema.h"
#include "support/test_app.h"
#include "util/clock.h"
#include "util/log.h"

namespace qwl::db {
namespace {

namespace fs = std::filesystem;
using testing::count;
using testing::strings;

// Builds project files in a temporary directory, opens them through open_project_file and reads
// the result back with SQL. The legacy tests create an old file from a script, let the open
// migrate it, then compare rows, settings and schema with literal expected values. Where a
// migration loses something, safety_copies finds the file kept beside the original and open_raw
// reads the state from before. Connections live in inner blocks wherever a test goes on to open or
// compare the same file, so that the first connection is closed by then.
sql::Database open_ok(const fs::path& p) {
    auto r = open_project_file(p.string());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return std::move(r).take();
}

// The safety copies written beside `file`.
std::vector<fs::path> safety_copies(const fs::path& file) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        std::string name = e.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The temporary file of an unfinished copy and its journal begin with the same
        // prefix and would be counted too, so a result of one also shows that none of those
        // remain.
        if (name.rfind(file.filename().string() + ".before-migration-", 0) == 0) out.push_back(e.path());
    }
    return out;
}

// Names the project after the fixture: v0_oldest.sql becomes v0_oldest.qwl. The name matters,
// because a book without a stored title takes the file stem, and the oldest-shape test expects
// exactly that title.
fs::path from_fixture(const testing::TempDir& dir, const std::string& name) {
    fs::path target = dir / (fs::path(name).stem().string() + ".qwl");
    testing::build_from_sql(target, testing::read_file(testing::legacy_fixture(name)));
    return target;
}

TEST(Schema, ANewFileGetsExactlyTheFormatOneBookAndTheWritingSettingsRow) {
    testing::TempDir dir;
    fs::path file = dir / "My Novel.qwl";
    {
        auto db = open_ok(file);
        // Column order is compared here because a new file is created in the format's own order.
        // Migrated files are checked without it, since SQLite puts an added column after the
        // existing ones.
        testing::expect_project_schema(db, /*same_order=*/true);
        // Joining with || gives NULL as soon as one part is NULL, so this one string also proves
        // that every column has a value. The brackets make the empty last_backup_at visible.
        EXPECT_EQ(strings(db, "SELECT id || ',' || daily_goal || ',' || session_gap_minutes || ',' || "
                              "backup_interval_minutes || ',[' || last_backup_at || ']' FROM writing_settings"),
                  std::vector<std::string>{"1,1000,30,60,[]"});
        EXPECT_EQ(strings(db, "SELECT id || ':' || title || ':' || sort_order FROM books"),
                  std::vector<std::string>{"1:My Novel:0"});
        EXPECT_EQ(strings(db, "SELECT value FROM project_settings WHERE key = 'active_book_id'"),
                  std::vector<std::string>{"1"});
        // The one-row table refuses a second row.
        auto second = db.exec("INSERT INTO writing_settings (id) VALUES (2)");
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "CHECK constraint failed: id = 1");
    }
    // Nothing destructive ran, so no safety copy was needed.
    EXPECT_TRUE(safety_copies(file).empty());
}

TEST(Schema, ReferencesCascadeExactlyAsTheFormatSays) {
    testing::TempDir dir;
    auto db = open_ok(dir / "refs.qwl");
    // The notes and markers name chapter 1 before it is inserted, and the photo names image 9,
    // which does not exist. The script can succeed only if those columns are plain numbers and not
    // enforced references, which the chapter deletion further down relies on as well.
    ASSERT_TRUE(db.exec(R"SQL(
        INSERT INTO entities (id, name, entity_type) VALUES (1, 'Ada', 'character'), (2, 'Quay', 'place');
        INSERT INTO aliases (entity_id, alias) VALUES (1, 'Countess');
        INSERT INTO entity_fields (entity_id, field_name) VALUES (1, 'Eyes');
        INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end) VALUES (1, 1, x'00', x'01');
        INSERT INTO entity_free_notes (entity_id, text) VALUES (1, 'x');
        INSERT INTO entity_photos (entity_id, image_id) VALUES (1, 9);
        INSERT INTO state_markers (id, entity_id, chapter_id) VALUES (1, 1, 1), (2, 2, 1);
        INSERT INTO state_marker_values (marker_id, fact_key) VALUES (1, 'a');
        INSERT INTO state_marker_values (marker_id, fact_key, ref_entity_id) VALUES (2, 'b', 1);
        INSERT INTO chapters (id, title, sort_order, book_id) VALUES (1, 'One', 1, 1);
        INSERT INTO chapter_planning_notes (chapter_id, title) VALUES (1, 'plan');
        INSERT INTO comments (chapter_id) VALUES (1);
        INSERT INTO time_section_order (chapter_id, section_index) VALUES (1, 0);
        INSERT INTO kanban_columns (id, title) VALUES (1, 'c');
        INSERT INTO kanban_cards (column_id) VALUES (1);
        INSERT INTO format_profiles (id, name) VALUES (1, 'p');
        INSERT INTO format_pages (id) VALUES (1), (2);
        INSERT INTO format_page_exclusions (page_id, profile_id) VALUES (1, 1), (2, 1);
        INSERT INTO image_blobs (data, mime, byte_size, hash) VALUES (x'00', 'image/png', 1, 'h');
    )SQL").ok());

    // Marker 1 belongs to entity 1 and goes with it, taking its value 'a' in a second cascade
    // step. Marker 2 belongs to entity 2 and stays; its value 'b' merely refers to entity 1, so
    // the row is kept and the reference becomes NULL.
    ASSERT_TRUE(db.exec("DELETE FROM entities WHERE id = 1").ok());
    for (const char* t : {"aliases", "entity_fields", "entity_notes", "entity_free_notes", "entity_photos"})
        EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
    EXPECT_EQ(strings(db, "SELECT id FROM state_markers"), std::vector<std::string>{"2"});
    EXPECT_EQ(strings(db, "SELECT fact_key || ':' || COALESCE(ref_entity_id, 'null') FROM state_marker_values"),
              std::vector<std::string>{"b:null"});

    // Of the tables that name a chapter, only the planning notes cascade. The comment, the section
    // order row and marker 2 must outlive the chapter, so adding a cascading reference to one of
    // them breaks these counts.
    ASSERT_TRUE(db.exec("DELETE FROM chapters WHERE id = 1").ok());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chapter_planning_notes"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM comments"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM time_section_order"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM state_markers"), 1);

    ASSERT_TRUE(db.exec("DELETE FROM kanban_columns").ok());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM kanban_cards"), 0);
    // Exclusions start as the pairs (1,1) and (2,1). Deleting page 1 removes the first pair, and
    // deleting the profile removes the other, so both sides of the link table are seen to cascade.
    ASSERT_TRUE(db.exec("DELETE FROM format_pages WHERE id = 1").ok());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM format_page_exclusions"), 1);
    ASSERT_TRUE(db.exec("DELETE FROM format_profiles").ok());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM format_page_exclusions"), 0);

    // The bytes differ from the stored image and only the hash is the same, so the refusal comes
    // from the hash alone.
    auto dup = db.exec("INSERT INTO image_blobs (data, mime, byte_size, hash) VALUES (x'01', 'image/png', 1, 'h')");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "UNIQUE constraint failed: image_blobs.hash");
}

// Every legacy shape ends with the full format (column order aside), and a
// second open changes nothing: sqldiff of a copy taken before it prints nothing.
TEST(Migrations, EveryLegacyShapeMigratesAndASecondOpenChangesNothing) {
    for (const char* fixture : {"v0_oldest.sql", "v1_before_books.sql", "v2_early_series.sql"}) {
        SCOPED_TRACE(fixture);
        testing::TempDir dir;
        fs::path file = from_fixture(dir, fixture);
        {
            auto db = open_ok(file);
            testing::expect_project_schema(db, /*same_order=*/false);
            EXPECT_GE(count(db, "SELECT COUNT(*) FROM books"), 1);
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chapters WHERE book_id IS NULL"), 0);
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM format_profiles WHERE book_id IS NULL"), 0);
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM format_pages WHERE book_id IS NULL"), 0);
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM chapters WHERE version_seq IS NULL"), 0);
            // These are the plain keys from the time when a file held a single book. After
            // migration a value may live on only under a key that carries a book id, so one plain
            // key left behind fails the count.
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM project_settings WHERE key IN ('subtitle', 'author_name', "
                                "'series_name', 'series_number', 'publisher', 'isbn', 'copyright_year', 'language', "
                                "'description', 'cover_image_id', 'book_title', 'editor_view_state', "
                                "'format_active_profile')"),
                      0);
            // Settings are stored as text, hence the cast. A count of 1 means that the active book
            // exists; a missing key or an id without a book would give 0.
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM books WHERE id = "
                                "(SELECT CAST(value AS INTEGER) FROM project_settings WHERE key = 'active_book_id')"),
                      1);
            // foreign_key_check returns a row for each broken reference, so an empty list is the
            // good result, while integrity_check reports success as the single row "ok".
            EXPECT_EQ(strings(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
            EXPECT_EQ(strings(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        }
        fs::path before = dir / "before-second-open.qwl";
        fs::copy_file(file, before);
        std::string dump_before = testing::dump_file(file);
        { auto db = open_ok(file); }
        EXPECT_EQ(testing::sqldiff(before, file), "");
        EXPECT_EQ(testing::dump_file(file), dump_before);
    }
}

TEST(Migrations, OldestShapeKeepsItsEntitiesAndNumbersThemByName) {
    testing::TempDir dir;
    fs::path file = from_fixture(dir, "v0_oldest.sql");
    fs::path log_file = dir / "migration.log";
    // The log goes to a file so that the rebuild can be counted later by its message. It stays
    // open across both opens below and is shut down before the text is read.
    ASSERT_TRUE(log::init(log::Config{log_file}).ok());
    {
        auto db = open_ok(file);
        // The CHECK is gone, so any type is accepted now; every row survived.
        std::string sql = strings(db, "SELECT sql FROM sqlite_master WHERE name = 'entities'").at(0);
        EXPECT_EQ(sql.find("CHECK"), std::string::npos) << sql;
        // sort_order is the number of entities whose name sorts strictly before, compared by
        // bytes. Anna gets 0, both rows named Mark get 1, Zed has three names before it and gets
        // 3, and lower-case anna comes after all capitals and gets 4. Equal names therefore share
        // a number, and the ids stay as they were.
        EXPECT_EQ(strings(db, "SELECT id || ':' || name || ':' || entity_type || ':' || sort_order || ':' || "
                              "description FROM entities ORDER BY id"),
                  (std::vector<std::string>{"1:Zed:character:3:the ferryman", "2:Anna:character:0:",
                                            "3:Mark:place:1:a village", "4:anna:thing:4:a boat",
                                            "5:Mark:character:1:the smith"}));
        EXPECT_TRUE(db.exec("INSERT INTO entities (name, entity_type) VALUES ('Idea', 'other')").ok());
        // With foreign keys on, SQLite deletes the rows of a table before dropping it, which would
        // cascade into these child tables. That they still hold their rows under the same entity
        // ids shows that the rebuild swapped the table without setting off the cascade.
        EXPECT_EQ(strings(db, "SELECT entity_id || ':' || alias FROM aliases ORDER BY id"),
                  (std::vector<std::string>{"1:Old Zed", "2:Annie", "5:Smith"}));
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entity_fields"), 1);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entity_notes"), 1);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entity_free_notes"), 1);
        // Old rows take the defaults of their new columns.
        EXPECT_EQ(strings(db, "SELECT daily_goal || ',' || session_gap_minutes || ',' || backup_interval_minutes || "
                              "',[' || last_backup_at || ']' FROM writing_settings"),
                  std::vector<std::string>{"500,20,60,[]"});
        EXPECT_EQ(strings(db, "SELECT words_typed FROM daily_stats"), std::vector<std::string>{"0"});
        EXPECT_EQ(strings(db, "SELECT id || ':' || deleted || ':' || status || ':' || version_seq || ':' || book_id "
                              "FROM chapters ORDER BY id"),
                  (std::vector<std::string>{"1:0:Outline:1:1", "2:0:Outline:1:1", "3:0:Outline:1:1"}));
        // No title came from the old file, so the book is named after the file stem.
        EXPECT_EQ(strings(db, "SELECT title FROM books"), std::vector<std::string>{"v0_oldest"});
    }
    { auto db = open_ok(file); }  // the rebuild does not run again
    log::shutdown();
    std::string log_text = testing::read_file(log_file);
    std::size_t first = log_text.find("[migration] entities: removing entity_type CHECK constraint");
    ASSERT_NE(first, std::string::npos) << log_text;
    // Searching again from one character past the first hit finds any second rebuild message. None
    // may exist although the file was opened twice, so the rebuild must recognise a table that is
    // already converted.
    EXPECT_EQ(log_text.find("[migration] entities: removing", first + 1), std::string::npos) << log_text;

    // The rebuild was destructive, so the file as it was is kept beside it.
    auto copies = safety_copies(file);
    ASSERT_EQ(copies.size(), 1u);
    auto old = testing::open_raw(copies[0]);
    EXPECT_NE(strings(old, "SELECT sql FROM sqlite_master WHERE name = 'entities'").at(0).find("CHECK"),
              std::string::npos);
    EXPECT_EQ(count(old, "SELECT COUNT(*) FROM entities"), 5);
}

TEST(Migrations, FileFromBeforeBooksMovesItsTitleDetailsPagesAndVersions) {
    testing::TempDir dir;
    fs::path file = from_fixture(dir, "v1_before_books.sql");
    auto db = open_ok(file);

    // The title is not the file stem v1_before_books, so it has to come from the old file's own
    // data.
    EXPECT_EQ(strings(db, "SELECT id || ':' || title || ':' || sort_order FROM books"),
              std::vector<std::string>{"1:The Long Road:0"});
    // The whole table is listed, so an unexpected leftover key fails too. Two forms of per-book
    // key occur: book details become book:1:name, while view state and active profile put the id
    // last, as in editor_view_state:1. The jot pad belongs to the project and keeps its plain key.
    EXPECT_EQ(strings(db, "SELECT key || '=' || value FROM project_settings ORDER BY key"),
              (std::vector<std::string>{"active_book_id=1", "book:1:author_name=A. Writer", "book:1:series_name=Roads",
                                        "editor_view_state:1={\"chapterId\":2,\"scrolls\":{}}",
                                        "format_active_profile:1=2", "jot_pad=remember the ferry"}));
    EXPECT_FALSE(db.table_exists("semantic_embeddings"));
    EXPECT_FALSE(db.table_exists("semantic_index_status"));

    // Only the first profile's pages stay, with their ids; roles become tags.
    EXPECT_EQ(strings(db, "SELECT id || ':' || page_role || ':' || ebook_metadata_tag || ':' || vertical_align || ':' "
                          "|| book_id FROM format_pages ORDER BY id"),
              (std::vector<std::string>{"3:free-form:title:top:1", "4:toc:toc:top:1", "5:free-form:dedication:top:1",
                                        "6:free-form::top:1"}));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM format_page_exclusions"), 0);
    EXPECT_EQ(strings(db, "SELECT id || ':' || book_id FROM format_profiles ORDER BY id"),
              (std::vector<std::string>{"1:1", "2:1"}));

    // Version families numbered in id order when none had a number.
    EXPECT_EQ(strings(db, "SELECT id || ':' || version_seq FROM chapters ORDER BY id"),
              (std::vector<std::string>{"1:1", "2:1", "3:1", "4:1", "10:2", "11:3", "12:2"}));
    // UNION ALL keeps equal rows apart; a plain UNION would fold the three empty strings into one
    // and hide a table whose row is missing.
    EXPECT_EQ(strings(db, "SELECT status FROM kanban_cards UNION ALL SELECT status FROM chapter_planning_notes "
                          "UNION ALL SELECT status FROM entity_free_notes"),
              (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM comments"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM state_marker_values WHERE ref_entity_id = 2"), 1);
    EXPECT_EQ(strings(db, "SELECT COALESCE(preview_data, 'none') FROM image_blobs"), std::vector<std::string>{"none"});

    // The safety copy holds what the migration dropped.
    auto copies = safety_copies(file);
    ASSERT_EQ(copies.size(), 1u);
    auto old = testing::open_raw(copies[0]);
    EXPECT_EQ(count(old, "SELECT COUNT(*) FROM format_pages"), 7);
    EXPECT_EQ(count(old, "SELECT COUNT(*) FROM semantic_embeddings"), 1);
}

TEST(Migrations, EarlySeriesGivesLooseRowsToTheFirstBookAndKeepsPerBookValues) {
    testing::TempDir dir;
    fs::path file = from_fixture(dir, "v2_early_series.sql");
    auto db = open_ok(file);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM books"), 2);
    EXPECT_EQ(strings(db, "SELECT id || ':' || book_id FROM chapters WHERE id = 3"), std::vector<std::string>{"3:2"});
    // Loose rows go to book 2 although the active book is 1, so "first" here means neither the
    // lowest id nor the active book. Code that chooses the book by either of those fails on this
    // fixture.
    EXPECT_EQ(strings(db, "SELECT id || ':' || book_id FROM format_profiles ORDER BY id"),
              (std::vector<std::string>{"1:2", "2:2"}));
    EXPECT_EQ(strings(db, "SELECT id || ':' || page_role || ':' || ebook_metadata_tag || ':' || book_id "
                          "FROM format_pages ORDER BY id"),
              (std::vector<std::string>{"1:free-form:title:2", "2:toc:toc:2", "3:free-form::2"}));
    // A family numbered 2, NULL, 5 becomes 1, 3, 2.
    EXPECT_EQ(strings(db, "SELECT id || ':' || version_seq FROM chapters WHERE id IN (10, 11, 12) ORDER BY id"),
              (std::vector<std::string>{"10:1", "11:3", "12:2"}));
    // A plain value moves to the book only where the book has none of its own. The description had
    // no rival and was moved, while the book's own subtitle and view state won over the plain
    // ones.
    EXPECT_EQ(strings(db, "SELECT key || '=' || value FROM project_settings ORDER BY key"),
              (std::vector<std::string>{"active_book_id=1", "book:2:description=a plain blurb",
                                        "book:2:subtitle=own subtitle", "editor_view_state:2={\"chapterId\":2}"}));
    // The plain subtitle and view state were dropped for the book's own, and a
    // page role was overwritten: the safety copy holds them.
    auto copies = safety_copies(file);
    ASSERT_EQ(copies.size(), 1u);
    auto old = testing::open_raw(copies[0]);
    EXPECT_EQ(strings(old, "SELECT key || '=' || value FROM project_settings WHERE key IN ('subtitle', "
                           "'editor_view_state') ORDER BY key"),
              (std::vector<std::string>{"editor_view_state={\"chapterId\":1}", "subtitle=plain subtitle"}));
    EXPECT_EQ(strings(old, "SELECT page_role FROM format_pages WHERE id = 3"), std::vector<std::string>{"custom"});
}

// Every legacy file whose opening drops or overwrites a stored value leaves a
// whole copy beside it that still holds the value; a file that only gains
// tables, columns or a book gets none.
TEST(Migrations, EveryOpenThatDropsAValueLeavesACopyHoldingIt) {
    // A small old file that still counts as a project: chapters and settings, with no books table.
    // The cases append a single row to it, so whether a copy appears depends on that row.
    const std::string base =
        "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content BLOB NOT NULL "
        "DEFAULT x'', sort_order INTEGER NOT NULL, created_at DATETIME, updated_at DATETIME);"
        "CREATE TABLE project_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');";
    struct Case {
        const char* why;
        std::string sql;      // the legacy file
        const char* probe;    // read from the copy; empty: no copy expected
        // The one row the probe must return, compared as exact text. For the old title the spaces
        // in " Dusk " have to be there, because the copy holds the value as it was stored and not
        // as the migration trimmed it.
        const char* held;
    } cases[] = {
        {"the oldest shape: the CHECK rebuild", testing::read_file(testing::legacy_fixture("v0_oldest.sql")),
         "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%CHECK%' AND name = 'entities'", "1"},
        {"before books: retired tables and unshared pages dropped",
         testing::read_file(testing::legacy_fixture("v1_before_books.sql")),
         "SELECT title FROM format_pages WHERE id = 7", "Copyright"},
        {"early series: plain values dropped for the book's own",
         testing::read_file(testing::legacy_fixture("v2_early_series.sql")),
         "SELECT value FROM project_settings WHERE key = 'subtitle'", "plain subtitle"},
        {"a plain key moved to the first book", base + "INSERT INTO project_settings VALUES ('isbn', '978-1');",
         "SELECT value FROM project_settings WHERE key = 'isbn'", "978-1"},
        {"the old project title", base + "INSERT INTO project_settings VALUES ('book_title', ' Dusk ');",
         "SELECT value FROM project_settings WHERE key = 'book_title'", " Dusk "},
        {"the typesetting page's plain memory",
         base + "INSERT INTO project_settings VALUES ('format_active_profile', '4');",
         "SELECT value FROM project_settings WHERE key = 'format_active_profile'", "4"},
        {"only chapters: nothing is dropped", base + "INSERT INTO chapters (title, sort_order) VALUES ('a', 1);", "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testing::TempDir dir;
        fs::path file = dir / "legacy.qwl";
        testing::build_from_sql(file, c.sql);
        { auto db = open_ok(file); }
        auto copies = safety_copies(file);
        // Tests the first character, which is the terminator when the probe is empty. Such a case
        // ends here, because the steps below read copies[0].
        if (!*c.probe) {
            EXPECT_TRUE(copies.empty());
            continue;
        }
        ASSERT_EQ(copies.size(), 1u);
        // A temporary name ends in .partial- and numbers, so this extension shows that the copy
        // was finished and given its final name.
        EXPECT_EQ(copies[0].extension(), ".bak");
        auto old = testing::open_raw(copies[0]);
        EXPECT_EQ(strings(old, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(strings(old, c.probe), std::vector<std::string>{c.held});
        // Only the copy itself is left beside the file: no temporary file, no journal.
        std::size_t beside = 0;
        // Each comparison adds 0 or 1, so this counts the directory entries other than the project
        // file, whatever their names are.
        for (const auto& e : fs::directory_iterator(dir.path())) beside += e.path() != file;
        EXPECT_EQ(beside, 1u);
    }
}

// A copy cut off when the program ended left only its temporary file; the next
// open that needs a copy removes it, and a name that is taken is never reused.
TEST(Migrations, AnUnfinishedCopyIsRemovedByTheNextOne) {
    testing::TempDir dir;
    fs::path file = from_fixture(dir, "v0_oldest.sql");
    // Left by a process that no longer runs (no process has the largest id).
    const fs::path stale = dir / "v0_oldest.qwl.before-migration-20200101-000000.bak.partial-999999999-1";
    { std::ofstream(stale.string()) << ""; }
    { std::ofstream(stale.string() + "-journal") << "j"; }
    { auto db = open_ok(file); }
    // The stale name carries a different time from the new copy, so it cannot disappear by being
    // overwritten. The cleanup has to recognise leftovers by the shape of their name, and their
    // journals with them.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale.string() + "-journal"));
    EXPECT_EQ(safety_copies(file).size(), 1u);
}

TEST(Migrations, LegacyTitleOfOnlySpacesGivesTheFileStem) {
    testing::TempDir dir;
    fs::path file = dir / "Quiet Harbour.qwl";
    testing::build_from_sql(file,
                            "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
                            "content BLOB NOT NULL DEFAULT x'', sort_order INTEGER NOT NULL, created_at DATETIME "
                            "DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
                            "CREATE TABLE project_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');"
                            "INSERT INTO project_settings VALUES ('book_title', ' \t\u3000 ');");
    auto db = open_ok(file);
    // The stored title is made of spaces, a tab and the ideographic space U+3000. Trimming that
    // knows only ASCII blanks would leave U+3000 behind as the title and the stem would not be
    // used.
    EXPECT_EQ(strings(db, "SELECT title FROM books"), std::vector<std::string>{"Quiet Harbour"});
    // The old key goes even though its value was of no use as a title.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM project_settings WHERE key = 'book_title'"), 0);
}

// The entities rebuild runs in one transaction: when it fails half-way, the
// old table is still there with every row, and no `entities_new` is left.
TEST(Migrations, AFailedRebuildLeavesTheOldTableWhole) {
    testing::TempDir dir;
    fs::path file = from_fixture(dir, "v0_oldest.sql");
    {
        // A view over the old table makes the final rename fail.
        auto raw = testing::open_raw(file);
        ASSERT_TRUE(raw.exec("CREATE VIEW entity_names AS SELECT name FROM entities").ok());
    }
    // Called directly and not through open_ok, because an error is the expected result. The rename
    // is the last step of the rebuild, so by then the new table has been filled and the old one
    // dropped, and the rollback has to undo both.
    auto r = open_project_file(file.string());
    ASSERT_FALSE(r.ok());
    // The message names the view, which shows that the open failed at the rename and not at some
    // earlier step that would leave the rollback untested.
    EXPECT_NE(r.error().find("entity_names"), std::string::npos) << r.error();

    auto raw = testing::open_raw(file);
    EXPECT_EQ(count(raw, "SELECT COUNT(*) FROM entities"), 5);
    EXPECT_EQ(count(raw, "SELECT COUNT(*) FROM aliases"), 3);
    EXPECT_FALSE(raw.table_exists("entities_new"));
    EXPECT_NE(strings(raw, "SELECT sql FROM sqlite_master WHERE name = 'entities'").at(0).find("CHECK"),
              std::string::npos);
}

// What an interrupted rebuild of an older build leaves behind is repaired.
TEST(Migrations, LeftoversOfAnInterruptedRebuildAreRepaired) {
    struct Case {
        const char* why;
        const char* table;
        const char* crash_sql;      // run on a migrated file with foreign keys off
        // True where the repair throws stored rows away. Dropping a stale partial table does that;
        // renaming a complete one back loses nothing and needs no copy.
        bool expect_copy;
    };
    const Case cases[] = {
        {"stopped before the drop: the partial copy is stale and goes", "entities",
         "CREATE TABLE entities_new (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);"
         "INSERT INTO entities_new (id, name) SELECT id, name FROM entities WHERE id = 1;",
         true},
        {"stopped between drop and rename: the copy holds every row and is put back", "entities",
         "CREATE TABLE entities_new AS SELECT * FROM entities; DROP TABLE entities;", false},
        {"same for the shared format pages", "format_pages",
         "CREATE TABLE format_pages_new AS SELECT * FROM format_pages; DROP TABLE format_pages;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testing::TempDir dir;
        fs::path file = dir / "crash.qwl";
        std::string want;
        {
            auto db = open_ok(file);
            ASSERT_TRUE(db.exec("INSERT INTO entities (id, name, entity_type) VALUES (1, 'Ada', 'character'), "
                                "(2, 'Bo', 'place');"
                                "INSERT INTO aliases (entity_id, alias) VALUES (1, 'Countess'), (2, 'B');"
                                "INSERT INTO format_pages (id, title, book_id) VALUES (7, 'Seven', 1);")
                            .ok());
            // Collects the ids into one string before the crash is staged, for example "1,2" for
            // the two entities, so that the state after the repair can be compared with a single
            // value.
            want = strings(db, std::string("SELECT group_concat(id, ',') FROM ") + c.table).at(0);
            // With foreign keys on, the DROP TABLE in the crash script would delete the aliases by
            // cascade, and the two expected below would be gone before the repair began. Both
            // settings belong to this connection and end with it.
            ASSERT_TRUE(db.exec("PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON;").ok());
            ASSERT_TRUE(db.exec(c.crash_sql).ok());
        }
        {
            auto db = open_ok(file);
            EXPECT_EQ(strings(db, std::string("SELECT group_concat(id, ',') FROM ") + c.table).at(0), want);
            // Putting the parent table back must not touch its children, so both aliases have to
            // be there still.
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM aliases"), 2);
            EXPECT_FALSE(db.table_exists(std::string(c.table) + "_new"));
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entities WHERE name = 'Ada'"), 1);
        }
        EXPECT_EQ(safety_copies(file).size(), c.expect_copy ? 1u : 0u);
    }
}

TEST(Migrations, ADatabaseOfAnotherProgramIsRefusedAndLeftAlone) {
    testing::TempDir dir;
    fs::path file = dir / "notes.qwl";
    testing::build_from_sql(file, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                                  "INSERT INTO notes (body) VALUES ('keep me');");
    std::string before = testing::dump_file(file);
    auto r = open_project_file(file.string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "not a project file");
    // An equal dump shows that the refusal came before any table was created or changed in the
    // foreign file.
    EXPECT_EQ(testing::dump_file(file), before);

    // An empty file is a new database, not someone else's.
    fs::path empty = dir / "empty.qwl";
    { std::ofstream(empty.string()); }
    auto db = open_ok(empty);
    EXPECT_EQ(strings(db, "SELECT title FROM books"), std::vector<std::string>{"empty"});
}

TEST(Migrations, SafetyCopyNamesAreBesideTheFileAndNeverReused) {
    // The last argument is the attempt. The first adds nothing to the name, and from the second on
    // its number stands before .bak, as in -2.bak.
    EXPECT_EQ(safety_copy_path("/p/My Novel.qwl", "20260102-030405", 1),
              "/p/My Novel.qwl.before-migration-20260102-030405.bak");
    EXPECT_EQ(safety_copy_path("/p/My Novel.qwl", "20260102-030405", 2),
              "/p/My Novel.qwl.before-migration-20260102-030405-2.bak");
    // Two destructive opens within one second keep both copies.
    testing::TempDir dir;
    // A fixed clock gives both opens the same time stamp, so the second has to find the first name
    // taken and move on to the next number.
    qwl::clock::set_for_testing([] { return qwl::clock::TimePoint(std::chrono::seconds(1767322800)); });
    for (int i = 0; i < 2; ++i) {
        fs::path file = dir / "twice.qwl";
        // Puts the file back to its legacy shape, since a migrated one would need no further copy.
        // On the first pass there is nothing to remove, which fs::remove does not treat as an
        // error.
        fs::remove(file);
        testing::build_from_sql(file, testing::read_file(testing::legacy_fixture("v0_oldest.sql")));
        auto db = open_ok(file);
    }
    // The replacement clock is shared by the whole process, so it is taken out again before other
    // tests run.
    qwl::clock::set_for_testing(nullptr);
    EXPECT_EQ(safety_copies(dir / "twice.qwl").size(), 2u);
}

}  // namespace
}  // namespace qwl::db
