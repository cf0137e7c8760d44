/*
 * Keeps one process-wide logger whose settings, open file and running size sit behind a mutex.
 * init opens the targets, write formats a line and sends it to each of them, and shutdown closes
 * the file and drops later lines. write does not filter by level; the callers in the header ask
 * enabled first.
 */
#include "util/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include "util/clock.h"

namespace qwl::log {
namespace {

// size counts the bytes in the open file, so write can test the limit without asking the file
// system. While active is false, write drops its lines.
struct Logger {
    std::mutex mutex;
    Config config;
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    bool active = false;
};

Logger& logger() {
    static Logger l;
    return l;
}

const char* level_name(Level l) {
    switch (l) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

// Appends to what is there, so the count starts from the size on disk, or from 0 if that cannot be
// read. The caller must hold the mutex and have closed the previous file.
bool open_file(Logger& l) {
    l.file = std::fopen(l.config.file.c_str(), "ab");
    if (!l.file) return false;
    std::error_code ec;
    auto sz = std::filesystem::file_size(l.config.file, ec);
    l.size = ec ? 0 : sz;
    return true;
}

}  // namespace

// Takes the time as a parameter, so the result depends on its arguments alone: 0 seconds gives
// [1970-01-01][00:00:00].
std::string format_line(Level level, std::string_view target, std::string_view message, std::int64_t unix_secs) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target, level_name(level), message);
}

Status init(const Config& config) {
    Logger& l = logger();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.file) {
        std::fclose(l.file);
        l.file = nullptr;
    }
    l.config = config;
    l.active = true;
    if (config.file.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(config.file.parent_path(), ec);
    if (ec) return err(fmt::format("failed to create log folder {}: {}", config.file.parent_path().string(), ec.message()));
    auto sz = std::filesystem::file_size(config.file, ec);
    // A missing file makes file_size report an error, so nothing is removed and open_file creates
    // it.
    if (!ec && sz >= config.max_bytes) std::filesystem::remove(config.file, ec);
    if (!open_file(l)) {
        // Copied at once, since later library calls may change errno.
        std::string why = std::strerror(errno);
        l.active = false;
        return err(fmt::format("failed to open log file {}: {}", config.file.string(), why));
    }
    return {};
}

// Silences the console targets too, until init is called again.
void shutdown() {
    Logger& l = logger();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.file) std::fclose(l.file);
    l.file = nullptr;
    l.active = false;
}

bool enabled(Level level) {
    Logger& l = logger();
    // Lower numbers are more severe: with the level at Info (3), Error (1) passes and Debug (4)
    // does not.
    return l.active && static_cast<int>(level) <= static_cast<int>(l.config.level);
}

void write(Level level, std::string_view target, std::string_view message) {
    Logger& l = logger();
    std::string line =
        format_line(level, target, message, static_cast<std::int64_t>(clock::unix_seconds(clock::now())));
    line.push_back('\n');
    // Taken only after the line is formatted. The mutex is not recursive, so nothing below may
    // log.
    std::lock_guard<std::mutex> g(l.mutex);
    if (!l.active) return;
    if (l.file) {
        // With a limit of 100 and 90 bytes written, a 10-byte line still fits and an 11-byte line
        // restarts the file.
        if (l.size + line.size() > l.config.max_bytes) {
            // Keep one bounded file: start it afresh rather than grow past the limit.
            std::fclose(l.file);
            l.file = nullptr;
            std::error_code ec;
            std::filesystem::remove(l.config.file, ec);
            open_file(l);
        }
        // Reopening may have failed. The file then stays closed until the next init, while the
        // console targets go on.
        if (l.file) {
            std::fwrite(line.data(), 1, line.size(), l.file);
            // Flushed per line, so the text has left the program's buffer if it crashes next.
            std::fflush(l.file);
            l.size += line.size();
        }
    }
    if (l.config.to_stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (l.config.to_stderr) std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qwl::log
