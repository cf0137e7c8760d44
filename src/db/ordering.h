// Rewriting the list positions of rows: the story-bible lists (entities,
// photos, excerpts, free notes) and the freeform board are reordered by giving
// each id its place in the new list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Runs `update_sql` (parameters: ?1 the position counted from 0, ?2 the id)
// once per id in list order, all inside one transaction: either every
// position is written or, on the first failing update, none is and its error
// is returned. An id given twice ends with its later position; ids that name
// no row change nothing; an empty list opens no transaction.
Status write_positions(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids);

// The same walk without a transaction: each update commits on its own, the
// first failing one ends the walk with its error and the positions written
// before it stay.
Status write_positions_each(sql::Database& db, std::string_view update_sql, const std::vector<std::int64_t>& ids);

}  // namespace qwl::db
