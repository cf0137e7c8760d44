// The comparison libraries: the read-only seed library installed with the
// program and the user's own library, each connection behind its own lock.
#pragma once

#include "util/guarded.h"
#include "util/sqlite.h"

namespace qwl::famous_books {

struct LibraryState {
    static constexpr const char* kRegistryName = "app_lib::famous_books::LibraryState";
    LibraryState(sql::Database s, sql::Database u) : seed(std::move(s)), user(std::move(u)) {}
    Guarded<sql::Database> seed;
    Guarded<sql::Database> user;
};

inline constexpr const char* kFamousBooksTableSql =
    "CREATE TABLE IF NOT EXISTS famous_books ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL, "
    "author TEXT DEFAULT '', "
    "source TEXT DEFAULT '', "
    "word_count INTEGER DEFAULT 0, "
    "analyses_json TEXT NOT NULL DEFAULT '{}', "
    "imported_at DATETIME DEFAULT CURRENT_TIMESTAMP)";

}  // namespace qwl::famous_books
