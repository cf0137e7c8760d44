// The typesetting defaults every new book starts with: three format profiles
// (two paperback trims and an ebook) and three front-matter pages.
#pragma once

#include <cstdint>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Does nothing when the book already has a format profile. Otherwise inserts
// the profiles and then the pages, statement by statement without a
// transaction: the first failure returns its error and keeps what came before.
Status seed_book_format_defaults(sql::Database& db, std::int64_t book_id);

}  // namespace qwl::db
