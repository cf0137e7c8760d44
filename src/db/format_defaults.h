// The typesetting defaults every new book starts with: three format profiles
// (two paperback trims and an ebook) and three front-matter pages.
#pragma once

#include <cstdint>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Does nothing when the book already has a format profile. Otherwise inserts
// the profiles and then the pages as one unit (a savepoint, so it nests in a
// caller's transaction): the first failure returns its error and nothing of
// the defaults stays.
Status seed_book_format_defaults(sql::Database& db, std::int64_t book_id);

}  // namespace qwl::db
