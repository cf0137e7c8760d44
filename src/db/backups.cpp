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
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "db/settings.h"
#include "db/text.h"
#include "util/json.h"
#include "util/log.h"

namespace qwl::db {
namespace {

constexpr const char* kLog = "app_lib::db";
constexpr int kBackupBusyTimeoutMs = 10'000;
constexpr const char* kExtension = ".qwl";

// ---- jobs in flight ---------------------------------------------------------------

std::mutex g_jobs_mutex;
std::condition_variable g_jobs_done;
int g_jobs = 0;

struct JobTicket {
    JobTicket() {
        std::lock_guard<std::mutex> l(g_jobs_mutex);
        ++g_jobs;
    }
    ~JobTicket() {
        std::lock_guard<std::mutex> l(g_jobs_mutex);
        --g_jobs;
        g_jobs_done.notify_all();
    }
    JobTicket(const JobTicket&) = delete;
};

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

// Moves `from` to `to` unless `to` exists. Falls back to link + unlink on file
// systems without the no-replace rename.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void sync_path(const std::string& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool exists_non_empty(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(st)) return false;
    if (!std::filesystem::is_regular_file(st)) return true;
    return std::filesystem::file_size(p, ec) > 0 || ec;
}

std::atomic<std::uint64_t> g_temp_counter{0};

// Unfinished copies carry this after the final name. One that has not been
// written to for an hour was left by a job that never finished (the program
// ended during the copy); a running copy writes to its file all the time.
constexpr const char* kPartialMarker = ".qwl.partial";
constexpr auto kAbandonedAfter = std::chrono::hours(1);

void remove_if_abandoned(const std::filesystem::path& p) {
    std::error_code ec;
    auto written = std::filesystem::last_write_time(p, ec);
    if (ec) return;
    auto age = std::filesystem::file_time_type::clock::now() - written;
    if (age < kAbandonedAfter) return;
    if (::unlink(p.c_str()) == 0) log::info(kLog, "[backup] removed unfinished copy: {}", p.string());
}

// ---- the kept failure -------------------------------------------------------------------

// Writes or clears `backup_last_error` in the project file, through a
// connection that cannot create the file.
void store_outcome(const std::string& project_path, const std::optional<std::string>& failure) {
    auto opened = sql::Database::open(project_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!opened.ok()) {
        log::warn(kLog, "[backup] could not record the outcome in the project: {}", opened.error());
        return;
    }
    sql::Database db = std::move(opened).take();
    sqlite3_busy_timeout(db.handle(), kBackupBusyTimeoutMs);
    Status s;
    if (failure) {
        Json v = Json::object();
        v["at"] = backup_timestamp();
        v["error"] = *failure;
        s = put_setting(db, kBackupErrorKey, to_json_text(v));
    } else {
        s = delete_setting(db, kBackupErrorKey);
    }
    if (!s.ok()) log::warn(kLog, "[backup] could not record the outcome in the project: {}", s.error());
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
    std::string now = backup_timestamp();
    const std::string& last = settings->last_backup_at;
    if (!last.empty() && minutes_between(last, now) < settings->interval_minutes) return;

    // The stamp counts from the start, whatever becomes of the copy.
    (void)set_last_backup_at(db, now);

    std::string path;
    {
        auto lock = state.path.lock();
        if (!lock.ok()) return;
        path = **lock;
    }
    if (path.empty()) return;

    auto ticket = std::make_shared<JobTicket>();
    try {
        start([path, ticket] { run_backup_job(path); });
    } catch (const std::exception& e) {
        log::warn(kLog, "[backup] failed: could not start the backup thread: {}", e.what());
    }
}

void run_backup_job(const std::string& project_path) {
    auto r = create_backup(project_path);
    if (!r.ok()) {
        log::warn(kLog, "[backup] failed: {}", r.error());
        store_outcome(project_path, r.error());
        return;
    }
    // Clear an earlier failure only when there is one, so a healthy project is
    // not written to by every backup.
    bool had_failure = false;
    {
        auto reader =
            sql::Database::open(project_path, sql::kOpenReadOnly | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        if (!reader.ok()) return;
        sqlite3_busy_timeout(reader->handle(), kBackupBusyTimeoutMs);
        auto kept = get_setting(*reader, kBackupErrorKey);
        had_failure = kept.ok() && kept->has_value();
    }
    if (had_failure) store_outcome(project_path, std::nullopt);
}

// ---- the copy -------------------------------------------------------------------------------

Status create_backup(const std::string& project_path) {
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

    const std::string stamp = backup_timestamp();
    const std::filesystem::path target = folder / fmt::format("{}-{}{}", stem, stamp, kExtension);

    const std::string target_text = target.string();
    if (!valid_utf8(target_text)) return err("backup path not valid UTF-8");
    // An existing copy of the same name is never touched.
    if (exists_non_empty(target)) return err("vacuum into failed: output file already exists");

    const std::string temp = (folder / fmt::format("{}-{}{}{}-{}", stem, stamp, kPartialMarker, ::getpid(),
                                                    ++g_temp_counter)).string();
    const bool temp_existed = std::filesystem::exists(temp, ec);
    auto fail_vacuum = [&](const std::string& why) -> Status {
        if (!temp_existed) std::filesystem::remove(temp, ec);
        return err(fmt::format("vacuum into failed: {}", why));
    };
    {
        auto st = source.prepare("VACUUM INTO ?1");
        if (!st.ok()) return fail_vacuum(st.error());
        if (auto b = st->bind_all(temp); !b.ok()) return fail_vacuum(b.error());
        if (auto s = st->step(); !s.ok()) return fail_vacuum(s.error());
    }
    source = sql::Database();  // done reading: release the file before renaming

    // The copy gets its final name only once it is complete and on disk.
    sync_path(temp, O_RDONLY);
    if (int e = rename_no_replace(temp, target_text); e != 0) {
        std::filesystem::remove(temp, ec);
        return err(fmt::format("rename failed: {}", std::strerror(e)));
    }
    sync_path(folder.string(), O_RDONLY | O_DIRECTORY);

    log::info(kLog, "[backup] created: {}", target_text);
    prune_backups(folder);
    return {};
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
        if (name.find(kPartialMarker) != std::string::npos) {
            remove_if_abandoned(entry.path());
            continue;
        }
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
                log::info(kLog, "[backup] cleaned up old backup: {}", path.string());
            } else {
                log::warn(kLog, "[backup] cleanup failed for {}: {}", path.string(), std::strerror(errno));
            }
        }
    }
}

int backups_in_flight() {
    std::lock_guard<std::mutex> l(g_jobs_mutex);
    return g_jobs;
}

bool wait_for_backups(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(g_jobs_mutex);
    return g_jobs_done.wait_for(l, timeout, [] { return g_jobs == 0; });
}

}  // namespace qwl::db
