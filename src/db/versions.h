// Numbering inside a chapter's version family: the live row and the rows whose
// `version_of` names it.
#pragma once

#include <cstdint>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Gives the family of live row `live_id` the numbers 1, 2, 3 ... in their
// present order: numbered rows first by `version_seq`, then unnumbered rows by
// id (trashed rows included). Written through the list-position writer: all
// the numbers or none, inside the caller's transaction when there is one.
Status renumber_versions(sql::Database& db, std::int64_t live_id);

}  // namespace qwl::db
