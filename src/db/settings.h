// The settings store of a project (`project_settings`: text keys, text values)
// and the rules built on it: which book is active, and book-scoped keys
// "book:{id}:{key}" that fall back to the plain key when the book has no row.
//
// None of these take a lock: the caller holds the project lock (with_project)
// or owns the connection. A missing key reads as none, an empty value as "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kActiveBookKey = "active_book_id";

Result<std::optional<std::string>> get_setting(sql::Database& db, std::string_view key);
// Upsert: one row per key, the value replaced.
Status put_setting(sql::Database& db, std::string_view key, std::string_view value);
// Deleting a key that does not exist succeeds.
Status delete_setting(sql::Database& db, std::string_view key);

// The active book: `active_book_id` when it parses as an id and that book
// exists, else the first book (lowest sort_order, then id). Writes nothing.
// "Query returned no rows" when the project has no book. Call it every time a
// book-scoped query runs; never cache the answer.
Result<std::int64_t> resolve_active_book_id(sql::Database& db);

// "book:{id}:{key}".
std::string book_setting_key(std::int64_t book_id, std::string_view key);

// The active book's value of `key`; only when the book has no row of its own,
// the plain project-wide `key` (which may be absent too).
Result<std::optional<std::string>> get_book_setting_value(sql::Database& db, std::string_view key);
// Writes the active book's key; the plain key is left alone.
Status set_book_setting_value(sql::Database& db, std::string_view key, std::string_view value);
// Deletes the active book's key, then the plain key of the same name (so the
// project-wide fallback is gone for every book). Two statements, no transaction.
Status delete_book_setting_value(sql::Database& db, std::string_view key);

}  // namespace qwl::db
