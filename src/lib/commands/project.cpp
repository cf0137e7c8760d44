// Commands of the project store: opening and closing the project, the settings
// store, books and the active book, and book-scoped settings. Each decodes,
// calls the db module inside the project frame and encodes.
#include <fmt/format.h>

#include "commands_gen.h"
#include "db/books.h"
#include "db/project.h"
#include "db/settings.h"

namespace qwl::cmd {
namespace {

// An absent value becomes JSON null while a stored empty string stays "", so the caller can tell
// an unset key from a blank one.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// ---- open and close -------------------------------------------------------------

Result<Json> open_project(db::AppState& state, std::string filepath) {
    // Called on the state itself, not through with_project, which the commands below use to obtain
    // a connection. A failure leaves here as the error reply, so null is answered only on success.
    QWL_TRY(db::open_project(state, filepath));
    return Json(nullptr);
}

Result<Json> close_project(db::AppState& state) {
    QWL_TRY(db::close_project(state));
    return Json(nullptr);
}

// ---- project settings -------------------------------------------------------------

Result<Json> get_project_setting(db::AppState& state, std::string key) {
    // The lambda borrows key by reference, which holds because with_project hands back its Result
    // before this function's parameters are destroyed.
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Two outcomes stay apart: a failed read ends the lambda with an error, a key without a
        // value answers null.
        return optional_text(QWL_TRY(db::get_setting(conn, key)));
    });
}

Result<Json> set_project_setting(db::AppState& state, std::string key, std::string value) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::put_setting(conn, key, value));
        return Json(nullptr);
    });
}

// ---- books ----------------------------------------------------------------------------

Result<Json> list_books(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        auto rows = QWL_TRY(db::list_books_rows(conn));
        // Starting from an array keeps the reply a list even when there are no rows: the answer is
        // then [], not null.
        Json out = Json::array();
        for (const auto& b : rows) out.push_back(db::book_json(b));
        return out;
    });
}

Result<Json> get_active_book(db::AppState& state) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return db::book_json(QWL_TRY(db::get_book_row(conn)));
    });
}

Result<Json> set_active_book(db::AppState& state, std::int64_t bookId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // Every failure, a missing book or a database error, reads the same.
        if (!db::store_active_book(conn, bookId).ok()) return err(fmt::format("No book with id {}", bookId));
        return Json(nullptr);
    });
}

Result<Json> create_book(db::AppState& state, std::string title) {
    // The title is checked before the lock, so it is refused with nothing open too.
    std::string checked = QWL_TRY(db::checked_book_title(title));
    // The lambda stores checked, not the raw title, so whatever checked_book_title returned is the
    // text that reaches the table. The value from the insert is the reply.
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(db::insert_book(conn, checked)));
    });
}

Result<Json> rename_book(db::AppState& state, std::int64_t bookId, std::string title) {
    // Same order as in create_book: a refused title returns before with_project runs, so with no
    // project open the caller still gets the title's error first.
    std::string checked = QWL_TRY(db::checked_book_title(title));
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::rename_book_row(conn, bookId, checked));
        return Json(nullptr);
    });
}

Result<Json> reorder_books(db::AppState& state, std::vector<std::int64_t> ids) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The ids go on in the order received; duplicates, gaps and unknown ids are not examined
        // here, so any rule about them belongs to reorder_book_rows.
        QWL_TRY(db::reorder_book_rows(conn, ids));
        return Json(nullptr);
    });
}

Result<Json> delete_book(db::AppState& state, std::int64_t bookId) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::remove_book(conn, bookId));
        return Json(nullptr);
    });
}

// ---- book-scoped settings --------------------------------------------------------------

Result<Json> get_book_setting(db::AppState& state, std::string key) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // No book id is passed, so which book the key belongs to is settled below this layer. A
        // missing value answers null, as in get_project_setting.
        return optional_text(QWL_TRY(db::get_book_setting_value(conn, key)));
    });
}

Result<Json> set_book_setting(db::AppState& state, std::string key, std::string value) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::set_book_setting_value(conn, key, value));
        return Json(nullptr);
    });
}

Result<Json> delete_book_setting(db::AppState& state, std::string key) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::delete_book_setting_value(conn, key));
        return Json(nullptr);
    });
}

}  // namespace qwl::cmd
