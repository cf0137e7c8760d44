// Rewriting the list positions of rows: every reorder command (books,
// chapters, planning notes, entities, photos, excerpts, free notes, matter
// pages, board columns and cards) gives each id its place in the new list
// through the one writer here, and so does the numbering of a chapter's
// versions, so that a reorder is stored whole or not at all, whether it fails
// or the process is killed part-way.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Runs `update_sql` (parameters: ?1 the position, counted from `first`, ?2 the
// id) once per id in list order, all as one write (a savepoint, so it also nests
// inside a caller's transaction): either every position is written or, on
// the first failing update, none is and its error is returned. An id given
// twice ends with its later position; ids that name no row change nothing;
// an empty list writes nothing.
Status write_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids,
                       std::int64_t first = 0);

}  // namespace qwl::db
