#include "db/project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <cstring>

#include <fmt/format.h>

#include "util/file_paths.h"
#include "db/journal.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/whole_copy.h"

namespace qwl::db {

namespace {

// Refused before anything is opened or created (see util/file_paths.h). A missing
// file passes unless `must_exist`.
Status check_openable(const std::string& filepath, bool must_exist) {
    if (auto bad = files::check_file_path(filepath); !bad.ok())
        return err(fmt::format("cannot open {}: {}", files::printable_path(filepath), bad.error()));
    struct stat st {};
    if (::stat(filepath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return err(fmt::format("cannot open {}: it is a folder, not a project file", filepath));
        if (!S_ISREG(st.st_mode)) return err(fmt::format("cannot open {}: it is not a regular file", filepath));
        if (::access(filepath.c_str(), R_OK) != 0)
            return err(fmt::format("cannot open {}: {}", filepath, std::strerror(errno)));
    } else if (must_exist) {
        return err(fmt::format("cannot open {}: {}", filepath, std::strerror(errno)));
    }
    return {};
}

// Brings a file up to date without ever writing it: first on a read-only
// connection, where an up-to-date file needs no write at all; a file that
// needs one (migration, a first book) is copied to a private scratch file,
// brought up to date there and read from that copy, whose name is removed at
// once so it goes with the connection.
Result<sql::Database> open_project_for_reading(const std::string& filepath) {
    QWL_TRY(check_openable(filepath, true));
    sql::Database db = QWL_TRY(sql::Database::open(filepath, sql::kOpenReadOnly, sql::clock_vfs()));
    db.set_busy_timeout(kBusyTimeoutMs);
    QWL_TRY(check_project_file(db));
    {
        MigrationCopy refuse(MigrationCopy::Mode::Refuse);
        auto s = init_project_schema(db, refuse);
        if (s.ok()) s = ensure_default_book(db, default_book_title(filepath), refuse);
        if (s.ok()) return db;
        if (s.error().find("readonly") == std::string::npos) return std::move(s).take_error();
    }
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return err(fmt::format("cannot open {}: no folder for a private copy", filepath));
    std::string scratch =
        (dir / fmt::format("qwl-read-{}-{}.qwl", static_cast<long>(::getpid()), counter.fetch_add(1))).string();
    QWL_TRY(write_whole_copy(db, scratch));
    Status migrated = [&]() -> Status {
        sql::Database rw = QWL_TRY(sql::Database::open(scratch, sql::kOpenReadWrite, sql::clock_vfs()));
        MigrationCopy skip(MigrationCopy::Mode::Skip);
        QWL_TRY(init_project_schema(rw, skip));
        return ensure_default_book(rw, default_book_title(filepath), skip);
    }();
    Result<sql::Database> copy = migrated.ok() ? sql::Database::open(scratch, sql::kOpenReadOnly, sql::clock_vfs())
                                               : Result<sql::Database>(std::move(migrated).take_error());
    // Reads go on through the open connection after the name is gone.
    std::filesystem::remove(scratch, ec);
    std::filesystem::remove(scratch + "-journal", ec);
    if (copy.ok()) copy.value().set_busy_timeout(kBusyTimeoutMs);
    return copy;
}

}  // namespace

Result<sql::Database> open_project_file(const std::string& filepath) {
    QWL_TRY(check_openable(filepath, false));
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
    sql::Database fresh = QWL_TRY(state.read_only ? open_project_for_reading(filepath) : open_project_file(filepath));
    if (!state.read_only) use_write_ahead_log(fresh);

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
