/*
 * Reads and changes the books table over the caller's connection, along with the rows and settings
 * that hang off a book. The list and single-book queries share one column list and one row reader,
 * so those two must stay in the same order. Adding a book places it after the highest sort_order,
 * then seeds its format defaults and first chapter. Removal runs inside one transaction and, when
 * the stored active id named the removed book, stores the first remaining one. QWL_TRY leaves a
 * function at its first failed step, so later steps rely on the earlier ones having worked.
 */
#include "db/books.h"

#include <fmt/format.h>

#include "db/format_defaults.h"
#include "db/ordering.h"
#include "db/settings.h"
#include "db/text.h"

namespace qwl::db {
namespace {

// The column order is the order read_book unpacks, and the trailing space lets callers append
// WHERE or ORDER BY. A NULL deleted flag counts as not trashed: a book with one live chapter, two
// versions of it and one trashed chapter counts 1.
constexpr const char* kBookColumns =
    "SELECT b.id, b.title, b.sort_order, "
    "(SELECT COUNT(*) FROM chapters c WHERE c.book_id = b.id "
    "AND COALESCE(c.deleted, 0) = 0 AND c.version_of IS NULL), "
    "b.created_at FROM books b ";

Result<Book> read_book(const sql::Statement& st) {
    // The extra parentheses keep the commas of the template arguments inside a single macro
    // argument.
    auto [id, title, sort_order, count, created] =
        QWL_TRY((sql::read_row<std::int64_t, std::string, std::int64_t, std::int64_t, std::string>(st)));
    return Book{id, std::move(title), sort_order, count, std::move(created)};
}

}  // namespace

Json book_json(const Book& b) {
    Json j = Json::object();
    j["id"] = b.id;
    j["title"] = b.title;
    j["sort_order"] = b.sort_order;
    j["chapter_count"] = b.chapter_count;
    j["created_at"] = b.created_at;
    return j;
}

Result<std::string> checked_book_title(std::string_view title) {
    std::string_view t = trim_white_space(title);
    if (t.empty()) return err(kBookTitleEmpty);
    // The trimmed view still points into the caller's text, so the result is an owned copy.
    return std::string(t);
}

Result<std::int64_t> first_book_id(sql::Database& db) {
    return db.query_value<std::int64_t>("SELECT id FROM books ORDER BY sort_order ASC, id ASC LIMIT 1");
}

Result<std::vector<Book>> list_books_rows(sql::Database& db) {
    return db.query_map<Book>(std::string(kBookColumns) + "ORDER BY b.sort_order ASC, b.id ASC", read_book);
}

Result<Book> get_book_row(sql::Database& db) {
    std::int64_t id = QWL_TRY(resolve_active_book_id(db));
    auto rows = QWL_TRY(db.query_map<Book>(std::string(kBookColumns) + "WHERE b.id = ?1", read_book, id));
    if (rows.empty()) return err(sql::kNoRows);
    return std::move(rows.front());
}

Result<std::int64_t> insert_book(sql::Database& db, std::string_view title) {
    // The fallback of -1 gives the first book position 0; with books at 0, 1 and 2 the new one
    // gets 3.
    std::int64_t last = QWL_TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) FROM books"));
    QWL_TRY(db.execute("INSERT INTO books (title, sort_order) VALUES (?1, ?2)", title, last + 1));
    // Must be read before the seeding and the chapter insert, because a later insert on this
    // connection would replace the value.
    std::int64_t id = db.last_insert_rowid();
    QWL_TRY(seed_book_format_defaults(db, id));
    // Position 1 matches what create_chapter_row gives the first chapter of a book that has none.
    QWL_TRY(db.execute("INSERT INTO chapters (title, content, sort_order, book_id) VALUES (?1, ?2, ?3, ?4)",
                       "Chapter 1", sql::Blob{}, std::int64_t{1}, id));
    return id;
}

Status rename_book_row(sql::Database& db, std::int64_t id, std::string_view title) {
    QWL_TRY(db.execute("UPDATE books SET title = ?1 WHERE id = ?2", title, id));
    return {};
}

Status reorder_book_rows(sql::Database& db, const std::vector<std::int64_t>& ids) {
    return write_positions(db, "UPDATE books SET sort_order = ?1 WHERE id = ?2", ids);
}

Status store_active_book(sql::Database& db, std::int64_t id) {
    // EXISTS yields a row even for an unknown id, so absence arrives as false and is turned into
    // the no-rows error here.
    bool exists = QWL_TRY(db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM books WHERE id = ?1)", id));
    if (!exists) return err(sql::kNoRows);
    return put_setting(db, kActiveBookKey, std::to_string(id));
}

namespace {

// Everything of remove_book after BEGIN and before COMMIT.
Status remove_book_rows(sql::Database& db, std::int64_t id) {
    // Collected before the profiles are deleted, because the format_scroll_ keys further down are
    // built from these ids.
    auto profiles = QWL_TRY(db.query_map<std::int64_t>(
        "SELECT id FROM format_profiles WHERE book_id = ?1",
        [](const sql::Statement& st) { return st.get_int64(0); }, id));

    // These rows are found through their chapter's book_id, so they must go before the chapters
    // do. Table names cannot be bound as parameters, hence the formatting from a fixed list.
    for (const char* table : {"comments", "state_markers", "time_section_order", "entity_notes"}) {
        QWL_TRY(db.execute(
            fmt::format("DELETE FROM {} WHERE chapter_id IN (SELECT id FROM chapters WHERE book_id = ?1)", table),
            id));
    }
    QWL_TRY(db.execute("DELETE FROM chapters WHERE book_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM format_profiles WHERE book_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM format_pages WHERE book_id = ?1", id));

    // Book-scoped keys by exact, case-sensitive prefix. The prefix ends with the
    // colon after the id, so book 1 never takes the keys of book 10 with it.
    QWL_TRY(db.execute("DELETE FROM project_settings WHERE substr(key, 1, length(?1)) = ?1",
                       fmt::format("book:{}:", id)));
    // Here the id ends the key, so whole keys are compared and book 1 leaves the keys of book 12
    // alone.
    QWL_TRY(db.execute("DELETE FROM project_settings WHERE key IN (?1, ?2)", fmt::format("editor_view_state:{}", id),
                       fmt::format("format_active_profile:{}", id)));
    for (std::int64_t profile : profiles) QWL_TRY(delete_setting(db, fmt::format("format_scroll_{}", profile)));

    // Goes before the active book is chosen again; otherwise first_book_id could return the book
    // being removed.
    QWL_TRY(db.execute("DELETE FROM books WHERE id = ?1", id));

    auto active = QWL_TRY(get_setting(db, kActiveBookKey));
    if (active) {
        // A stored value that does not parse, or that names another book, is left as it is.
        auto named = parse_stored_id(*active);
        if (named && *named == id) {
            std::int64_t first = QWL_TRY(first_book_id(db));
            QWL_TRY(put_setting(db, kActiveBookKey, std::to_string(first)));
        }
    }
    return {};
}

}  // namespace

Status remove_book(sql::Database& db, std::int64_t id) {
    std::int64_t count = QWL_TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM books"));
    // With two books the removal may go ahead and leaves one for first_book_id to find; with one
    // it is refused before a transaction is opened.
    if (count < 2) return err(kLastBook);
    auto tx = QWL_TRY(db.transaction());
    // Any failure below leaves through the transaction's destructor: rolled back.
    QWL_TRY(remove_book_rows(db, id));
    return tx.commit();
}

}  // namespace qwl::db
