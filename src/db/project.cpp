#include "db/project.h"

#include "db/schema.h"
#include "db/text.h"

namespace qwl::db {

Result<sql::Database> open_project_file(const std::string& filepath) {
    // SQLite reads the name up to its first NUL; a name with one inside would
    // open some other file than the one asked for.
    if (filepath.find('\0') != std::string::npos) return err(sql::error_text(SQLITE_CANTOPEN));
    sql::Database db = QWL_TRY(sql::Database::open(filepath, sql::kOpenReadWrite));
    db.set_busy_timeout(kBusyTimeoutMs);
    QWL_TRY(check_project_file(db));
    QWL_TRY(init_project_schema(db));
    QWL_TRY(ensure_default_book(db, default_book_title(filepath)));
    return db;
}

Status open_project(AppState& state, const std::string& filepath) {
    // On any failure below the new connection closes as it goes out of scope.
    sql::Database fresh = QWL_TRY(open_project_file(filepath));

    auto conn = state.conn.lock();
    if (!conn.ok()) return std::move(conn).take_error();
    // The old connection closes when it is replaced.
    **conn = std::move(fresh);
    auto path = state.path.lock();
    if (!path.ok()) return std::move(path).take_error();
    **path = filepath;
    return {};
}

Status close_project(AppState& state) {
    auto conn = state.conn.lock();
    if (!conn.ok()) return std::move(conn).take_error();
    conn.value()->reset();
    auto path = state.path.lock();
    if (!path.ok()) return std::move(path).take_error();
    path.value()->clear();
    return {};
}

}  // namespace qwl::db
