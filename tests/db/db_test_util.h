// Helpers for tests of project files: reading a file's real shape back through
// SQLite's own pragmas, comparing it with the expected format, and a full
// deterministic dump for "nothing changed" checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/schema_expect.h"
#include "util/sqlite.h"

namespace qwl::testing {

inline sql::Database open_raw(const std::filesystem::path& p) {
    auto r = sql::Database::open(p.string());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return std::move(r).take();
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds a database at `target` from an SQL script.
inline void build_from_sql(const std::filesystem::path& target, const std::string& script) {
    auto db = open_raw(target);
    auto s = db.exec(script);
    ASSERT_TRUE(s.ok()) << s.error();
}

inline std::filesystem::path legacy_fixture(const std::string& name) {
    return std::filesystem::path(QWL_FIXTURES_DIR) / "legacy" / name;
}

inline std::int64_t count(sql::Database& db, const std::string& sql) {
    auto r = db.query_value<std::int64_t>(sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : -1;
}

inline std::vector<std::string> strings(sql::Database& db, const std::string& sql) {
    auto r = db.query_map<std::string>(sql, [](const sql::Statement& st) -> Result<std::string> {
        if (st.is_null(0)) return std::string("<null>");
        if (st.column_type(0) == SQLITE_INTEGER) return std::to_string(st.get_int64(0).value());
        return st.get_text(0);
    });
    EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : std::vector<std::string>{};
}

// User tables (not sqlite_*), sorted.
inline std::vector<std::string> table_names(sql::Database& db) {
    return strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                       "ORDER BY name");
}

// Named indexes (not the automatic ones behind UNIQUE / PRIMARY KEY), sorted.
inline std::vector<std::string> index_names(sql::Database& db) {
    return strings(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
}

// One line per column: "name TYPE nn=1 dflt=... pk=N".
inline std::vector<std::string> actual_columns(sql::Database& db, const std::string& table) {
    return strings(db, fmt::format("SELECT name || ' ' || type || ' nn=' || \"notnull\" || ' dflt=' || "
                                   "COALESCE(dflt_value, '<none>') || ' pk=' || pk FROM pragma_table_info('{}') "
                                   "ORDER BY cid",
                                   table));
}

inline std::vector<std::string> expected_columns(const ExpectedTable& t) {
    std::vector<std::string> out;
    for (const auto& c : t.columns)
        out.push_back(fmt::format("{} {} nn={} dflt={} pk={}", c.name, c.type, c.notnull ? 1 : 0,
                                  c.dflt ? c.dflt : "<none>", c.pk));
    return out;
}

// Compares the whole file with the expected format. With `same_order` the
// columns must also stand in the order of a new file.
inline void expect_project_schema(sql::Database& db, bool same_order) {
    std::vector<std::string> want_tables;
    for (const auto& t : expected_tables()) want_tables.push_back(t.name);
    std::sort(want_tables.begin(), want_tables.end());
    EXPECT_EQ(table_names(db), want_tables);

    for (const auto& t : expected_tables()) {
        SCOPED_TRACE(t.name);
        auto got = actual_columns(db, t.name);
        auto want = expected_columns(t);
        if (!same_order) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
        // Ids are never reused: every table led by `id` uses AUTOINCREMENT,
        // except the one-row settings table.
        std::string sql = strings(db, fmt::format("SELECT sql FROM sqlite_master WHERE name = '{}'", t.name)).at(0);
        bool has_id = std::string(t.columns.front().name) == "id";
        bool autoinc = sql.find("AUTOINCREMENT") != std::string::npos;
        EXPECT_EQ(autoinc, has_id && std::string(t.name) != "writing_settings") << sql;
    }

    std::vector<std::string> want_indexes;
    for (const auto& i : expected_indexes()) {
        want_indexes.push_back(i.name);
        SCOPED_TRACE(i.name);
        EXPECT_EQ(strings(db, fmt::format("SELECT tbl_name FROM sqlite_master WHERE name = '{}'", i.name)),
                  std::vector<std::string>{i.table});
        std::vector<std::string> cols(i.columns.begin(), i.columns.end());
        EXPECT_EQ(strings(db, fmt::format("SELECT name FROM pragma_index_info('{}') ORDER BY seqno", i.name)), cols);
    }
    std::sort(want_indexes.begin(), want_indexes.end());
    EXPECT_EQ(index_names(db), want_indexes);

    std::set<std::string> want_fks, got_fks;
    for (const auto& f : expected_foreign_keys())
        want_fks.insert(fmt::format("{}.{} -> {}.{} {}", f.table, f.from, f.to_table, f.to, f.on_delete));
    for (const auto& t : expected_tables()) {
        for (const auto& line :
             strings(db, fmt::format("SELECT '{0}.' || \"from\" || ' -> ' || \"table\" || '.' || \"to\" || ' ' || "
                                     "on_delete FROM pragma_foreign_key_list('{0}')",
                                     t.name)))
            got_fks.insert(line);
    }
    EXPECT_EQ(got_fks, want_fks);
}

// Every object's SQL and every row of every table (sqlite_sequence included),
// in a fixed order: equal dumps mean equal files for our purposes.
inline std::string dump(sql::Database& db) {
    std::string out;
    for (const auto& s : strings(db, "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master "
                                     "ORDER BY type, name"))
        out += s + "\n";
    auto tables = strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (const auto& t : tables) {
        auto cols = strings(db, fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", t));
        std::string expr;
        for (const auto& c : cols) {
            if (!expr.empty()) expr += " || '|' || ";
            expr += fmt::format("quote(\"{}\")", c);
        }
        std::string order = "rowid";
        for (const auto& row : strings(db, fmt::format("SELECT {} FROM \"{}\" ORDER BY {}", expr, t, order)))
            out += t + ": " + row + "\n";
    }
    return out;
}

inline std::string dump_file(const std::filesystem::path& p) {
    auto db = open_raw(p);
    return dump(db);
}

// Runs the sqlite3-tools `sqldiff` on two files; returns what it printed.
inline std::string sqldiff(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string cmd = fmt::format("sqldiff '{}' '{}' 2>&1", a.string(), b.string());
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int rc = pclose(p);
        if (rc != 0) out += fmt::format("<sqldiff exit {}>", rc);
    } else {
        out = "<could not run sqldiff>";
    }
    return out;
}

}  // namespace qwl::testing
