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
// each run in one transaction. Before the first step that drops a table or
// deletes rows, a copy of the whole file is written beside it with VACUUM INTO.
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

Status init_project_schema(sql::Database& db);

Status ensure_default_book(sql::Database& db, std::string_view default_title);

// The first format profile by sort_order, then id; none when there is none.
Result<std::optional<std::int64_t>> first_format_profile_id(sql::Database& db);

// Where the safety copy of `db_file` goes: beside it, named after it with the
// given UTC stamp ("YYYYMMDD-HHMMSS") and, from the second on, a counter.
std::string safety_copy_path(const std::string& db_file, const std::string& stamp, int attempt);

}  // namespace qwl::db
