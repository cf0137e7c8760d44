// The open project and the frame every project command runs in.
//
// Every command that reads or writes project data goes through `with_project`:
//
//     Result<Json> cmd::list_things(db::AppState& state) {
//         return db::with_project(state, [&](sql::Database& db) -> Result<Json> {
//             auto rows = QWL_TRY(db::list_things_rows(db));
//             return to_json(rows);
//         });
//     }
//
// The frame takes the connection lock (and only that lock), answers
// "No project open" when nothing is open, runs the whole body while the lock is
// held and releases it on every way out. Errors of the body travel unchanged:
// SQLite's own message, or the wrapper's fixed texts ("Query returned no rows").
// The frame opens no transaction; a body that needs one opens it itself with
// `db.transaction()`. An exception escaping the body poisons the lock, so every
// later command answers "poisoned lock: another task failed inside".
//
// Lock order: open/close take the connection lock, then the path lock inside
// it. Anything that needs both (the backup trigger) must take them the same way
// round: `with_project_and_path`.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/app_state.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

inline constexpr const char* kNoProjectOpen = "No project open";

// Runs `fn(sql::Database&) -> Result<T>` on the open project under its lock.
template <class Fn>
auto with_project(AppState& state, Fn&& fn) -> std::invoke_result_t<Fn&, sql::Database&> {
    auto lock = state.conn.lock();
    if (!lock.ok()) return std::move(lock).take_error();
    auto& slot = *lock.value();
    if (!slot) return err(kNoProjectOpen);
    return fn(*slot);
}

// Like `with_project`, but also hands the body the open project's path (as it
// was given to open_project), taken under the path lock inside the connection
// lock. For the few operations that need the file itself (backups).
template <class Fn>
auto with_project_and_path(AppState& state, Fn&& fn)
    -> std::invoke_result_t<Fn&, sql::Database&, const std::string&> {
    auto lock = state.conn.lock();
    if (!lock.ok()) return std::move(lock).take_error();
    auto& slot = *lock.value();
    if (!slot) return err(kNoProjectOpen);
    auto path = state.path.lock();
    if (!path.ok()) return std::move(path).take_error();
    const std::string& p = *path.value();
    return fn(*slot, p);
}

// How long a statement waits for another connection's lock (a running
// backup reads the file) before it gives up with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

// Opens (creating when missing) the project file at `filepath` on a new
// connection and brings it up to date: refuses a database that is not a
// project file, runs the schema step and makes sure there is a first book,
// titled after the file. Takes no lock; the caller owns the connection.
// Refused before anything is touched ("cannot open <path>: <reason>"): a path
// that check_file_path refuses, a folder, anything but a regular file, and a
// file this user cannot read.
Result<sql::Database> open_project_file(const std::string& filepath);

// Opens `filepath` and makes it the open project, replacing the one open
// before. All slow work happens before any lock is taken, so on failure the
// previous project stays open and untouched.
Status open_project(AppState& state, const std::string& filepath);

// Closes the open project; succeeds when none is open.
Status close_project(AppState& state);

}  // namespace qwl::db
