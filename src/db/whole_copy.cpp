// Whole copies of a database file under a temporary name. See whole_copy.h.
#include "db/whole_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>

#include <fmt/format.h>

namespace qwl::db {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartial = ".partial";
// SQLite keeps these beside a database file while it writes it.
constexpr const char* kCopyCompanions[] = {"-journal", "-wal", "-shm"};
// A copy in progress writes to its file all the time; one untouched for this
// long belongs to a program that is gone, whatever its process id says now.
constexpr auto kAbandonedAfter = std::chrono::hours(1);

std::atomic<std::uint64_t> g_counter{0};

// The names of the temporary files this process is writing right now (the
// process id and counter in them make a name alone unique). Never destroyed:
// a backup job's thread may still finish its copy while the process exits.
std::mutex& g_live_mutex = *new std::mutex;
std::set<std::string, std::less<>>& g_live = *new std::set<std::string, std::less<>>;

struct LiveTemp {
    explicit LiveTemp(std::string p) : path(std::move(p)), name(fs::path(path).filename().string()) {
        std::lock_guard<std::mutex> l(g_live_mutex);
        g_live.insert(name);
    }
    ~LiveTemp() {
        std::lock_guard<std::mutex> l(g_live_mutex);
        g_live.erase(name);
    }
    LiveTemp(const LiveTemp&) = delete;
    std::string path;
    std::string name;
};

bool is_live_here(std::string_view temp_name) {
    std::lock_guard<std::mutex> l(g_live_mutex);
    return g_live.find(temp_name) != g_live.end();
}

void remove_with_companions(const std::string& temp) {
    ::unlink(temp.c_str());
    for (const char* c : kCopyCompanions) ::unlink((temp + c).c_str());
}

// Moves `from` to `to` unless `to` exists; 0 or the system's error number.
// Falls back to link + unlink on file systems without the no-replace rename.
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

bool digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

struct TempName {
    std::string_view base;  // the temporary file's own name (without a journal suffix)
    long pid = 0;
};

// Reads "<final>.partial-<pid>-<n>" and the journals beside it. Copies of
// older builds were named "<final>.partial<pid>-<n>" and are read too.
std::optional<TempName> parse_temp_name(std::string_view name) {
    std::string_view base = name;
    for (const char* c : kCopyCompanions) {
        std::string_view suffix(c);
        if (base.size() > suffix.size() && base.substr(base.size() - suffix.size()) == suffix) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    const std::size_t at = base.rfind(kPartial);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = base.substr(at + kPartial.size());
    if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view pid = rest.substr(0, dash), n = rest.substr(dash + 1);
    if (!digits(pid) || !digits(n) || pid.size() > 9) return std::nullopt;
    return TempName{base, std::stol(std::string(pid))};
}

bool untouched_for_long(const fs::path& p) {
    std::error_code ec;
    auto written = fs::last_write_time(p, ec);
    if (ec) return false;
    return fs::file_time_type::clock::now() - written >= kAbandonedAfter;
}

}  // namespace

// Registers the running copy's connection with its control for the length of
// the copy, so `interrupt` reaches exactly that statement. A statement that
// waits for a lock, or whose interrupt came just before it started (SQLite
// clears the mark when a statement starts), is stopped through the busy and
// progress handlers, which look at the request itself.
class CopyRun {
public:
    static constexpr int kLockWaitMs = 10'000;
    static constexpr int kWaitStepMs = 10;

    CopyRun(CopyInterrupt* control, sqlite3* handle) : control_(control), handle_(handle) {
        if (!control_) return;
        std::lock_guard<std::mutex> l(control_->mutex_);
        if (control_->requested_) {
            cut_short_ = true;
            return;
        }
        control_->running_ = handle;
        sqlite3_busy_handler(handle, &CopyRun::on_busy, this);
        sqlite3_progress_handler(handle, 1000, &CopyRun::on_progress, this);
    }
    ~CopyRun() {
        if (!control_) return;
        std::lock_guard<std::mutex> l(control_->mutex_);
        control_->running_ = nullptr;
        if (!cut_short_) {
            sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
            sqlite3_busy_timeout(handle_, kLockWaitMs);
        }
    }
    CopyRun(const CopyRun&) = delete;
    bool cut_short_before_start() const { return cut_short_; }

private:
    static int on_busy(void* self, int attempts) {
        auto* run = static_cast<CopyRun*>(self);
        if (run->control_->requested() || attempts * kWaitStepMs >= kLockWaitMs) return 0;
        sqlite3_sleep(kWaitStepMs);
        return 1;
    }
    static int on_progress(void* self) { return static_cast<CopyRun*>(self)->control_->requested() ? 1 : 0; }

    CopyInterrupt* control_;
    sqlite3* handle_;
    bool cut_short_ = false;
};

void CopyInterrupt::interrupt() {
    std::lock_guard<std::mutex> l(mutex_);
    requested_ = true;
    if (running_) sqlite3_interrupt(running_);
}

bool is_temporary_copy_name(std::string_view name) { return parse_temp_name(name).has_value(); }

Status write_whole_copy(sql::Database& source, const std::string& target, CopyInterrupt* control) {
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory))
        return err("output file already exists");

    LiveTemp temp(fmt::format("{}{}-{}-{}", target, kPartial, ::getpid(), ++g_counter));
    auto failed = [&](std::string why) -> Status {
        remove_with_companions(temp.path);
        if (control && control->requested()) return err(kCopyCutShort);
        return err(std::move(why));
    };
    {
        CopyRun run(control, source.handle());
        if (run.cut_short_before_start()) return err(kCopyCutShort);
        auto st = source.prepare("VACUUM INTO ?1");
        if (!st.ok()) return failed(st.error());
        if (auto b = st->bind_all(temp.path); !b.ok()) return failed(b.error());
        if (auto s = st->step(); !s.ok()) return failed(s.error());
    }
    // The copy takes its final name only once it is complete and on disk.
    sync_path(temp.path, O_RDONLY);
    if (int e = rename_no_replace(temp.path, target); e != 0) {
        remove_with_companions(temp.path);
        return err(fmt::format("{}{}", kRenameFailed, std::strerror(e)));
    }
    for (const char* c : kCopyCompanions) ::unlink((temp.path + c).c_str());
    sync_path(fs::path(target).parent_path().empty() ? std::string(".") : fs::path(target).parent_path().string(),
              O_RDONLY | O_DIRECTORY);
    return {};
}

std::vector<fs::path> remove_abandoned_copies(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> removed;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return removed;
    const long self = static_cast<long>(::getpid());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        auto temp = parse_temp_name(name);
        if (!temp) continue;
        std::error_code sec;
        if (!it->is_regular_file(sec) || sec) continue;
        bool abandoned;
        if (temp->pid == self) {
            abandoned = !is_live_here(temp->base);
        } else {
            abandoned = ::kill(static_cast<pid_t>(temp->pid), 0) != 0 && errno == ESRCH;
        }
        if (!abandoned) abandoned = untouched_for_long(p);
        if (abandoned && ::unlink(p.c_str()) == 0) removed.push_back(p);
    }
    return removed;
}

}  // namespace qwl::db
