// Whole copies of a database file: the automatic backups and the safety copy
// taken before a migration deletes anything.
//
// A copy is written with VACUUM INTO under a temporary name beside its final
// name ("<final>.partial-<pid>-<n>") and given the final name only once it is
// complete and on disk, never over an existing file. So a file with the final
// name is always a whole copy: a program killed during the copy leaves only
// the temporary file (and the journal SQLite keeps beside it), never a short
// or empty file that would pass for a copy. A failed copy removes its
// temporary file and that file's journal itself; what a killed program left
// is removed by the next copy into the same folder (`remove_abandoned_copies`).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Lets another thread cut a running copy short (the program is ending): the
// copy then fails with kCopyCutShort and cleans up as any failed copy does.
// A copy run with a control waits at most 10 s for a lock on its source, and
// stops waiting as soon as it is interrupted.
class CopyInterrupt {
public:
    // Interrupts the copy running on this control, if any; remembers the
    // request so a copy that has not started yet does not start.
    void interrupt();
    bool requested() const { return requested_.load(); }

private:
    friend class CopyRun;
    std::mutex mutex_;
    sqlite3* running_ = nullptr;
    std::atomic<bool> requested_{false};
};

// The failure of a copy that was cut short through its CopyInterrupt.
inline constexpr const char* kCopyCutShort = "the copy was cut short because the program was ending";
// The start of the failure of a finished copy that could not take its name.
inline constexpr std::string_view kRenameFailed = "rename failed: ";

// Copies the database open on `source` to `target`. Fails with "output file
// already exists" when something exists under that name, with SQLite's text when the copy fails, with
// kCopyCutShort when it was interrupted, and with "rename failed: <reason>"
// when the finished copy cannot take its name. On failure nothing is left:
// no target, no temporary file, no journal.
Status write_whole_copy(sql::Database& source, const std::string& target, CopyInterrupt* control = nullptr);

// Whether `name` (a file name, no folder) is the temporary file of a copy, or
// the journal of one.
bool is_temporary_copy_name(std::string_view name);

// Removes, from `folder`, the temporary files (and journals) of copies whose
// final name starts with `prefix` and that no copy is writing any more: copies
// of this process that have ended, copies of a process that no longer runs,
// and any that has not been written to for an hour. Returns the paths removed.
std::vector<std::filesystem::path> remove_abandoned_copies(const std::filesystem::path& folder,
                                                           std::string_view prefix);

}  // namespace qwl::db
