// palettes.db: schema, start-up refresh of the built-in palette, and the
// recovery from a damaged file that would otherwise stop every start.
#include <unistd.h>
#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <variant>

#include "palettes/palette_content.h"
#include "palettes/palette_state.h"
#include "palettes/palettes.h"
#include "util/clock.h"
#include "util/log.h"

namespace qwl::palettes {

const char* const kPaletteSchema = R"(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS palettes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    is_system INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS word_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    palette_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (palette_id) REFERENCES palettes(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS word_sections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (group_id) REFERENCES word_groups(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS word_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_id INTEGER NOT NULL,
    section_id INTEGER,
    word TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (group_id) REFERENCES word_groups(id) ON DELETE CASCADE,
    FOREIGN KEY (section_id) REFERENCES word_sections(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_word_groups_palette ON word_groups(palette_id);
CREATE INDEX IF NOT EXISTS idx_word_entries_group ON word_entries(group_id);
CREATE INDEX IF NOT EXISTS idx_word_entries_section ON word_entries(section_id);
CREATE INDEX IF NOT EXISTS idx_word_sections_group ON word_sections(group_id);
)";

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The columns each table must have for the palette code to work on it.
struct TableColumns {
    const char* table;
    std::array<const char*, 7> columns;
};
constexpr TableColumns kSchemaColumns[] = {
    {"palettes", {"id", "name", "description", "is_system", "is_active", "sort_order", "created_at"}},
    {"word_groups", {"id", "palette_id", "name", "description", "sort_order"}},
    {"word_sections", {"id", "group_id", "name", "sort_order"}},
    {"word_entries", {"id", "group_id", "section_id", "word", "sort_order"}},
};

// One failed attempt: the error text, and whether it shows that the file itself
// is unusable (as opposed to, say, a full disk or a folder in the way).
struct Failure {
    Error error;
    bool damaged = false;
};

// The result code SQLite left on the connection, without its extended part.
int primary_code(const sql::Database& db) { return sqlite3_extended_errcode(db.handle()) & 0xff; }

// The first column of the schema that an existing table lacks, as
// "table.column"; empty when none does. CREATE TABLE IF NOT EXISTS leaves such
// a table alone, so it is some other program's table. A file that cannot be
// read at all gives the read's error.
Result<std::string> missing_schema_column(sql::Database& db) {
    for (const auto& t : kSchemaColumns) {
        auto names = QWL_TRY(db.query_map<std::string>(
            "SELECT name FROM pragma_table_info(?1)", [](const sql::Statement& st) { return st.get_text(0); },
            std::string(t.table)));
        if (names.empty()) continue;  // not there yet: the schema creates it
        for (const char* c : t.columns) {
            if (!c) break;
            if (std::find(names.begin(), names.end(), c) == names.end()) return std::string(t.table) + "." + c;
        }
    }
    return std::string();
}

// Classifies a failed statement; call right after the failure, before anything
// else runs on the connection.
Failure classify(sql::Database& db, Error e) {
    int code = primary_code(db);
    bool damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    if (!damaged) {
        auto missing = missing_schema_column(db);
        damaged = missing.ok() && !missing.value().empty();
    }
    return Failure{std::move(e), damaged};
}

// The on/off state of every system palette, by name; a later row of the same
// name wins.
struct RememberedStates {
    std::map<std::string, bool> on;
};

Result<RememberedStates> remember_states(sql::Database& db, bool& damaged) {
    RememberedStates out;
    sql::Statement st = QWL_TRY(db.prepare("SELECT name, is_active FROM palettes WHERE is_system = 1"));
    while (QWL_TRY(st.step())) {
        std::string name = QWL_TRY(st.get_text(0));
        if (st.column_type(1) != SQLITE_INTEGER) damaged = true;
        std::int64_t active = QWL_TRY(st.get_int64(1));
        out.on[std::move(name)] = active != 0;
    }
    return out;
}

// Steps 5 to 7 of the refresh, inside the open transaction.
Status rewrite_system_palettes(sql::Database& db, const RememberedStates& states) {
    QWL_TRY(db.exec(
        "DELETE FROM word_entries WHERE group_id IN (SELECT id FROM word_groups WHERE palette_id IN "
        "(SELECT id FROM palettes WHERE is_system = 1));"
        "DELETE FROM word_sections WHERE group_id IN (SELECT id FROM word_groups WHERE palette_id IN "
        "(SELECT id FROM palettes WHERE is_system = 1));"
        "DELETE FROM word_groups WHERE palette_id IN (SELECT id FROM palettes WHERE is_system = 1);"
        "DELETE FROM palettes WHERE is_system = 1;"));
    QWL_TRY(seed_system_palette(db));
    sql::Statement update =
        QWL_TRY(db.prepare("UPDATE palettes SET is_active = ?1 WHERE is_system = 1 AND name = ?2"));
    for (const auto& [name, on] : states.on) {
        QWL_TRY(update.bind(1, static_cast<std::int64_t>(on ? 1 : 0)));
        QWL_TRY(update.bind(2, name));
        QWL_TRY(update.step());
        QWL_TRY(update.reset());
    }
    return {};
}

// One attempt at init_palettes_db; on failure the connection is closed.
std::variant<sql::Database, Failure> attempt(const std::string& path) {
    auto opened = sql::Database::open(path, sql::kOpenReadWrite);
    if (!opened.ok()) return Failure{std::move(opened).take_error(), false};
    sql::Database db = std::move(opened).take();
    db.set_busy_timeout(kBusyTimeoutMs);
    if (auto s = register_palette_functions(db); !s.ok()) return Failure{std::move(s).take_error(), false};

    // Looked at before the schema batch writes anything, so that a foreign file
    // is moved aside exactly as it was.
    auto missing = missing_schema_column(db);
    if (!missing.ok()) return classify(db, std::move(missing).take_error());
    if (!missing.value().empty())
        return Failure{err("the table " + missing.value().substr(0, missing.value().find('.')) +
                           " has no column " + missing.value().substr(missing.value().find('.') + 1)),
                       true};

    if (auto s = db.exec(kPaletteSchema); !s.ok()) return classify(db, std::move(s).take_error());

    bool bad_state = false;
    auto states = remember_states(db, bad_state);
    if (!states.ok()) {
        Failure f = classify(db, std::move(states).take_error());
        f.damaged = f.damaged || bad_state;
        return f;
    }

    if (auto s = db.exec("BEGIN DEFERRED"); !s.ok()) return classify(db, std::move(s).take_error());
    if (auto s = rewrite_system_palettes(db, states.value()); !s.ok()) {
        Failure f = classify(db, std::move(s).take_error());
        (void)db.exec("ROLLBACK");
        return f;
    }
    if (auto s = db.exec("COMMIT"); !s.ok()) {
        Failure f = classify(db, std::move(s).take_error());
        if (db.in_transaction()) (void)db.exec("ROLLBACK");
        return f;
    }
    return db;
}

// SQLite may delete or rewrite the journal companions of a file it cannot
// read while it finds that out, so a copy of each is held first; the damaged
// file must be kept aside whole, companions included.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

std::string held_name(const std::string& file, const char* suffix) {
    return file + suffix + ".held-" + std::to_string(::getpid());
}

void hold_companions(const std::string& file) {
    for (const char* suffix : kCompanions) {
        std::string companion = file + suffix;
        std::error_code ec;
        if (std::filesystem::is_regular_file(companion, ec))
            std::filesystem::copy_file(companion, held_name(file, suffix),
                                       std::filesystem::copy_options::overwrite_existing, ec);
    }
}

void release_companions(const std::string& file) {
    for (const char* suffix : kCompanions) ::unlink(held_name(file, suffix).c_str());
}

// Moves the damaged file and its journal companions aside under one new name;
// returns that name, or the error of the rename.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::string base = file.string() + ".damaged-" + clock::utc_file_stamp();
    fs::path target = base;
    std::error_code ec;
    // Two damaged files within one second must not overwrite each other.
    for (int n = 2; fs::exists(target, ec) || fs::exists(target.string() + "-journal", ec); ++n)
        target = base + "-" + std::to_string(n);
    fs::rename(file, target, ec);
    if (ec) return err(fmt::format("could not move the damaged {} aside: {}", file.string(), ec.message()));
    for (const char* suffix : kCompanions) {
        fs::path companion = file.string() + suffix;
        fs::path held = held_name(file.string(), suffix);
        if (fs::exists(held, ec)) {
            // The held name keeps the bytes the file had before SQLite looked.
            fs::rename(held, target.string() + suffix, ec);
            fs::remove(companion, ec);
        } else if (fs::exists(companion, ec)) {
            fs::rename(companion, target.string() + suffix, ec);
        }
    }
    return target;
}

}  // namespace

Status seed_system_palette(sql::Database& db) {
    using namespace content;
    sql::Statement palette = QWL_TRY(db.prepare(
        "INSERT INTO palettes (name, description, is_system, is_active, sort_order) VALUES (?1, ?2, 1, 1, 0)"));
    QWL_TRY(palette.bind(1, kPaletteName));
    QWL_TRY(palette.bind(2, kPaletteDescription));
    QWL_TRY(palette.step());
    const std::int64_t palette_id = db.last_insert_rowid();

    sql::Statement described = QWL_TRY(
        db.prepare("INSERT INTO word_groups (palette_id, name, description, sort_order) VALUES (?1, ?2, ?3, ?4)"));
    sql::Statement plain =
        QWL_TRY(db.prepare("INSERT INTO word_groups (palette_id, name, sort_order) VALUES (?1, ?2, ?3)"));
    sql::Statement section =
        QWL_TRY(db.prepare("INSERT INTO word_sections (group_id, name, sort_order) VALUES (?1, ?2, ?3)"));
    sql::Statement in_section = QWL_TRY(
        db.prepare("INSERT INTO word_entries (group_id, section_id, word, sort_order) VALUES (?1, ?2, ?3, ?4)"));
    sql::Statement in_group =
        QWL_TRY(db.prepare("INSERT INTO word_entries (group_id, word, sort_order) VALUES (?1, ?2, ?3)"));

    std::int64_t group_order = 0;
    for (const Group& g : kGroups) {
        sql::Statement& insert = g.has_description ? described : plain;
        QWL_TRY(insert.bind(1, palette_id));
        QWL_TRY(insert.bind(2, g.name));
        if (g.has_description) {
            QWL_TRY(insert.bind(3, g.description));
            QWL_TRY(insert.bind(4, group_order));
        } else {
            QWL_TRY(insert.bind(3, group_order));
        }
        QWL_TRY(insert.step());
        QWL_TRY(insert.reset());
        const std::int64_t group_id = db.last_insert_rowid();
        ++group_order;

        for (std::uint32_t j = 0; j < g.section_count; ++j) {
            const Section& s = kSections[g.first_section + j];
            QWL_TRY(section.bind(1, group_id));
            QWL_TRY(section.bind(2, s.name));
            QWL_TRY(section.bind(3, static_cast<std::int64_t>(j)));
            QWL_TRY(section.step());
            QWL_TRY(section.reset());
            const std::int64_t section_id = db.last_insert_rowid();
            for (std::uint32_t k = 0; k < s.phrase_count; ++k) {
                QWL_TRY(in_section.bind(1, group_id));
                QWL_TRY(in_section.bind(2, section_id));
                QWL_TRY(in_section.bind(3, kPhrases[s.first_phrase + k]));
                QWL_TRY(in_section.bind(4, static_cast<std::int64_t>(k)));
                QWL_TRY(in_section.step());
                QWL_TRY(in_section.reset());
            }
        }
        for (std::uint32_t k = 0; k < g.phrase_count; ++k) {
            QWL_TRY(in_group.bind(1, group_id));
            QWL_TRY(in_group.bind(2, kPhrases[g.first_phrase + k]));
            QWL_TRY(in_group.bind(3, static_cast<std::int64_t>(k)));
            QWL_TRY(in_group.step());
            QWL_TRY(in_group.reset());
        }
    }
    return {};
}

Result<sql::Database> init_palettes_db(const std::string& path) {
    auto r = attempt(path);
    if (auto* f = std::get_if<Failure>(&r)) return std::move(f->error);
    return std::move(std::get<sql::Database>(r));
}

Result<sql::Database> open_palettes_db(const std::string& path) {
    hold_companions(path);
    auto first = attempt(path);
    auto* f = std::get_if<Failure>(&first);
    if (!f || !f->damaged) {
        release_companions(path);
        if (!f) return std::move(std::get<sql::Database>(first));
        return std::move(f->error);
    }
    // The failed attempt has closed its connection, so the file can be moved.
    auto moved = move_aside(path);
    release_companions(path);
    if (!moved.ok()) return std::move(f->error);
    log::warn("app_lib::palettes", "{} is damaged ({}); it was moved to {} and a new one is made", path,
              f->error.message, moved.value().string());
    return init_palettes_db(path);
}

}  // namespace qwl::palettes
