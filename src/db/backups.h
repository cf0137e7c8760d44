// Automatic backups of the open project. After each successful chapter save
// the trigger looks at the project's interval (`writing_settings`) and the
// time of the last backup; when one is due it starts the backup job on a
// thread of its own. The job copies the project with `VACUUM INTO` through its
// own connection into
//     <folder of the project>/backups/<stem>/<stem>-YYYY-MM-DD-HH-MM-SS.qwl
// and then thins out old copies: every copy dated within 7 days of today
// stays, older dates keep their earliest copy.
//
// How the job protects the writer's data:
//  - it opens the project read-only, so a project deleted or moved in the
//    meantime is never re-created as an empty file;
//  - it writes the copy under a temporary name beside the final one and
//    renames it only once complete (never over an existing file), so a copy
//    with the final name is always whole (see whole_copy.h); a failed copy
//    removes its temporary file and journal, and what a program killed during
//    a copy left is removed by the next backup of the project;
//  - the time of the last backup (`last_backup_at`) is written only once a
//    copy is complete; a failure is logged ("[backup] failed: ...") and kept
//    in the project under the setting `backup_last_error` as JSON
//    {"at": "<stamp>", "error": "<text>"}, readable with get_project_setting,
//    and the next save tries again; the next complete copy removes the key.
//    (Both are written through a connection that may not create the file;
//    when the project file is gone the outcome is only logged.)
//  - one copy of a project runs at a time;
//  - a program that ends waits for running copies (finish_backups_before_exit)
//    and cuts off, after a bound, those that still run: they remove their
//    unfinished copy and record the failure;
//  - pruning reads the dates in file names as real calendar dates; a name
//    whose date is not a real date is never deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/app_state.h"
#include "db/whole_copy.h"
#include "util/clock.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// The project setting that holds the last backup failure, see above.
inline constexpr const char* kBackupErrorKey = "backup_last_error";

struct BackupSettings {
    std::int64_t interval_minutes = 60;  // 0 or less: no automatic backups
    std::string last_backup_at;          // stamp of the last complete backup; "" before the first
};

// Reads the single writing-settings row; "Query returned no rows" without one.
Result<BackupSettings> get_backup_settings(sql::Database& db);
// Stores any integer as the interval.
Status set_backup_interval_minutes(sql::Database& db, std::int64_t minutes);
Status set_last_backup_at(sql::Database& db, std::string_view stamp);

// The UTC time as "YYYY-MM-DD-HH-MM-SS"; times before 1970 read as
// 1970-01-01-00-00-00.
std::string backup_stamp(clock::TimePoint t);
std::string backup_timestamp();  // of clock::now()

// Days since 1970-01-01 of the first three "-"-separated parts of `text` read
// as year, month and day (signed decimal integers); none when there are fewer
// parts, a part is not an integer or the date does not exist.
std::optional<std::int64_t> stamp_day_number(std::string_view text);
// Minutes since 1970-01-01 00:00 of a stamp's first five parts; the sixth
// (seconds) must be present but is not read. None when unreadable.
std::optional<std::int64_t> stamp_minute_number(std::string_view stamp);
// The absolute difference in minutes; INT64_MAX when either is unreadable.
std::int64_t minutes_between(std::string_view a, std::string_view b);

// The name used for a project's backups: the file stem, or "project" when it
// is missing or not UTF-8.
std::string backup_stem(const std::filesystem::path& project_path);
// <parent>/backups/<stem>; "No parent directory" for a path without a parent.
Result<std::filesystem::path> backup_folder(const std::string& project_path);

// Runs a detached job. The command layer hands in its worker-thread starter;
// tests may run the job in place.
using JobStarter = std::function<void(std::function<void()>)>;

// The trigger, run after a successful content save while the caller still
// holds the project connection lock. Copies the path under the path lock,
// decides and starts the job; nothing when a copy of the same project is
// running. Every failure only skips the backup; nothing is reported.
void start_backup_if_due(sql::Database& db, AppState& state, const JobStarter& start);

// The job, run in place: create_backup, then log and record the outcome (see
// above). Counts as running for the wait functions below.
void run_backup_job(const std::string& project_path);

// Copies the project at `project_path` into its backup folder and prunes the
// folder; returns the stamp of the copy. Errors: "No parent directory",
// "mkdir failed: ...", "open source: ...", "busy_timeout: ...", "backup path
// not valid UTF-8", "vacuum into failed: ...", "rename failed: ..." and, when
// `interrupt` cut it short, kCopyCutShort.
Result<std::string> create_backup(const std::string& project_path, CopyInterrupt* interrupt = nullptr);

// Thins out the copies in `folder` (see above). Never fails as a whole.
void prune_backups(const std::filesystem::path& folder);

// Backup jobs started and not yet finished in this process.
int backups_in_flight();
// Waits until no backup job runs, at most `timeout`; true when none runs.
bool wait_for_backups(std::chrono::milliseconds timeout);

// How long a program that ends waits for its running backups.
inline constexpr std::chrono::milliseconds kExitBackupWait{10'000};

// For a program about to end (every program that saves chapters calls it once
// on its way out, after the last command): waits up to `bound` for running
// backup jobs; those still running then are cut off and get a few more
// seconds to remove their unfinished copy and record the failure in their
// project ("[backup] cut off at exit: <path>" is logged for each). True when
// every job finished on its own.
bool finish_backups_before_exit(std::chrono::milliseconds bound = kExitBackupWait);

}  // namespace qwl::db
