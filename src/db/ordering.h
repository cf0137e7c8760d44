// Rewriting the list positions of rows: the story-bible lists (entities,
// photos, excerpts, free notes) are reordered by giving each id its place in
// the new list.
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

}  // namespace qwl::db
