#include "db/project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "db/file_paths.h"
#include "db/schema.h"
#include "db/text.h"

namespace qwl::db {

Result<sql::Database> open_project_file(const std::string& filepath) {
    // Refused before anything is opened or created (see file_paths.h).
    if (auto bad = check_file_path(filepath); !bad.ok())
        return err(fmt::format("cannot open {}: {}", printable_path(filepath), bad.error()));
    struct stat st {};
    if (::stat(filepath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return err(fmt::format("cannot open {}: it is a folder, not a project file", filepath));
        if (!S_ISREG(st.st_mode)) return err(fmt::format("cannot open {}: it is not a regular file", filepath));
        if (::access(filepath.c_str(), R_OK) != 0)
            return err(fmt::format("cannot open {}: {}", filepath, std::strerror(errno)));
    }
    // Through the clock VFS: the stamps SQL takes with 'now' follow qwl::clock.
    sql::Database db = QWL_TRY(sql::Database::open(filepath, sql::kOpenReadWrite, sql::clock_vfs()));
    db.set_busy_timeout(kBusyTimeoutMs);
    QWL_TRY(check_project_file(db));
    // One safety copy serves both steps.
    MigrationCopy copy;
    QWL_TRY(init_project_schema(db, copy));
    QWL_TRY(ensure_default_book(db, default_book_title(filepath), copy));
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
