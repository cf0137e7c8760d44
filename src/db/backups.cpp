// Automatic backups: the trigger, the copy, the pruning. See backups.h.
#include "db/backups.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "db/settings.h"
#include "db/text.h"
#include "db/whole_copy.h"
#include "util/json.h"
#include "util/log.h"

namespace qwl::db {
namespace {

constexpr const char* kBackupsLog = "app_lib::db";
constexpr int kBackupBusyTimeoutMs = 10'000;
constexpr const char* kExtension = ".qwl";

// ---- jobs in flight ---------------------------------------------------------------

// One running backup job: the project it copies and the means to cut its copy
// short when the program ends.
struct Job {
    std::string project_path;
    CopyInterrupt interrupt;
};

// Never destroyed: a job's thread may still end while the process exits.
std::mutex& g_jobs_mutex = *new std::mutex;
std::condition_variable& g_jobs_done = *new std::condition_variable;
std::list<std::shared_ptr<Job>>& g_jobs = *new std::list<std::shared_ptr<Job>>;

std::shared_ptr<Job> register_job(const std::string& project_path) {
    auto job = std::make_shared<Job>();
    job->project_path = project_path;
    std::lock_guard<std::mutex> l(g_jobs_mutex);
    g_jobs.push_back(job);
    return job;
}

void unregister_job(const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> l(g_jobs_mutex);
    g_jobs.remove(job);
    g_jobs_done.notify_all();
}

bool job_running_for(const std::string& project_path) {
    std::lock_guard<std::mutex> l(g_jobs_mutex);
    for (const auto& j : g_jobs)
        if (j->project_path == project_path) return true;
    return false;
}

// How long the jobs cut off at exit get to clean up and record their failure.
constexpr auto kCutOffGrace = std::chrono::seconds(3);

// ---- dates --------------------------------------------------------------------------

// A signed decimal integer: an optional "+" or "-", then one or more digits,
// nothing else, within 64 bits.
std::optional<std::int64_t> parse_int(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse the magnitude with the sign attached so INT64_MIN fits.
    std::string text = (negative ? "-" : "") + std::string(s);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split_dash(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t p = s.find('-', start);
        parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return parts;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, std::int64_t m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (which must be valid).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> day_number_of(std::string_view ys, std::string_view ms, std::string_view ds) {
    auto y = parse_int(ys), m = parse_int(ms), d = parse_int(ds);
    if (!y || !m || !d) return std::nullopt;
    // Years far outside any real stamp would overflow the arithmetic below.
    if (*y < -1'000'000 || *y > 1'000'000 || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m))
        return std::nullopt;
    return days_from_civil(*y, *m, *d);
}

// ---- files ----------------------------------------------------------------------------

std::string lossy_name(const std::filesystem::path& p) {
    // File names are bytes; repair what is not UTF-8 the way the JSON writer does.
    std::string raw = p.filename().string();
    if (valid_utf8(raw)) return raw;
    std::string quoted;
    write_json_string(raw, quoted);
    return JsonIn::parse(quoted).get<std::string>();
}

// ---- the outcome ------------------------------------------------------------------------

// Records how a copy ended in the project itself, through a connection that
// cannot create the file (a project deleted or moved meanwhile only gets the
// log line). A finished copy's stamp becomes the time of the last backup and
// an earlier failure is cleared, in one transaction; a failure is kept under
// `backup_last_error` and the time of the last backup stays as it was, so the
// next save tries again.
void record_outcome(const std::string& project_path, const Result<std::string>& outcome) {
    auto opened = sql::Database::open(project_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!opened.ok()) {
        log::warn(kBackupsLog, "[backup] could not record the outcome in the project: {}", opened.error());
        return;
    }
    sql::Database db = std::move(opened).take();
    sqlite3_busy_timeout(db.handle(), kBackupBusyTimeoutMs);
    auto write = [&]() -> Status {
        if (!outcome.ok()) {
            Json v = Json::object();
            v["at"] = backup_timestamp();
            v["error"] = outcome.error();
            return put_setting(db, kBackupErrorKey, to_json_text(v));
        }
        auto tx = QWL_TRY(db.transaction());
        QWL_TRY(set_last_backup_at(db, outcome.value()));
        QWL_TRY(delete_setting(db, kBackupErrorKey));
        return tx.commit();
    };
    if (auto s = write(); !s.ok())
        log::warn(kBackupsLog, "[backup] could not record the outcome in the project: {}", s.error());
}

void run_job(Job& job) {
    auto r = create_backup(job.project_path, &job.interrupt);
    if (!r.ok()) log::warn(kBackupsLog, "[backup] failed: {}", r.error());
    record_outcome(job.project_path, r);
}

}  // namespace

// ---- settings -------------------------------------------------------------------------

Result<BackupSettings> get_backup_settings(sql::Database& db) {
    auto [interval, last] = QWL_TRY((db.query_row<std::int64_t, std::string>(
        "SELECT COALESCE(backup_interval_minutes, 60), COALESCE(last_backup_at, '') FROM writing_settings "
        "WHERE id = 1")));
    return BackupSettings{interval, std::move(last)};
}

Status set_backup_interval_minutes(sql::Database& db, std::int64_t minutes) {
    QWL_TRY(db.execute("UPDATE writing_settings SET backup_interval_minutes = ?1 WHERE id = 1", minutes));
    return {};
}

Status set_last_backup_at(sql::Database& db, std::string_view stamp) {
    QWL_TRY(db.execute("UPDATE writing_settings SET last_backup_at = ?1 WHERE id = 1", stamp));
    return {};
}

// ---- stamps ---------------------------------------------------------------------------

std::string backup_stamp(clock::TimePoint t) {
    const auto secs = static_cast<std::int64_t>(clock::unix_seconds(t));  // 0 before 1970
    std::int64_t days = secs / 86400, rem = secs % 86400;
    // civil_from_days
    std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", y, m, d, rem / 3600, rem % 3600 / 60, rem % 60);
}

std::string backup_timestamp() { return backup_stamp(clock::now()); }

std::optional<std::int64_t> stamp_day_number(std::string_view text) {
    auto parts = split_dash(text);
    if (parts.size() < 3) return std::nullopt;
    return day_number_of(parts[0], parts[1], parts[2]);
}

std::optional<std::int64_t> stamp_minute_number(std::string_view stamp) {
    auto parts = split_dash(stamp);
    if (parts.size() < 6) return std::nullopt;
    auto day = day_number_of(parts[0], parts[1], parts[2]);
    auto h = parse_int(parts[3]), m = parse_int(parts[4]);
    if (!day || !h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
    return *day * 1440 + *h * 60 + *m;
}

std::int64_t minutes_between(std::string_view a, std::string_view b) {
    auto x = stamp_minute_number(a), y = stamp_minute_number(b);
    if (!x || !y) return INT64_MAX;
    return *x > *y ? *x - *y : *y - *x;
}

// ---- paths ------------------------------------------------------------------------------

std::string backup_stem(const std::filesystem::path& project_path) {
    std::string stem = project_path.stem().string();
    if (stem.empty() || !valid_utf8(stem)) return "project";
    return stem;
}

Result<std::filesystem::path> backup_folder(const std::string& project_path) {
    std::filesystem::path p(project_path);
    if (!p.has_filename()) return err("No parent directory");
    return p.parent_path() / "backups" / backup_stem(p);
}

// ---- trigger ------------------------------------------------------------------------------

void start_backup_if_due(sql::Database& db, AppState& state, const JobStarter& start) {
    auto settings = get_backup_settings(db);
    if (!settings.ok()) return;
    if (settings->interval_minutes <= 0) return;

    std::string path;
    {
        auto lock = state.path.lock();
        if (!lock.ok()) return;
        path = **lock;
    }
    if (path.empty()) return;
    // One copy of a project at a time. The time of the last backup is written
    // only when a copy is complete, so without this every save during a long
    // copy would start another one.
    if (job_running_for(path)) return;

    const std::string& last = settings->last_backup_at;
    if (!last.empty() && minutes_between(last, backup_timestamp()) < settings->interval_minutes) return;

    // The job counts as running until it has run, or until the function that
    // would run it is dropped unrun (a starter that failed or never starts it).
    struct Registration {
        std::shared_ptr<Job> job;
        ~Registration() { unregister_job(job); }
    };
    auto reg = std::make_shared<Registration>();
    reg->job = register_job(path);
    try {
        start([reg] {
            run_job(*reg->job);
            unregister_job(reg->job);
        });
    } catch (const std::exception& e) {
        log::warn(kBackupsLog, "[backup] failed: could not start the backup thread: {}", e.what());
    }
}

void run_backup_job(const std::string& project_path) {
    auto job = register_job(project_path);
    run_job(*job);
    unregister_job(job);
}

// ---- the copy -------------------------------------------------------------------------------

Result<std::string> create_backup(const std::string& project_path, CopyInterrupt* interrupt) {
    std::filesystem::path folder = QWL_TRY(backup_folder(project_path));
    const std::string stem = backup_stem(project_path);

    // Read-only, and before anything is created: a project that vanished
    // since the save must come back neither as an empty file nor as an empty
    // backup folder.
    auto opened = sql::Database::open(project_path, sql::kOpenReadOnly | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!opened.ok()) return err(fmt::format("open source: {}", opened.error()));
    sql::Database source = std::move(opened).take();
    if (int rc = sqlite3_busy_timeout(source.handle(), kBackupBusyTimeoutMs); rc != SQLITE_OK)
        return err(fmt::format("busy_timeout: {}", sql::error_text(rc)));

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(fmt::format("mkdir failed: {}", ec.message()));
    // What a copy cut off by the end of a program left behind.
    for (const auto& p : remove_abandoned_copies(folder, ""))
        log::info(kBackupsLog, "[backup] removed unfinished copy: {}", p.string());

    const std::string stamp = backup_timestamp();
    const std::filesystem::path target = folder / fmt::format("{}-{}{}", stem, stamp, kExtension);
    const std::string target_text = target.string();
    if (!valid_utf8(target_text)) return err("backup path not valid UTF-8");

    // An existing file of the same name is never touched.
    if (auto copied = write_whole_copy(source, target_text, interrupt); !copied.ok()) {
        const std::string& why = copied.error();
        if (why == kCopyCutShort || why.rfind(kRenameFailed, 0) == 0) return err(why);
        return err(fmt::format("vacuum into failed: {}", why));
    }
    source = sql::Database();

    log::info(kBackupsLog, "[backup] created: {}", target_text);
    prune_backups(folder);
    return stamp;
}

// ---- pruning -----------------------------------------------------------------------------------

void prune_backups(const std::filesystem::path& folder) {
    const std::string today = backup_timestamp().substr(0, 10);
    const auto today_day = stamp_day_number(today);

    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;

    // date text -> (sort key, path)
    std::map<std::string, std::vector<std::pair<std::string, std::filesystem::path>>> groups;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        std::error_code sec;
        // Only plain files are copies; a folder of the same shape is left alone.
        if (!entry.is_regular_file(sec) || sec) continue;
        std::string name = lossy_name(entry.path());
        std::string_view rest = name;
        const std::string_view ext = kExtension;
        if (rest.size() < ext.size() || rest.substr(rest.size() - ext.size()) != ext) continue;
        while (rest.size() >= ext.size() && rest.substr(rest.size() - ext.size()) == ext)
            rest.remove_suffix(ext.size());
        auto parts = split_dash(rest);
        if (parts.size() < 6) continue;
        const std::size_t n = parts.size();
        std::string date = fmt::format("{}-{}-{}", parts[n - 6], parts[n - 5], parts[n - 4]);
        std::string time = fmt::format("{}-{}-{}", parts[n - 3], parts[n - 2], parts[n - 1]);
        auto day = stamp_day_number(date);
        if (!day || !today_day) continue;
        if (std::llabs(*day - *today_day) <= 7) continue;  // recent: kept in full
        groups[date].emplace_back(date + "-" + time, entry.path());
    }

    for (auto& [date, files] : groups) {
        if (files.size() < 2) continue;
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < files.size(); ++i) {
            const auto& path = files[i].second;
            if (::unlink(path.c_str()) == 0) {
                log::info(kBackupsLog, "[backup] cleaned up old backup: {}", path.string());
            } else {
                log::warn(kBackupsLog, "[backup] cleanup failed for {}: {}", path.string(), std::strerror(errno));
            }
        }
    }
}

int backups_in_flight() {
    std::lock_guard<std::mutex> l(g_jobs_mutex);
    return static_cast<int>(g_jobs.size());
}

bool wait_for_backups(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(g_jobs_mutex);
    return g_jobs_done.wait_for(l, timeout, [] { return g_jobs.empty(); });
}

bool finish_backups_before_exit(std::chrono::milliseconds bound) {
    if (wait_for_backups(bound)) return true;
    {
        std::lock_guard<std::mutex> l(g_jobs_mutex);
        for (const auto& job : g_jobs) {
            log::warn(kBackupsLog, "[backup] cut off at exit: {}", job->project_path);
            job->interrupt.interrupt();
        }
    }
    // The jobs cut off remove their unfinished copy and record the failure.
    if (!wait_for_backups(std::chrono::duration_cast<std::chrono::milliseconds>(kCutOffGrace)))
        log::warn(kBackupsLog, "[backup] {} backup job(s) still running at exit", backups_in_flight());
    return false;
}

}  // namespace qwl::db
