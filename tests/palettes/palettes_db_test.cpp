// palettes.db at start: the schema, the rewrite of the built-in palette that
// keeps only its on/off state, the rollback that keeps the file as it was when
// the rewrite fails, and the recovery from a damaged file.
#include <map>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "palettes/palette_content.h"
#include "palettes/palette_state.h"
#include "support/test_app.h"
#include "util/log.h"

namespace qwl::palettes {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::read_file;

// Starts the palette database on real files in temporary folders, then inspects the result with
// SQL and by comparing bytes. Two ways in are exercised: init_palettes_db, which reports a failure
// and leaves the file alone, and open_palettes_db, which moves a damaged file aside and makes a
// new one; two tests also run the whole program. Where a test starts twice on one file, the first
// connection ends with its block, so the second start works from what was stored. The helpers
// record a failure and return a fallback value, so a test can go on to its other checks.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::int64_t count_rows(sql::Database& db, const std::string& sql) {
    auto v = db.query_value<std::int64_t>(sql);
    EXPECT_TRUE(v.ok()) << sql << ": " << v.error();
    return v.ok() ? v.value() : -1;
}

// Uses the plain start without recovery, so a file wrongly taken for damaged fails the test
// instead of being quietly replaced.
sql::Database open_ok(const fs::path& p) {
    auto db = init_palettes_db(p.string());
    EXPECT_TRUE(db.ok()) << db.error();
    return db.ok() ? std::move(db).take() : sql::Database();
}

// Every row of the palettes with the given is_system, without ids or times, in
// tree order: what a writer sees of them.
std::string dump(sql::Database& db, int is_system) {
    // LEFT JOINs keep a group that has no sections or entries. The entries are matched with IS,
    // not =, because a plain group has NULL on both sides and = would drop its entries. IFNULL is
    // needed since one NULL makes the whole || chain NULL. is_active is left out, so two dumps can
    // be equal although the palette was switched off between them.
    auto rows = db.query_map<std::string>(
        "SELECT p.name || '|' || IFNULL(p.description, '~') || '|' || p.sort_order || '|' || g.sort_order || '|' || "
        "g.name || '|' || IFNULL(g.description, '~') || '|' || IFNULL(s.sort_order, '~') || '|' || "
        "IFNULL(s.name, '~') || '|' || IFNULL(e.sort_order, '~') || '|' || IFNULL(e.word, '~') "
        "FROM palettes p LEFT JOIN word_groups g ON g.palette_id = p.id "
        "LEFT JOIN word_sections s ON s.group_id = g.id "
        "LEFT JOIN word_entries e ON e.group_id = g.id AND e.section_id IS s.id "
        "WHERE p.is_system = ?1 ORDER BY p.sort_order, p.id, g.sort_order, s.sort_order, e.sort_order",
        [](const sql::Statement& st) { return st.get_text(0); }, static_cast<std::int64_t>(is_system));
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::string out;
    if (rows.ok())
        for (const auto& r : rows.value()) out += r + "\n";
    return out;
}

TEST(PaletteDb, FirstStartCreatesTheSchemaAndWritesTheBuiltInPalette) {
    TempDir dir;
    auto db = open_ok(dir / "palettes.db");
    // Both settings belong to the connection and not to the file, so they are read on the very
    // connection the start returned.
    EXPECT_EQ(count_rows(db, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(count_rows(db, "PRAGMA foreign_keys"), 1);
    for (const char* index : {"idx_word_groups_palette", "idx_word_entries_group", "idx_word_entries_section",
                              "idx_word_sections_group"})
        EXPECT_EQ(count_rows(db, std::string("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '") +
                                index + "'"),
                  1)
            << index;

    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM palettes WHERE is_system = 1 AND is_active = 1 AND sort_order = 0 "
                        "AND name = 'The Writer''s Palette' AND created_at IS NOT NULL"),
              1);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM palettes"), 1);
    const auto groups = static_cast<std::int64_t>(content::kGroups.size());
    // Taken together for 96 groups: 96 rows, 96 different orders and a highest order of 95 leave
    // just 0 to 95, each used once, as long as none is negative.
    EXPECT_EQ(count_rows(db, "SELECT count(DISTINCT sort_order) FROM word_groups"), groups);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_groups"), groups);
    EXPECT_EQ(count_rows(db, "SELECT max(sort_order) FROM word_groups"), groups - 1);
    // No user rows exist yet, so the totals of the whole tables can be compared with the compiled
    // arrays.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_sections"), static_cast<std::int64_t>(content::kSections.size()));
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_entries"), static_cast<std::int64_t>(content::kPhrases.size()));
    // Plain groups: NULL description, no sections, entries without a section.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_groups g WHERE description IS NULL AND EXISTS "
                        "(SELECT 1 FROM word_sections s WHERE s.group_id = g.id)"),
              0);
    // Counts entries where exactly one of the two is NULL: a sectioned entry in a group without a
    // description, or an unsectioned one in a group with a description.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_entries e JOIN word_groups g ON g.id = e.group_id "
                        "WHERE (e.section_id IS NULL) <> (g.description IS NULL)"),
              0);
    // Section and entry orders restart at 0 and have no gaps.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM (SELECT group_id FROM word_sections GROUP BY group_id "
                        "HAVING min(sort_order) <> 0 OR max(sort_order) <> count(*) - 1)"),
              0);
    // The distinct count is needed too: orders 0, 1, 1, 3 have minimum 0 and maximum 3 for four
    // rows, and only their three different values give them away. GROUP BY puts NULL sections of
    // one group together, so plain groups are covered.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM (SELECT group_id, section_id FROM word_entries "
                        "GROUP BY group_id, section_id "
                        "HAVING min(sort_order) <> 0 OR max(sort_order) <> count(*) - 1 "
                        "OR count(DISTINCT sort_order) <> count(*))"),
              0);
    // Ids rise in tree order: depth first, sections before their entries.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_groups a JOIN word_groups b ON a.sort_order < b.sort_order "
                        "WHERE a.id > b.id"),
              0);
    // Compares each section with the lowest section id of the next group. If that group has no
    // sections, min gives NULL, the comparison isn't true and nothing is counted.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_sections s JOIN word_groups g ON g.id = s.group_id "
                        "JOIN word_groups h ON h.sort_order = g.sort_order + 1 WHERE s.id > "
                        "(SELECT min(id) FROM word_sections WHERE group_id = h.id)"),
              0);
    // IS again, so that the unsectioned entries of a plain group are compared with each other.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_entries a JOIN word_entries b ON a.group_id = b.group_id "
                        "AND a.section_id IS b.section_id AND a.sort_order < b.sort_order WHERE a.id > b.id"),
              0);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_EQ(db.query_value<std::string>("PRAGMA integrity_check").take(), "ok");

    // The stored texts are the compiled ones, in order.
    auto words = db.query_map<std::string>("SELECT word FROM word_entries ORDER BY id",
                                           [](const sql::Statement& st) { return st.get_text(0); });
    ASSERT_TRUE(words.ok());
    ASSERT_EQ(words.value().size(), content::kPhrases.size());
    // Ordering by id shows that the phrases were inserted in array order. The check is fatal, so
    // one shift in the order reports a single mismatch and not thousands.
    for (std::size_t i = 0; i < words.value().size(); ++i) ASSERT_EQ(words.value()[i], content::kPhrases[i]);
}

TEST(PaletteDb, RestartRewritesTheBuiltInPaletteAndKeepsItsStateAndTheUsersPalettes) {
    TempDir dir;
    auto path = dir / "palettes.db";
    std::string first_dump;
    // Kept outside the block because they must outlive the first connection: the second start is
    // measured against them.
    std::int64_t max_entry = 0, max_group = 0, max_section = 0, max_palette = 0, user_id = 0, user_group = 0;
    {
        auto db = open_ok(path);
        first_dump = dump(db, 1);
        ASSERT_FALSE(first_dump.empty());
        // The one change to the built-in palette that has to survive. The edits to its sections,
        // entries and group name below must all be gone after the restart.
        ASSERT_TRUE(db.exec("UPDATE palettes SET is_active = 0 WHERE is_system = 1").ok());
        auto group = db.query_value<std::int64_t>("SELECT min(id) FROM word_groups").take();
        ASSERT_TRUE(db.execute("INSERT INTO word_sections (group_id, name, sort_order) VALUES (?1, 'Mine', 9)", group)
                        .ok());
        // Read at once, since the next insert on this connection would change it.
        auto section = db.last_insert_rowid();
        // Moves three entries into the added section, to be deleted with the next statement. Which
        // three doesn't matter: the restart has to bring back any of them.
        ASSERT_TRUE(
            db.execute("UPDATE word_entries SET section_id = ?1 WHERE id IN (SELECT id FROM word_entries LIMIT 3)",
                       section)
                .ok());
        ASSERT_TRUE(db.execute("DELETE FROM word_entries WHERE section_id = ?1", section).ok());
        // Only the built-in palette has groups at this point, so this renames exactly one.
        ASSERT_TRUE(db.exec("UPDATE word_groups SET name = 'Renamed' WHERE sort_order = 1").ok());
        // Same name as the built-in palette but is_system 0, so a rewrite that picked its rows by
        // name would hit this one too.
        ASSERT_TRUE(db.exec("INSERT INTO palettes (name, is_system, sort_order) VALUES ('The Writer''s Palette', 0, 1)")
                        .ok());
        user_id = db.last_insert_rowid();
        ASSERT_TRUE(db.execute("INSERT INTO word_groups (palette_id, name) VALUES (?1, 'Kept')", user_id).ok());
        user_group = db.last_insert_rowid();
        ASSERT_TRUE(db.execute("INSERT INTO word_entries (group_id, word) VALUES (?1, 'a word of my own')", user_group)
                        .ok());
        // Taken after the user's rows went in, so these are the highest ids of both palettes
        // together.
        max_entry = count_rows(db, "SELECT max(id) FROM word_entries");
        max_group = count_rows(db, "SELECT max(id) FROM word_groups");
        max_section = count_rows(db, "SELECT max(id) FROM word_sections");
        max_palette = count_rows(db, "SELECT max(id) FROM palettes");
    }
    auto db = open_ok(path);
    EXPECT_EQ(count_rows(db, "SELECT is_active FROM palettes WHERE is_system = 1"), 0);
    // Equal although is_active was changed, because the dump doesn't contain it. The extra
    // section, the three missing entries and the renamed group would each show up here.
    EXPECT_EQ(dump(db, 1), first_dump);
    // The palette is written as a new row, not updated in place: with the built-in one at 1 and
    // the user's at 2, the new one gets 3.
    EXPECT_EQ(count_rows(db, "SELECT min(id) FROM palettes WHERE is_system = 1"), max_palette + 1);
    EXPECT_GT(count_rows(db, "SELECT min(g.id) FROM word_groups g JOIN palettes p ON p.id = g.palette_id "
                        "WHERE p.is_system = 1"),
              max_group);
    // The user's palette has no sections, so once the old ones are deleted the table is empty and
    // plain rowid numbering would begin at 1 again. Passing needs ids that aren't handed out a
    // second time.
    EXPECT_GT(count_rows(db, "SELECT min(id) FROM word_sections"), max_section);
    EXPECT_GT(count_rows(db, "SELECT min(e.id) FROM word_entries e JOIN word_groups g ON g.id = e.group_id "
                        "JOIN palettes p ON p.id = g.palette_id WHERE p.is_system = 1"),
              max_entry);
    // The user's palette of the same name: neither deleted nor switched, same ids.
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM palettes WHERE is_system = 0 AND is_active = 1 AND id = " +
                            std::to_string(user_id)),
              1);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_entries WHERE word = 'a word of my own' AND group_id = " +
                            std::to_string(user_group)),
              1);
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

TEST(PaletteDb, RememberedStatesGoByNameAndTheLastOfTwoSameNamedWins) {
    struct Case {
        const char* what;
        const char* old_rows;  // system palettes of an earlier file, in rowid order
        std::int64_t expected_active;
    };
    // The last two cases belong together: one alone would also pass if any stored 0, or any stored
    // 1, decided the state. In the first, both old palettes are off, yet the new one starts on
    // because neither name matches.
    const Case cases[] = {
        {"a name the content no longer has changes nothing",
         "('An Old Palette', 1, 0), ('Another', 1, 0)", 1},
        {"two of one name: the later row's state", "('The Writer''s Palette', 1, 1), ('The Writer''s Palette', 1, 0)",
         0},
        {"two of one name, the other way round",
         "('The Writer''s Palette', 1, 0), ('The Writer''s Palette', 1, 1)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        {
            // Opened without init_palettes_db, which would write the built-in palette before the
            // old rows are in place.
            auto db = sql::Database::open((dir / "palettes.db").string()).take();
            ASSERT_TRUE(db.exec(kPaletteSchema).ok());
            ASSERT_TRUE(db.exec(std::string("INSERT INTO palettes (name, is_system, is_active) VALUES ") + c.old_rows)
                            .ok());
            // Gives each old palette a group, so the test can also see that the rows below a
            // removed palette go with it.
            ASSERT_TRUE(db.exec("INSERT INTO word_groups (palette_id, name) SELECT id, 'old' FROM palettes").ok());
        }
        auto db = open_ok(dir / "palettes.db");
        // Both old system palettes give way to a single new one, whatever they were called.
        EXPECT_EQ(count_rows(db, "SELECT count(*) FROM palettes"), 1);
        EXPECT_EQ(count_rows(db, "SELECT count(*) FROM word_groups WHERE name = 'old'"), 0);
        EXPECT_EQ(count_rows(db, "SELECT is_active FROM palettes WHERE is_system = 1"), c.expected_active);
    }
}

TEST(PaletteDb, FailingRewriteLeavesTheFileAsItWas) {
    TempDir dir;
    auto path = dir / "palettes.db";
    {
        auto db = open_ok(path);
        ASSERT_TRUE(db.exec("UPDATE palettes SET is_active = 0").ok());
        // An ordinary trigger, stored in the file, because a TEMP one would vanish with this
        // connection and the next start would succeed. It refuses the first phrase of Anger's
        // first section.
        ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON word_entries "
                            "WHEN NEW.word = 'hands curling into fists at the sides' "
                            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                        .ok());
    }
    // Read after the block has ended, so no open connection still has changes to write.
    const std::string before = read_file(path);
    auto r = init_palettes_db(path.string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "refused by test");
    // Byte equality asks for more than equal rows: a rewrite that was committed and then undone
    // would change the file even if its content came out the same.
    EXPECT_EQ(read_file(path), before);
    // A journal left behind would mean an unfinished transaction that the next open has to roll
    // back.
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
    // Not a damaged file: the recovering open fails the same way and moves nothing.
    auto again = open_palettes_db(path.string());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "refused by test");
    EXPECT_EQ(read_file(path), before);
    // Only palettes.db itself may be in the folder; a copy moved aside would make it two entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // At start: exit 101 with the crash record, file unchanged.
    TempDir app;
    fs::create_directories(app / "data");
    fs::copy_file(path, app / "data" / "palettes.db");
    // The command isn't one of the palette commands, so the exit code comes from the start itself
    // and not from the call.
    int status = testing::run_cli({"--data-dir", (app / "data").string(), "call", "ensure_app_data_dir"}, app.path());
    EXPECT_EQ(status, 101);
    EXPECT_NE(read_file(app / "quirewell-panic.log").find("message: Failed to init palettes DB: refused by test"),
              std::string::npos);
    EXPECT_EQ(read_file(app / "data" / "palettes.db"), before);
}

// Damaged files, each made by a function that gets the path of a good file.
struct Damage {
    const char* what;
    // Runs on a good file that no connection holds open. It returns void because the ASSERT macros
    // used inside leave the function with a plain return.
    void (*make)(const fs::path&);
};

// Four depths of damage: no database at all, a good first page with a bad second one, a sound
// database with the wrong columns, and the right tables with one value of the wrong type.
const Damage kDamages[] = {
    {"random bytes",
     [](const fs::path& p) {
         // A fixed seed gives the same bytes on every run, so a failure can be repeated.
         std::mt19937 rng(7);
         std::string bytes(8192, '\0');
         for (auto& c : bytes) c = static_cast<char>(rng());
         write_file(p, bytes);
     }},
    {"a real file with its second page overwritten",
     [](const fs::path& p) {
         std::string bytes = read_file(p);
         // Makes sure the overwrite below stays within the string.
         ASSERT_GT(bytes.size(), 8192u);
         // Leaves the first 4096 bytes, with the file header, as they were. The cast keeps the low
         // byte of each value: 0xA5 at 4096, then 0xBA at 4097.
         for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
         write_file(p, bytes);
     }},
    {"another program's file with a palettes table of other columns",
     [](const fs::path& p) {
         // The good file has to go first, or its own palettes table would make the CREATE TABLE
         // fail.
         fs::remove(p);
         auto db = sql::Database::open(p.string()).take();
         ASSERT_TRUE(db.exec("CREATE TABLE palettes (id INTEGER PRIMARY KEY, colour TEXT, hex TEXT);"
                             "INSERT INTO palettes (colour, hex) VALUES ('teal', '#008080')")
                         .ok());
     }},
    {"a stored on/off state that is text",
     [](const fs::path& p) {
         // SQLite keeps text that can't be read as a number even in a numeric column, so the file
         // stays sound and only reading the value as an integer fails.
         auto db = sql::Database::open(p.string()).take();
         ASSERT_TRUE(db.exec("UPDATE palettes SET is_active = 'yes' WHERE is_system = 1").ok());
     }},
};

TEST(PaletteDb, DamagedFileIsMovedAsideAndANewOneMade) {
    for (const auto& d : kDamages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        auto path = dir / "palettes.db";
        { auto db = open_ok(path); }
        d.make(path);
        // The reference for both later comparisons: in place after the plain start, and under the
        // new name after the recovery.
        const std::string damaged = read_file(path);

        // The plain operation reports the failure and leaves the file where it is.
        EXPECT_FALSE(init_palettes_db(path.string()).ok());
        EXPECT_EQ(read_file(path), damaged);

        log::Config lc;
        lc.file = dir / "test.log";
        ASSERT_TRUE(log::init(lc).ok());
        auto db = open_palettes_db(path.string());
        // Closes the log before the file is read, and before the fatal check below, which would
        // otherwise leave it open for the tests that follow.
        log::shutdown();
        ASSERT_TRUE(db.ok()) << db.error();
        // The new palette starts switched on; no state is taken over from the damaged file.
        EXPECT_EQ(count_rows(db.value(), "SELECT count(*) FROM palettes WHERE is_system = 1 AND is_active = 1"), 1);
        EXPECT_EQ(count_rows(db.value(), "SELECT count(*) FROM word_entries"),
                  static_cast<std::int64_t>(content::kPhrases.size()));

        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("palettes.db.damaged-")) aside.push_back(e.path());
        // Companion files moved aside would carry the same prefix, so this also shows that there
        // were none.
        ASSERT_EQ(aside.size(), 1u);
        // The time in the name differs on each run, so only the length is compared: 20 characters
        // of prefix and 15 of date and time.
        EXPECT_EQ(aside[0].filename().string().size(), std::string("palettes.db.damaged-20260101-120000").size());
        EXPECT_EQ(read_file(aside[0]), damaged);
        std::string log = read_file(dir / "test.log");
        // The warning must name the damaged file and, in the next check, the place it was moved
        // to, so that a user can find the old data.
        EXPECT_NE(log.find("[WARN] " + path.string() + " is damaged"), std::string::npos) << log;
        EXPECT_NE(log.find(aside[0].string()), std::string::npos) << log;
    }
}

TEST(PaletteDb, DamagedFileAtStartLeavesTheApplicationRunning) {
    TempDir app;
    fs::create_directories(app / "data");
    write_file(app / "data" / "palettes.db", std::string(4096, 'x'));
    // Companions SQLite would otherwise discard while it finds the file unreadable.
    write_file(app / "data" / "palettes.db-wal", std::string(100, 'w'));
    write_file(app / "data" / "palettes.db-shm", std::string(100, 's'));
    // 0 here against 101 for the failing rewrite: a damaged file is replaced, while another error
    // stops the start.
    EXPECT_EQ(testing::run_cli({"--data-dir", (app / "data").string(), "call", "ensure_app_data_dir"}, app.path()), 0);
    std::map<std::string, std::string> moved;
    for (const auto& e : fs::directory_iterator(app / "data")) {
        auto name = e.path().filename().string();
        // No file with such a name may be left once the start is over.
        EXPECT_EQ(name.find(".held-"), std::string::npos) << name;
        if (!name.starts_with("palettes.db.damaged-")) continue;
        // In the main file's name the last dash stands before the time, so the suffix is a dash
        // and digits, which the choice below files under the main file's key. The companions end
        // in "-wal" and "-shm" and get keys of their own.
        auto dash = name.rfind('-');
        std::string suffix = name.substr(dash);
        moved[suffix == "-wal" || suffix == "-shm" ? suffix : ""] = read_file(e.path());
    }
    // All three must have been moved, each with its bytes intact, as the next checks show.
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[""], std::string(4096, 'x'));
    EXPECT_EQ(moved["-wal"], std::string(100, 'w'));
    EXPECT_EQ(moved["-shm"], std::string(100, 's'));
    // Opened directly and not through init_palettes_db, so the row counted next was written by the
    // program's run and not by this check.
    auto db = sql::Database::open((app / "data" / "palettes.db").string()).take();
    EXPECT_EQ(count_rows(db, "SELECT count(*) FROM palettes WHERE is_system = 1"), 1);
}

}  // namespace
}  // namespace qwl::palettes
