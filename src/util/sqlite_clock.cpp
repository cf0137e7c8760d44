// The clock VFS: a copy of SQLite's "unix" VFS whose time functions read
// qwl::clock instead of the system clock. Files, locks and everything else
// stay the unix VFS's own (its methods and its pAppData are shared as they
// are), so a connection opened through it behaves exactly like one opened
// without it, except for the value of 'now'.
#include <chrono>
#include <mutex>

#include "util/clock.h"
#include "util/sqlite.h"

namespace qwl::sql {
namespace {

constexpr const char* kClockVfsName = "qwl-clock";
// Julian day number of the Unix epoch, in milliseconds (2440587.5 days).
constexpr sqlite3_int64 kUnixEpochJulianMs = 210866760000000LL;

int current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    // Not unix_millis: that stops at the epoch, and SQL must see a clock set
    // before 1970 as it is.
    *out = kUnixEpochJulianMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch()).count();
    return SQLITE_OK;
}

int current_time(sqlite3_vfs* vfs, double* out) {
    sqlite3_int64 ms = 0;
    current_time_int64(vfs, &ms);
    *out = static_cast<double>(ms) / 86400000.0;
    return SQLITE_OK;
}

sqlite3_vfs g_vfs;

}  // namespace

const char* clock_vfs() {
    static std::once_flag once;
    static const char* name = nullptr;
    std::call_once(once, [] {
        sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
        // Without the unix VFS (another platform) the default VFS serves, on
        // the system clock.
        if (!unix_vfs) return;
        g_vfs = *unix_vfs;
        g_vfs.pNext = nullptr;
        g_vfs.zName = kClockVfsName;
        g_vfs.xCurrentTime = current_time;
        if (g_vfs.iVersion >= 2) g_vfs.xCurrentTimeInt64 = current_time_int64;
        if (sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK) name = kClockVfsName;
    });
    return name;
}

}  // namespace qwl::sql
