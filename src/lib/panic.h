// The fatal-error path. `panic` appends a crash record to quirewell-panic.log in
// the temporary folder and unwinds the failing thread; on the main thread the
// entry point turns that into exit status 101, while a worker thread simply
// ends and the application goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "util/result.h"

namespace qwl {

inline constexpr int kPanicExitStatus = 101;
inline constexpr const char* kNonStringPayload = "<non-string panic payload>";

// Thrown by `panic` after the record is written; caught only by `launch` and
// by the worker-thread wrapper.
struct PanicUnwind {
    std::string message;
};

// Formats the crash record exactly as written to the log.
std::string format_panic_record(std::uint64_t unix_secs, std::string_view location, std::string_view message,
                                std::string_view backtrace);

// The crash log's path: the system temporary folder joined with the file name.
std::filesystem::path panic_log_path();

// Appends one record for a failure with `message` at `where`. Never fails.
void write_panic_log(std::string_view message, const std::source_location& where);

[[noreturn]] void panic(std::string message, const std::source_location& where = std::source_location::current());

// "text: description" for failures that come from an error result.
[[noreturn]] void panic_with(std::string_view text, std::string_view description,
                             const std::source_location& where = std::source_location::current());

// The value of `result`, or a panic with its error text: for failures that
// can only come from a fault of the program itself, such as an embedded
// dictionary the checker refuses.
template <class T>
T value_or_panic(Result<T> result, const std::source_location& where = std::source_location::current()) {
    if (!result.ok()) panic(std::move(result).error(), where);
    return std::move(result).take();
}

// Runs `fn` as the program's main body: a panic (or any escaping exception,
// recorded as a crash) ends the process with status 101.
int launch(const std::function<int()>& fn);

// Starts a detached worker thread whose failures are recorded but never end
// the process.
void spawn_worker(std::function<void()> fn);

// Runs `fn` on a new thread with the given stack size and waits for it. Returns
// false when the thread failed (its crash record has been written).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn, std::string* error = nullptr);

}  // namespace qwl
