// The schema step of every open, in its fixed order. Each numbered block below
// either creates what is missing (CREATE ... IF NOT EXISTS) or probes for a
// column by preparing "SELECT <column> FROM <table> LIMIT 0" and adds it when
// the probe fails. Old files end with the same tables, columns and defaults as
// new ones; only column order can differ, which is why every query names its
// columns.
#include <filesystem>
#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "db/books.h"
#include "db/schema.h"
#include "db/settings.h"
#include "db/text.h"
#include "db/versions.h"
#include "db/whole_copy.h"
#include "util/clock.h"
#include "util/log.h"

namespace qwl::db {
namespace {

constexpr const char* kMigrationsLog = "app_lib::db";

// ---- table shapes -----------------------------------------------------------

// The oldest tables. `chapters`, `entities`, `entity_free_notes` and
// `writing_settings` are created with their first columns only; the probes
// below add the rest, in the same order an old file gets them.
constexpr const char* kBaseBatch = R"SQL(
CREATE TABLE IF NOT EXISTS chapters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    content BLOB NOT NULL DEFAULT x'',
    sort_order INTEGER NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS entities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    description TEXT DEFAULT '',
    color TEXT DEFAULT '',
    visible INTEGER NOT NULL DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS aliases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    alias TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entity_fields (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    field_name TEXT NOT NULL,
    field_value TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS ignored_words (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    word TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS entity_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    chapter_id INTEGER,
    y_start BLOB NOT NULL,
    y_end BLOB NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_entity_notes_entity ON entity_notes(entity_id);
CREATE TABLE IF NOT EXISTS entity_free_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    text TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_entity_free_notes_entity ON entity_free_notes(entity_id);
CREATE TABLE IF NOT EXISTS writing_activity (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')),
    chapter_id INTEGER,
    chapter_words INTEGER NOT NULL DEFAULT 0,
    manuscript_words INTEGER NOT NULL DEFAULT 0,
    words_delta INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_writing_activity_ts ON writing_activity(timestamp);
CREATE TABLE IF NOT EXISTS daily_stats (
    date TEXT PRIMARY KEY,
    words_added INTEGER NOT NULL DEFAULT 0,
    words_deleted INTEGER NOT NULL DEFAULT 0,
    net_words INTEGER NOT NULL DEFAULT 0,
    active_minutes INTEGER NOT NULL DEFAULT 0,
    chapters_touched TEXT NOT NULL DEFAULT '[]',
    words_typed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS writing_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    daily_goal INTEGER NOT NULL DEFAULT 1000,
    session_gap_minutes INTEGER NOT NULL DEFAULT 30
);
INSERT OR IGNORE INTO writing_settings (id) VALUES (1);
CREATE INDEX IF NOT EXISTS idx_aliases_entity ON aliases(entity_id);
PRAGMA foreign_keys = ON;
)SQL";

// The entities table without the old CHECK on its type (twelve columns;
// custom_fields is added afterwards by its own probe).
constexpr const char* kEntitiesNew = R"SQL(
CREATE TABLE entities_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    description TEXT DEFAULT '',
    color TEXT DEFAULT '',
    visible INTEGER NOT NULL DEFAULT 1,
    subtitle TEXT NOT NULL DEFAULT '',
    primary_photo_id INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    age TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)SQL";
// Names the twelve columns of kEntitiesNew and serves as both target and source list of the copy,
// so values are matched by name whatever the old column order was. Step 2 has to run first, or the
// SELECT would name columns an old table lacks. A column that is added before step 3 must be
// listed here and in kEntitiesNew, or the rebuild drops its values.
constexpr const char* kEntityColumns =
    "id, name, entity_type, description, color, visible, subtitle, primary_photo_id, sort_order, age, "
    "created_at, updated_at";

// Step 5: one group per entry, in this order.
constexpr const char* kStoryAndSprintTables[] = {
    R"SQL(
CREATE TABLE IF NOT EXISTS entity_photos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    image_id INTEGER NOT NULL,
    caption TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_entity_photos_entity ON entity_photos(entity_id);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS custom_words (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    word TEXT NOT NULL UNIQUE,
    source TEXT NOT NULL DEFAULT 'user'
);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS comments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    chapter_id INTEGER NOT NULL,
    note_text TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_comments_chapter ON comments(chapter_id);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS state_markers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
    chapter_id INTEGER NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_state_markers_entity ON state_markers(entity_id);
CREATE INDEX IF NOT EXISTS idx_state_markers_chapter ON state_markers(chapter_id);
CREATE TABLE IF NOT EXISTS state_marker_values (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    marker_id INTEGER NOT NULL REFERENCES state_markers(id) ON DELETE CASCADE,
    value_type TEXT NOT NULL DEFAULT 'fact',
    fact_key TEXT NOT NULL DEFAULT '',
    fact_value TEXT NOT NULL DEFAULT '',
    ref_entity_id INTEGER REFERENCES entities(id) ON DELETE SET NULL,
    ref_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_state_marker_values_marker ON state_marker_values(marker_id);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS time_section_order (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    chapter_id INTEGER NOT NULL,
    section_index INTEGER NOT NULL DEFAULT 0,
    label TEXT NOT NULL DEFAULT '',
    story_order INTEGER NOT NULL DEFAULT 0,
    UNIQUE (chapter_id, section_index)
);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS sprints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    started_at INTEGER,
    completed_at INTEGER,
    target_minutes INTEGER NOT NULL,
    target_words INTEGER,
    actual_seconds INTEGER NOT NULL DEFAULT 0,
    paused_seconds INTEGER NOT NULL DEFAULT 0,
    words_written INTEGER NOT NULL DEFAULT 0,
    pace_samples TEXT NOT NULL DEFAULT '{}',
    chapter_breakdown TEXT NOT NULL DEFAULT '[]',
    status TEXT NOT NULL DEFAULT 'pending'
);
CREATE INDEX IF NOT EXISTS idx_sprints_created ON sprints(created_at DESC);
)SQL",
};

// Step 11.
constexpr const char* kSettingsAndBoardTables[] = {
    R"SQL(
CREATE TABLE IF NOT EXISTS project_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT ''
);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS chapter_planning_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    status TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_chapter_planning_notes_chapter ON chapter_planning_notes(chapter_id);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS kanban_columns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)SQL",
    R"SQL(
CREATE TABLE IF NOT EXISTS kanban_cards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    column_id INTEGER NOT NULL REFERENCES kanban_columns(id) ON DELETE CASCADE,
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    status TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_kanban_cards_column ON kanban_cards(column_id);
)SQL",
};

// Step 13: the two graph tables share one shape.
constexpr const char* kGraphTable = R"SQL(
CREATE TABLE IF NOT EXISTS {} (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT 'Untitled',
    data TEXT NOT NULL DEFAULT '{{"nodes":[],"edges":[],"viewport":{{"x":0,"y":0,"zoom":1}}}}',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)SQL";

// Step 15: typesetting tables (book_id and ebook_metadata_tag come from probes).
constexpr const char* kFormatTables = R"SQL(
CREATE TABLE IF NOT EXISTS format_profiles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    target_type TEXT NOT NULL DEFAULT 'print',
    trim_width_in REAL NOT NULL DEFAULT 6.0,
    trim_height_in REAL NOT NULL DEFAULT 9.0,
    margin_top_in REAL NOT NULL DEFAULT 0.875,
    margin_bottom_in REAL NOT NULL DEFAULT 0.875,
    margin_outside_in REAL NOT NULL DEFAULT 0.625,
    margin_inside_in REAL NOT NULL DEFAULT 0.875,
    font_body TEXT NOT NULL DEFAULT 'Liberation Serif',
    font_size_pt REAL NOT NULL DEFAULT 11.0,
    line_spacing REAL NOT NULL DEFAULT 1.4,
    sort_order INTEGER NOT NULL DEFAULT 0,
    chapter_headings_json TEXT NOT NULL DEFAULT '{}',
    paragraph_json TEXT NOT NULL DEFAULT '{}',
    headings_json TEXT NOT NULL DEFAULT '{}',
    breaks_json TEXT NOT NULL DEFAULT '{}',
    print_layout_json TEXT NOT NULL DEFAULT '{}',
    typography_json TEXT NOT NULL DEFAULT '{}',
    header_footer_json TEXT NOT NULL DEFAULT '{}',
    trim_json TEXT NOT NULL DEFAULT '{}',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS format_pages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    page_role TEXT NOT NULL DEFAULT 'custom',
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    position TEXT NOT NULL DEFAULT 'front',
    sort_order INTEGER NOT NULL DEFAULT 0,
    include_in TEXT NOT NULL DEFAULT 'both',
    vertical_align TEXT NOT NULL DEFAULT 'top',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS format_page_exclusions (
    page_id INTEGER NOT NULL REFERENCES format_pages(id) ON DELETE CASCADE,
    profile_id INTEGER NOT NULL REFERENCES format_profiles(id) ON DELETE CASCADE,
    PRIMARY KEY (page_id, profile_id)
);
CREATE INDEX IF NOT EXISTS idx_format_page_exclusions_profile ON format_page_exclusions(profile_id);
)SQL";

// Pages shared by every profile: the table that replaces per-profile pages.
constexpr const char* kFormatPagesNew = R"SQL(
CREATE TABLE format_pages_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    page_role TEXT NOT NULL DEFAULT 'custom',
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    position TEXT NOT NULL DEFAULT 'front',
    sort_order INTEGER NOT NULL DEFAULT 0,
    include_in TEXT NOT NULL DEFAULT 'both',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)SQL";
// The columns of kFormatPagesNew, without profile_id. vertical_align, ebook_metadata_tag and
// book_id are absent because steps 17, 18 and 25 add them to the rebuilt table afterwards.
constexpr const char* kMigratedPageColumns = "id, page_role, title, content, position, sort_order, include_in, created_at";

// Step 20.
constexpr const char* kImageBlobs = R"SQL(
CREATE TABLE IF NOT EXISTS image_blobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    data BLOB NOT NULL,
    mime TEXT NOT NULL,
    width INTEGER,
    height INTEGER,
    byte_size INTEGER NOT NULL,
    hash TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    preview_data BLOB,
    preview_mime TEXT
);
CREATE INDEX IF NOT EXISTS idx_image_blobs_hash ON image_blobs(hash);
)SQL";

// Step 22.
constexpr const char* kBooks = R"SQL(
CREATE TABLE IF NOT EXISTS books (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL DEFAULT '',
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
)SQL";

// ---- helpers ----------------------------------------------------------------------

bool has_column(sql::Database& db, std::string_view table, std::string_view column) {
    // Prepared, never run: a failure of any kind means "missing".
    return db.prepare(fmt::format("SELECT {} FROM {} LIMIT 0", column, table)).ok();
}

bool has_table(sql::Database& db, std::string_view table) { return db.table_exists(table); }

// Runs `alters` (one statement each, in order) when the column is missing.
Status add_if_missing(sql::Database& db, std::string_view table, std::string_view column,
                      std::initializer_list<const char*> alters) {
    // One column stands for the whole list: where version_of is present, version_label and the
    // index are not looked for. It also makes an UPDATE in the list a one-time backfill, so a
    // later open does not overwrite what the user has changed since.
    if (has_column(db, table, column)) return {};
    for (const char* s : alters) QWL_TRY(db.exec(s));
    return {};
}

// A rebuild interrupted by an older build (which did not use a transaction)
// can leave `<table>_new` behind: beside the old table when it stopped before
// the drop (the copy is stale and goes), or alone when it stopped between the
// drop and the rename (then it holds every row and is put in place).
Status recover_interrupted_rebuild(sql::Database& db, MigrationCopy& copy, const char* table) {
    // For `entities` this gives `entities_new`. The suffix has to match the table names created by
    // kEntitiesNew and kFormatPagesNew, or a leftover would go unnoticed.
    std::string temp = std::string(table) + "_new";
    if (!has_table(db, temp)) return {};
    if (has_table(db, table)) {
        // Dropping a table removes rows, even if they are stale ones, so the safety copy is made
        // first.
        QWL_TRY(copy.ensure(db));
        log::info(kMigrationsLog, "[migration] {}: dropping {} left by an interrupted rebuild", table, temp);
        return db.exec(fmt::format("DROP TABLE {}", temp));
    }
    log::info(kMigrationsLog, "[migration] {}: restoring it from {} left by an interrupted rebuild", table, temp);
    // A rename loses no rows, so this branch asks for no safety copy.
    return db.exec(fmt::format("ALTER TABLE {} RENAME TO {}", temp, table));
}

// Runs `work` in one transaction: a failure (or a crash) leaves the file as it
// was before the rebuild began.
template <class Fn>
Status in_transaction(sql::Database& db, Fn&& work) {
    // An error from `work` returns through QWL_TRY before the commit is reached, so `tx` goes out
    // of scope uncommitted.
    auto tx = QWL_TRY(db.transaction());
    QWL_TRY(work());
    return tx.commit();
}

// Step 3: an `entities` table created with a CHECK on its type is rebuilt
// without it.
Status remove_entity_type_check(sql::Database& db, MigrationCopy& copy) {
    // SQLite keeps the text of the CREATE TABLE statement in sqlite_master, and that is the place
    // where an old constraint can be seen. A failed query gives an empty text and is treated like
    // a table without the constraint.
    auto sql_text = db.query_value<std::string>("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'entities'");
    std::string text = sql_text.ok() ? sql_text.value() : std::string();
    // A plain, case-sensitive search of the whole statement. Neither kBaseBatch's `entities` nor
    // kEntitiesNew contains the word, so a new or rebuilt table leaves here; adding any CHECK to
    // this table would set off the rebuild at every open.
    if (text.find("CHECK") == std::string::npos) return {};

    // Taken while foreign keys are still on, so a failed copy returns without leaving the
    // connection's enforcement switched off.
    QWL_TRY(copy.ensure(db));
    log::info(kMigrationsLog, "[migration] entities: removing entity_type CHECK constraint");
    // Dropping the old table must not delete aliases, notes, photos or markers
    // through their cascades; the switch only takes effect outside a transaction.
    QWL_TRY(db.exec("PRAGMA foreign_keys = OFF;"));
    // The result is held instead of returned at once, because foreign keys must be switched back
    // on after a failed rebuild too; the connection stays in use with whatever setting is left
    // here.
    Status rebuilt = in_transaction(db, [&]() -> Status {
        // kEntitiesNew has no IF NOT EXISTS, so a table of that name would make the CREATE fail.
        QWL_TRY(db.exec("DROP TABLE IF EXISTS entities_new"));
        QWL_TRY(db.exec(kEntitiesNew));
        // The ids are copied with the rows, so aliases, fields, notes, photos and markers still
        // point at the same entities afterwards.
        QWL_TRY(db.exec(fmt::format("INSERT INTO entities_new ({0}) SELECT {0} FROM entities", kEntityColumns)));
        // The old table goes before the new one takes its name. Child tables refer to `entities`
        // by name and so meet the new table after the rename; renaming the old table out of the
        // way instead could make SQLite rewrite their references to follow it.
        QWL_TRY(db.exec("DROP TABLE entities"));
        return db.exec("ALTER TABLE entities_new RENAME TO entities");
    });
    Status back_on = db.exec("PRAGMA foreign_keys = ON;");
    // The rebuild's error comes first, as the cause the caller needs to see; a failure to restore
    // the switch is reported when the rebuild itself succeeded.
    if (!rebuilt.ok()) return rebuilt;
    return back_on;
}

// Step 16: pages that belonged to one profile each become pages shared by all;
// only the first profile's pages are kept.
Status share_format_pages(sql::Database& db, MigrationCopy& copy) {
    // The old column is the mark of work to do. kFormatTables leaves an existing format_pages as
    // it stands, and the rebuilt table has no profile_id, so the step does not repeat.
    if (!has_column(db, "format_pages", "profile_id")) return {};
    QWL_TRY(copy.ensure(db));
    log::info(kMigrationsLog, "[migration] format_pages: dropping profile_id column, deduplicating");
    // With profile 3 at sort_order 1 and profile 7 at sort_order 0, the first is 7: its pages are
    // kept and those of 3 are dropped. If there is no profile, the new table starts empty.
    auto first = first_format_profile_id(db);
    std::optional<std::int64_t> profile = first.ok() ? first.value() : std::nullopt;
    return in_transaction(db, [&]() -> Status {
        QWL_TRY(db.exec("DROP TABLE IF EXISTS format_pages_new"));
        QWL_TRY(db.exec(kFormatPagesNew));
        if (profile) {
            // Page ids are kept. The filter uses profile_id, a column that is gone once the old
            // table is dropped.
            QWL_TRY(db.execute(fmt::format("INSERT INTO format_pages_new ({0}) SELECT {0} FROM format_pages "
                                           "WHERE profile_id = ?1",
                                           kMigratedPageColumns),
                               *profile));
        }
        // Foreign keys stay on: the exclusion rows of the old pages go with them.
        QWL_TRY(db.exec("DROP TABLE format_pages"));
        // format_page_exclusions refers to format_pages by name and so applies to the new table
        // from here on. Its old rows are gone, so the kept pages start out excluded from no
        // profile.
        return db.exec("ALTER TABLE format_pages_new RENAME TO format_pages");
    });
}

}  // namespace

// Every step that drops or overwrites something calls this first and stops if it fails. One object
// writes at most one copy, ahead of the first such step; additive steps that ran earlier in the
// same open may already be in it.
Status MigrationCopy::ensure(sql::Database& db) {
    if (done_ || mode_ == Mode::Skip) return {};
    // Steps ask for a copy only after finding something to drop or overwrite, so a file that needs
    // none of them does not meet this refusal. The text is SQLite's own message for a write to a
    // read-only database.
    if (mode_ == Mode::Refuse) return err("attempt to write a readonly database");
    // SQLite gives the full path here, so parent_path below is the project's own folder whatever
    // the working directory is. The string belongs to the connection.
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (!file || !*file) {  // in-memory or temporary database: nothing to protect
        done_ = true;
        return {};
    }
    const std::filesystem::path project(file);
    // For `book.db` the prefix is `book.db.before-migration-`. It has to agree with the names
    // safety_copy_path builds, and the leading file name keeps the copies of other projects in the
    // folder from matching.
    const std::string prefix = project.filename().string() + ".before-migration-";
    for (const auto& p : remove_abandoned_copies(project.parent_path(), prefix))
        log::info(kMigrationsLog, "[migration] removed unfinished safety copy: {}", p.string());

    // Taken once, so that the names tried below differ in nothing but their attempt number.
    std::string stamp = clock::utc_file_stamp();
    std::string target;
    // Looks for a free name so that an earlier copy made within the same stamp is not overwritten:
    // first without a number, then with -2, -3 and so on.
    for (int attempt = 1;; ++attempt) {
        target = safety_copy_path(file, stamp, attempt);
        std::error_code ec;
        // symlink_status looks at the name itself and does not follow it, so a link whose target
        // is gone still counts as taken. The error_code overload reports failures without
        // throwing.
        if (std::filesystem::symlink_status(target, ec).type() == std::filesystem::file_type::not_found) break;
    }
    // A failure returns with done_ still false and the caller passes the error on, so the
    // migration stops before the step that needed the copy, and another call would try again.
    if (auto s = write_whole_copy(db, target); !s.ok())
        return err(fmt::format("could not write a safety copy before migrating the project file: {}", s.error()));
    log::info(kMigrationsLog, "[migration] safety copy written to {}", target);
    // Set only once the copy is written, so that later steps of this open go ahead without a
    // second one, which would hold a half-migrated file.
    done_ = true;
    return {};
}

// For `book.db` and stamp S, attempt 1 gives `book.db.before-migration-S.bak` and attempt 2 gives
// `book.db.before-migration-S-2.bak`. The number starts at 2, and values below 1 are treated like
// 1.
std::string safety_copy_path(const std::string& db_file, const std::string& stamp, int attempt) {
    if (attempt <= 1) return fmt::format("{}.before-migration-{}.bak", db_file, stamp);
    return fmt::format("{}.before-migration-{}-{}.bak", db_file, stamp, attempt);
}

// The lower id decides between equal positions, so the answer is the same at each open. An empty
// table gives none, not an error.
Result<std::optional<std::int64_t>> first_format_profile_id(sql::Database& db) {
    return db.query_optional<std::int64_t>("SELECT id FROM format_profiles ORDER BY sort_order ASC, id ASC LIMIT 1");
}

// Belongs before init_project_schema: the base batch creates `chapters` in whatever database it is
// given, after which a foreign file could no longer be told apart. Reads only. Neither table
// rebuild touches `chapters`, so a file with an interrupted rebuild still passes.
Status check_project_file(sql::Database& db) {
    // Counts tables, indexes, views and triggers, leaving out SQLite's internal ones such as
    // sqlite_sequence. In LIKE a bare underscore matches any character, hence the escape; the
    // backslashes are doubled for C++.
    std::int64_t own = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    if (own == 0) return {};  // a new file
    // Every project file, however old, has its chapters with these columns.
    if (db.prepare("SELECT id, title, content, sort_order FROM chapters LIMIT 0").ok()) return {};
    // The database holds something, but no `chapters` table with the needed columns, so it is
    // turned away before anything is written to it.
    return err(kNotAProjectFile);
}

// This copy object ends with the call. A caller that also runs ensure_default_book should pass one
// MigrationCopy to both longer overloads; otherwise each can write a safety copy of its own during
// the same open.
Status init_project_schema(sql::Database& db) {
    MigrationCopy copy;
    return init_project_schema(db, copy);
}

// The steps share no transaction here. An error ends the call with the completed steps in place,
// and the next open finds them done through the same probes and goes on from there. Order matters:
// a step may rely on tables and columns that earlier ones put in place.
Status init_project_schema(sql::Database& db, MigrationCopy& copy) {

    // Leftovers of an interrupted rebuild come first, before the base batch
    // creates an empty `entities` in the place of one that is only renamed.
    QWL_TRY(recover_interrupted_rebuild(db, copy, "entities"));
    // Has to come before step 15 for the same reason: kFormatTables would create an empty
    // `format_pages`, and the table holding the real pages would then look like a stale copy and
    // be dropped.
    QWL_TRY(recover_interrupted_rebuild(db, copy, "format_pages"));

    // 1. The oldest tables.
    QWL_TRY(db.exec(kBaseBatch));

    // 2. Entity columns.
    QWL_TRY(add_if_missing(db, "entities", "color", {"ALTER TABLE entities ADD COLUMN color TEXT DEFAULT ''"}));
    // The base batch already has color and visible, so these two probes act on older tables only;
    // the columns from subtitle on are added to new files as well. Existing entities become
    // visible through the default.
    QWL_TRY(add_if_missing(db, "entities", "visible",
                           {"ALTER TABLE entities ADD COLUMN visible INTEGER NOT NULL DEFAULT 1"}));
    // SQLite adds a NOT NULL column only with a default that is not NULL; existing rows then read
    // that default. The same holds for the other NOT NULL columns added below.
    QWL_TRY(add_if_missing(db, "entities", "subtitle",
                           {"ALTER TABLE entities ADD COLUMN subtitle TEXT NOT NULL DEFAULT ''"}));
    QWL_TRY(add_if_missing(db, "entities", "primary_photo_id",
                           {"ALTER TABLE entities ADD COLUMN primary_photo_id INTEGER"}));
    // The backfill gives each entity the number of names that sort before its own: Ann, Bob, Bob,
    // Cid get 0, 1, 1, 3. Equal names share a position and leave a gap after it. Names compare by
    // bytes, so "Zed" comes before "ann".
    QWL_TRY(add_if_missing(db, "entities", "sort_order",
                           {"ALTER TABLE entities ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0",
                            "UPDATE entities SET sort_order = "
                            "(SELECT COUNT(*) FROM entities e2 WHERE e2.name < entities.name)"}));
    QWL_TRY(add_if_missing(db, "entities", "age", {"ALTER TABLE entities ADD COLUMN age TEXT NOT NULL DEFAULT ''"}));

    // 3. The old CHECK on the entity type.
    QWL_TRY(remove_entity_type_check(db, copy));

    // 4.
    QWL_TRY(add_if_missing(db, "entities", "custom_fields",
                           {"ALTER TABLE entities ADD COLUMN custom_fields TEXT NOT NULL DEFAULT '{}'"}));

    // 5. Story-bible, dictionary, comment and sprint tables.
    for (const char* group : kStoryAndSprintTables) QWL_TRY(db.exec(group));

    // 6. Chapter columns.
    QWL_TRY(add_if_missing(db, "chapters", "deleted",
                           {"ALTER TABLE chapters ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0"}));
    QWL_TRY(add_if_missing(db, "chapters", "subtitle",
                           {"ALTER TABLE chapters ADD COLUMN subtitle TEXT NOT NULL DEFAULT ''"}));
    // Nullable, with NULL for no image; find_orphan_images skips those rows. There is no foreign
    // key, so deleting an image leaves the id standing here.
    QWL_TRY(add_if_missing(db, "chapters", "chapter_image_id",
                           {"ALTER TABLE chapters ADD COLUMN chapter_image_id INTEGER"}));
    QWL_TRY(add_if_missing(db, "chapters", "status",
                           {"ALTER TABLE chapters ADD COLUMN status TEXT NOT NULL DEFAULT 'Outline'"}));
    QWL_TRY(add_if_missing(db, "chapters", "synopsis",
                           {"ALTER TABLE chapters ADD COLUMN synopsis TEXT NOT NULL DEFAULT ''"}));
    // No default, so existing chapters hold NULL, which stays distinct from a target of 0.
    QWL_TRY(add_if_missing(db, "chapters", "word_count_target",
                           {"ALTER TABLE chapters ADD COLUMN word_count_target INTEGER"}));
    QWL_TRY(add_if_missing(db, "chapters", "exclude_from_numbering",
                           {"ALTER TABLE chapters ADD COLUMN exclude_from_numbering INTEGER NOT NULL DEFAULT 0",
                            "ALTER TABLE chapters ADD COLUMN use_title_as_number INTEGER NOT NULL DEFAULT 0"}));
    // The index is created here and not in the base batch, because `chapters` has no version_of
    // column when that batch runs. idx_chapters_book and the other book indexes follow the same
    // rule.
    QWL_TRY(add_if_missing(db, "chapters", "version_of",
                           {"ALTER TABLE chapters ADD COLUMN version_of INTEGER",
                            "ALTER TABLE chapters ADD COLUMN version_label TEXT",
                            "CREATE INDEX IF NOT EXISTS idx_chapters_version_of ON chapters(version_of)"}));
    // Left NULL on purpose: step 7 recognises the rows still without a number by it.
    QWL_TRY(add_if_missing(db, "chapters", "version_seq", {"ALTER TABLE chapters ADD COLUMN version_seq INTEGER"}));

    // 7. Version numbering, every open.
    auto families = QWL_TRY(db.query_map<std::int64_t>(
        "SELECT DISTINCT version_of FROM chapters WHERE version_of IS NOT NULL",
        [](const sql::Statement& st) { return st.get_int64(0); }));
    // The ids were gathered into a vector first, so the query over `chapters` is finished before
    // renumbering writes to that table.
    for (std::int64_t live : families) QWL_TRY(renumber_versions(db, live));
    // Runs after the loop, for rows it did not number, such as a chapter that has no versions and
    // so belongs to no family.
    QWL_TRY(db.exec("UPDATE chapters SET version_seq = 1 WHERE version_seq IS NULL"));

    // 8-10.
    QWL_TRY(add_if_missing(db, "daily_stats", "words_typed",
                           {"ALTER TABLE daily_stats ADD COLUMN words_typed INTEGER NOT NULL DEFAULT 0"}));
    // The base batch has already inserted the single settings row, so that row takes the 60
    // minutes and the empty backup time from these defaults, in new files too.
    QWL_TRY(add_if_missing(db, "writing_settings", "backup_interval_minutes",
                           {"ALTER TABLE writing_settings ADD COLUMN backup_interval_minutes INTEGER NOT NULL DEFAULT 60",
                            "ALTER TABLE writing_settings ADD COLUMN last_backup_at TEXT NOT NULL DEFAULT ''"}));
    QWL_TRY(add_if_missing(db, "entity_free_notes", "title",
                           {"ALTER TABLE entity_free_notes ADD COLUMN title TEXT NOT NULL DEFAULT ''"}));

    // 11. Settings, planning notes and the kanban board.
    for (const char* group : kSettingsAndBoardTables) QWL_TRY(db.exec(group));

    // 12. Status columns.
    for (const char* table : {"kanban_cards", "chapter_planning_notes", "entity_free_notes"}) {
        // Step 11 creates the first two tables with this column, so there the probe matters for
        // older files. entity_free_notes is created without it and gets it here in every new file.
        if (!has_column(db, table, "status"))
            QWL_TRY(db.exec(fmt::format("ALTER TABLE {} ADD COLUMN status TEXT NOT NULL DEFAULT '';", table)));
    }

    // 13.
    QWL_TRY(db.exec(fmt::format(kGraphTable, "flowcharts")));
    // Formatting fills in the table name and turns the doubled braces of the JSON default into
    // single ones. A brace added to kGraphTable must be doubled as well.
    QWL_TRY(db.exec(fmt::format(kGraphTable, "family_trees")));

    // 14. Retired tables.
    if (has_table(db, "semantic_embeddings") || has_table(db, "semantic_index_status")) QWL_TRY(copy.ensure(db));
    // An old file may hold either table without the other, hence IF EXISTS on both. Once they are
    // gone, the test above finds nothing and later opens ask for no copy on their account.
    QWL_TRY(db.exec("DROP TABLE IF EXISTS semantic_embeddings"));
    QWL_TRY(db.exec("DROP TABLE IF EXISTS semantic_index_status"));

    // 15-16. Typesetting tables; pages shared between profiles.
    QWL_TRY(db.exec(kFormatTables));
    // Must stay ahead of step 17: kFormatPagesNew has no vertical_align, so the probe there adds
    // it to the rebuilt table.
    QWL_TRY(share_format_pages(db, copy));

    // 17-18.
    QWL_TRY(add_if_missing(db, "format_pages", "vertical_align",
                           {"ALTER TABLE format_pages ADD COLUMN vertical_align TEXT NOT NULL DEFAULT 'top'"}));
    // The new column also marks the role change as done. Running the updates again would replace
    // the saved tags with 'free-form', because by then the roles no longer hold their old values.
    if (!has_column(db, "format_pages", "ebook_metadata_tag")) {
        // The role moves to the metadata tag; every page but the table of
        // contents becomes a free-form page. A "custom" role is not kept in
        // the tag, and every other role is overwritten: the copy comes first.
        bool overwrites = QWL_TRY(db.query_value<std::int64_t>(
                              "SELECT EXISTS(SELECT 1 FROM format_pages WHERE page_role NOT IN ('toc', 'free-form'))")) != 0;
        // If all pages are 'toc' or 'free-form', the updates below change no role, so no copy is
        // needed.
        if (overwrites) QWL_TRY(copy.ensure(db));
        QWL_TRY(db.exec("ALTER TABLE format_pages ADD COLUMN ebook_metadata_tag TEXT NOT NULL DEFAULT ''"));
        QWL_TRY(db.exec("UPDATE format_pages SET ebook_metadata_tag = page_role WHERE page_role != 'custom'"));
        // Has to follow the line above, which reads the old roles. The three example pages end as
        // 'toc', 'free-form' and 'free-form'.
        QWL_TRY(db.exec("UPDATE format_pages SET page_role = 'free-form' WHERE page_role != 'toc'"));
    }

    // 19. Style columns of profiles.
    for (const char* column : {"chapter_headings_json", "paragraph_json", "headings_json", "breaks_json",
                               "print_layout_json", "typography_json", "header_footer_json", "trim_json"}) {
        // New files have these columns from kFormatTables. In the format string `{{}}` stands for
        // `{}`, so older profiles get an empty JSON object, which add_profile_images reads as
        // naming no image.
        if (!has_column(db, "format_profiles", column))
            QWL_TRY(db.exec(
                fmt::format("ALTER TABLE format_profiles ADD COLUMN {} TEXT NOT NULL DEFAULT '{{}}';", column)));
    }

    // 20-21. Images.
    QWL_TRY(db.exec(kImageBlobs));
    // Images stored before previews existed get NULL in both columns; read_image_preview answers
    // with the stored image for them.
    QWL_TRY(add_if_missing(db, "image_blobs", "preview_data",
                           {"ALTER TABLE image_blobs ADD COLUMN preview_data BLOB",
                            "ALTER TABLE image_blobs ADD COLUMN preview_mime TEXT"}));

    // 22-25. Books, and the book of every owned row.
    QWL_TRY(db.exec(kBooks));
    // Nullable and not filled here, since there may be no book yet. ensure_default_book creates
    // one and assigns the rows that are still NULL, so it has to run after this function.
    QWL_TRY(add_if_missing(db, "chapters", "book_id",
                           {"ALTER TABLE chapters ADD COLUMN book_id INTEGER",
                            "CREATE INDEX IF NOT EXISTS idx_chapters_book ON chapters(book_id)"}));
    QWL_TRY(add_if_missing(db, "format_profiles", "book_id",
                           {"ALTER TABLE format_profiles ADD COLUMN book_id INTEGER",
                            "CREATE INDEX IF NOT EXISTS idx_format_profiles_book ON format_profiles(book_id)"}));
    // Comes after the rebuild of step 16, which would otherwise drop this column and its index
    // along with the old table.
    QWL_TRY(add_if_missing(db, "format_pages", "book_id",
                           {"ALTER TABLE format_pages ADD COLUMN book_id INTEGER",
                            "CREATE INDEX IF NOT EXISTS idx_format_pages_book ON format_pages(book_id)"}));
    return {};
}

Status ensure_default_book(sql::Database& db, std::string_view default_title) {
    MigrationCopy copy;
    return ensure_default_book(db, default_title, copy);
}

// Needs the tables and book_id columns that init_project_schema adds. It can run at every open:
// once the old settings are moved and the rows assigned, the steps find nothing more to do apart
// from recording the active book.
Status ensure_default_book(sql::Database& db, std::string_view default_title, MigrationCopy& copy) {
    // Settings from before books existed are deleted below, also where the
    // first book already has a value of its own and the old one is dropped:
    // the copy comes first.
    std::int64_t legacy_settings = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM project_settings WHERE key IN ('subtitle', 'author_name', 'series_name', "
        "'series_number', 'publisher', 'isbn', 'copyright_year', 'language', 'description', 'cover_image_id', "
        "'book_title', 'editor_view_state', 'format_active_profile')"));
    // The key list above must name each setting that steps 5 to 7 delete; a key added to one of
    // those loops belongs there too, or it would be removed without a copy. Later opens count 0
    // and write none.
    if (legacy_settings > 0) QWL_TRY(copy.ensure(db));

    // 1-2. The first book, titled from the legacy project title when there is one.
    std::int64_t books = QWL_TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM books"));
    // The legacy title is used only while there is no book; step 6 deletes it either way.
    if (books == 0) {
        std::string title(default_title);
        auto legacy = QWL_TRY(get_setting(db, "book_title"));
        if (legacy) {
            // "  Dusk  " gives "Dusk", while a title of nothing but white space keeps the default.
            // The view points into `legacy`, so the text is copied into `title` while `legacy` is
            // still alive.
            std::string_view trimmed = trim_white_space(*legacy);
            if (!trimmed.empty()) title = std::string(trimmed);
        }
        QWL_TRY(db.execute("INSERT INTO books (title, sort_order) VALUES (?1, 0)", title));
    }

    // 3-4. Rows from before books existed belong to the first book.
    std::int64_t first = QWL_TRY(
        db.query_value<std::int64_t>("SELECT id FROM books ORDER BY sort_order ASC, id ASC LIMIT 1"));
    // Only rows without a book are touched, so chapters of a second book stay there. `first` can
    // be relied on because a book was inserted above if there was none.
    QWL_TRY(db.execute("UPDATE chapters SET book_id = ?1 WHERE book_id IS NULL", first));
    QWL_TRY(db.execute("UPDATE format_profiles SET book_id = ?1 WHERE book_id IS NULL", first));
    QWL_TRY(db.execute("UPDATE format_pages SET book_id = ?1 WHERE book_id IS NULL", first));

    // 5. Project-wide book details become the first book's; a value the book
    // already has wins.
    for (const char* key : {"subtitle", "author_name", "series_name", "series_number", "publisher", "isbn",
                            "copyright_year", "language", "description", "cover_image_id"}) {
        auto plain = QWL_TRY(get_setting(db, key));
        if (!plain) continue;
        // The orphan search reads the plain cover_image_id as well as keys of the form
        // `book:%:cover_image_id`. A change to the scoped key's form has to be made in that query
        // too, or a cover in use would count as an orphan.
        std::string scoped = book_setting_key(first, key);
        auto own = QWL_TRY(get_setting(db, scoped));
        if (!own) QWL_TRY(put_setting(db, scoped, *plain));
        // Deleted after the value is stored under the book's key. If the work stops between the
        // two, the next open finds the book's value present and just removes the plain key, so
        // nothing is lost.
        QWL_TRY(delete_setting(db, key));
    }

    // 6.
    QWL_TRY(delete_setting(db, "book_title"));

    // 7. Per-book memory of the editor and the typesetting page.
    for (const char* key : {"editor_view_state", "format_active_profile"}) {
        auto plain = QWL_TRY(get_setting(db, key));
        if (!plain) continue;
        // These keys put the name first and the book after it, as in `editor_view_state:1` for
        // book 1, so book_setting_key is not used here.
        std::string scoped = fmt::format("{}:{}", key, first);
        auto own = QWL_TRY(get_setting(db, scoped));
        if (!own) QWL_TRY(put_setting(db, scoped, *plain));
        QWL_TRY(delete_setting(db, key));
    }

    // 8. The active book, recorded at every open.
    std::int64_t active = QWL_TRY(resolve_active_book_id(db));
    // Resolved last, when at least one book is sure to exist. The id is stored as decimal text,
    // since project_settings keeps its values as TEXT.
    return put_setting(db, kActiveBookKey, std::to_string(active));
}

}  // namespace qwl::db
