// The one source of "now" for the back end. Tests replace it to pin times;
// everything that stamps, compares or prunes by time reads it here.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qwl::clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint now();

// Replaces the clock until reset (nullptr restores the system clock).
void set_for_testing(std::function<TimePoint()> fn);

// Seconds / milliseconds since the UNIX epoch, 0 before it.
std::uint64_t unix_seconds(TimePoint t);
std::int64_t unix_millis(TimePoint t);

// The current UTC time as "YYYYMMDD-HHMMSS", for names of files set aside.
std::string utc_file_stamp();

}  // namespace qwl::clock
