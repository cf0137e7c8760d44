/*
 * Serves the time from the system clock or a replacement function, with one mutex guarding the
 * choice, and converts time points to counts and a file stamp. The replacement runs while that
 * mutex is held, so it must not call now() or set_for_testing() itself.
 */
#include "util/clock.h"

#include <ctime>
#include <mutex>

namespace qwl::clock {
namespace {
std::mutex g_mutex;
std::function<TimePoint()> g_override;
}  // namespace

TimePoint now() {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_override) return g_override();
    return std::chrono::system_clock::now();
}

void set_for_testing(std::function<TimePoint()> fn) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_override = std::move(fn);
}

std::uint64_t unix_seconds(TimePoint t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    // Without the clamp, -1 would turn into a huge unsigned count.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::int64_t unix_millis(TimePoint t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

std::string utc_file_stamp() {
    std::time_t t = static_cast<std::time_t>(unix_seconds(now()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace qwl::clock
