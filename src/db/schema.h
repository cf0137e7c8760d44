// Bringing a project file to the current format. Files carry no schema
// version: every open probes the file and repairs what is missing, so both
// steps run on new and old files alike and do nothing when their work is done.
//
//   check_project_file   refuses a database that is not a project file
//   init_project_schema  creates missing tables, indexes and columns, rebuilds
//                        the two tables whose old shapes need it, renumbers
//                        chapter versions
//   ensure_default_book  at least one book; rows and settings from before books
//                        existed given to the first book; active book recorded
//
// Statements commit one by one (a failure keeps what came before; the next
// open repeats only what is still missing), except the table rebuilds, which
// each run in one transaction. Before the first step of an open that drops a
// table, deletes rows or settings, or overwrites a stored value, a copy of the
// whole file is written beside it ("<file>.before-migration-<stamp>.bak", see
// MigrationCopy); steps that only add (tables, columns, a first book, a
// missing per-book value) need none. Renumbering chapter versions keeps their
// order, which is all the numbers say, and needs none either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kNotAProjectFile = "not a project file";

// A new (empty) database or one with a `chapters` table passes; any other
// database with tables of its own is refused with "not a project file". A file
// that is not SQLite fails with SQLite's "file is not a database".
Status check_project_file(sql::Database& db);

// The safety copy of one open: written at most once, before the first step
// that needs it, whole or not at all (whole_copy.h). A copy cut off by the end
// of the program leaves only its temporary file, which the next copy beside
// the same file removes. In-memory databases get none.
class MigrationCopy {
public:
    // Refuse: a step that needs the copy fails instead (a file opened only to
    // read must not get one beside it). Skip: the file is a private scratch
    // copy that nobody needs protected.
    enum class Mode { Write, Refuse, Skip };
    MigrationCopy() = default;
    explicit MigrationCopy(Mode mode) : mode_(mode) {}
    Status ensure(sql::Database& db);
    bool written() const { return done_; }

private:
    Mode mode_ = Mode::Write;
    bool done_ = false;
};

// Both steps share the copy of one open; the forms without one use their own.
Status init_project_schema(sql::Database& db, MigrationCopy& copy);
Status init_project_schema(sql::Database& db);

Status ensure_default_book(sql::Database& db, std::string_view default_title, MigrationCopy& copy);
Status ensure_default_book(sql::Database& db, std::string_view default_title);

// The first format profile by sort_order, then id; none when there is none.
Result<std::optional<std::int64_t>> first_format_profile_id(sql::Database& db);

// Where the safety copy of `db_file` goes: beside it, named after it with the
// given UTC stamp ("YYYYMMDD-HHMMSS") and, from the second on, a counter.
// Only names that no file has are used.
std::string safety_copy_path(const std::string& db_file, const std::string& stamp, int attempt);

}  // namespace qwl::db
