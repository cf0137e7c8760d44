/*
 * Reads and writes single rows of `project_settings` and layers book scoping on top. The
 * book-scoped calls first resolve the active book, build the prefixed key from its id, then go
 * through the plain calls. Since the book is resolved anew each time, a changed active id
 * redirects the very next read or write.
 */
#include "db/settings.h"

#include <fmt/format.h>

#include "db/books.h"
#include "db/text.h"

namespace qwl::db {

Result<std::optional<std::string>> get_setting(sql::Database& db, std::string_view key) {
    return db.query_optional<std::string>("SELECT value FROM project_settings WHERE key = ?1", key);
}

Status put_setting(sql::Database& db, std::string_view key, std::string_view value) {
    QWL_TRY(db.execute("INSERT INTO project_settings (key, value) VALUES (?1, ?2)\n"
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       key, value));
    return {};
}

Status delete_setting(sql::Database& db, std::string_view key) {
    QWL_TRY(db.execute("DELETE FROM project_settings WHERE key = ?1", key));
    return {};
}

Result<std::int64_t> resolve_active_book_id(sql::Database& db) {
    auto stored = QWL_TRY(get_setting(db, kActiveBookKey));
    if (stored) {
        // With "7" stored but no book 7, the EXISTS query yields false and control falls through
        // to the first book. Text that does not parse takes the same way, so a stale setting is
        // not an error.
        if (auto id = parse_stored_id(*stored)) {
            bool exists = QWL_TRY(db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM books WHERE id = ?1)", *id));
            if (exists) return *id;
        }
    }
    return first_book_id(db);
}

std::string book_setting_key(std::int64_t book_id, std::string_view key) {
    return fmt::format("book:{}:{}", book_id, key);
}

Result<std::optional<std::string>> get_book_setting_value(sql::Database& db, std::string_view key) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    auto own = QWL_TRY(get_setting(db, book_setting_key(book, key)));
    // A row holding "" still counts as a value, so an empty book setting hides the project-wide
    // one.
    if (own) return own;
    return get_setting(db, key);
}

Status set_book_setting_value(sql::Database& db, std::string_view key, std::string_view value) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    return put_setting(db, book_setting_key(book, key), value);
}

Status delete_book_setting_value(sql::Database& db, std::string_view key) {
    std::int64_t book = QWL_TRY(resolve_active_book_id(db));
    QWL_TRY(delete_setting(db, book_setting_key(book, key)));
    return delete_setting(db, key);
}

}  // namespace qwl::db
