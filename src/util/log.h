// The application log: one file in the log folder plus, for the desktop program,
// standard output. Lines are "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in
// UTC; the file is restarted empty when the next line would take it past the
// size limit, so at most one file of bounded size is ever kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/result.h"

namespace qwl::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Config {
    std::filesystem::path file;           // empty: no file target
    std::uint64_t max_bytes = 5'000'000;
    bool to_stdout = false;
    bool to_stderr = false;
    Level level = Level::Info;
};

// Opens (creating its folder) the log file. A file already at or beyond the
// limit is deleted first. Fails with the reason when the file cannot be opened.
Status init(const Config& config);

// Stops logging to the file (tests and shutdown).
void shutdown();

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

// The formatted line without the trailing line feed (exposed for tests).
std::string format_line(Level level, std::string_view target, std::string_view message, std::int64_t unix_secs);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace qwl::log
