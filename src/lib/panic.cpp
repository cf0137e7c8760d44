/*
 * Records fatal failures and turns them into a controlled unwind. A failure raised through panic
 * is written to the crash log first and then thrown as PanicUnwind, so the catchers below treat
 * that type as already recorded and hand other exceptions to record_stray. They differ in what
 * follows: launch returns an exit status, spawn_worker lets its thread end, and
 * run_on_thread_with_stack reports the failure to the waiting caller.
 */
#include "lib/panic.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/clock.h"

namespace qwl {
namespace {

std::string capture_backtrace() {
    void* frames[128];
    int n = ::backtrace(frames, 128);
    // This is one allocated block, so a single free releases all the names; if it is null, the
    // frames are still listed, as "?".
    char** names = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += fmt::format("{:4}: {}", i, names ? names[i] : "?");
        if (i + 1 < n) out.push_back('\n');
    }
    std::free(names);
    return out;
}

std::string location_text(const std::source_location& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

}  // namespace

std::string format_panic_record(std::uint64_t unix_secs, std::string_view location, std::string_view message,
                                std::string_view backtrace) {
    return fmt::format("=== PANIC @ unix:{} ===\nlocation: {}\nmessage: {}\n\nbacktrace:\n{}\n\n", unix_secs,
                       location, message, backtrace);
}

std::filesystem::path panic_log_path() {
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / "quirewell-panic.log";
}

void write_panic_log(std::string_view message, const std::source_location& where) {
    try {
        std::string record = format_panic_record(clock::unix_seconds(clock::now()), location_text(where), message,
                                                 capture_backtrace());
        // Append-only, owner-only, and never through a symbolic link: the file lives
        // in a shared folder where someone else could have planted a link.
        int fd = ::open(panic_log_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The record is dropped when the file cannot be opened; panic still goes on to throw.
        if (fd < 0) return;
        const char* p = record.data();
        std::size_t left = record.size();
        // A write may take only part of the record: with 300 bytes left and 100 accepted, 200
        // remain for the next round. An interrupted call is retried; any other error, or a zero,
        // ends the loop with the record cut short.
        while (left > 0) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        ::close(fd);
    } catch (...) {
        // The hook has no failure path of its own.
    }
}

void panic(std::string message, const std::source_location& where) {
    write_panic_log(message, where);
    throw PanicUnwind{std::move(message)};
}

void panic_with(std::string_view text, std::string_view description, const std::source_location& where) {
    // Passing where on makes the record name the caller and not this line.
    panic(fmt::format("{}: {}", text, description), where);
}

namespace {

// An exception that escaped without going through `panic` is still a fatal
// failure: record it with what we know.
void record_stray(std::exception_ptr ep) {
    std::string msg = kNonStringPayload;
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        msg = e.what();
    } catch (...) {
    }
    // The throw site is no longer known here, so the recorded location is this call.
    write_panic_log(msg, std::source_location::current());
}

}  // namespace

int launch(const std::function<int()>& fn) {
    try {
        return fn();
    } catch (const PanicUnwind&) {
        return kPanicExitStatus;
    } catch (...) {
        record_stray(std::current_exception());
        return kPanicExitStatus;
    }
}

// The thread is detached, so whatever fn refers to must outlive it. An exception leaving the
// thread's body would end the process through std::terminate, hence the two catches.
void spawn_worker(std::function<void()> fn) {
    std::thread([fn = std::move(fn)] {
        try {
            fn();
        } catch (const PanicUnwind&) {
        } catch (...) {
            record_stray(std::current_exception());
        }
    }).detach();
}

namespace {
struct ThreadJob {
    const std::function<void()>* fn;
    bool failed = false;
    std::string error;
};

void* thread_entry(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    try {
        (*job->fn)();
    } catch (const PanicUnwind& p) {
        job->failed = true;
        job->error = p.message;
    } catch (...) {
        record_stray(std::current_exception());
        // The error text stays empty here: only a PanicUnwind carries its message to the caller.
        job->failed = true;
    }
    return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn, std::string* error) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    // The new thread writes to this local without a lock. The join below keeps it alive until the
    // thread is done and orders those writes before the reads.
    ThreadJob job{&fn, false, {}};
    pthread_t th;
    int rc = pthread_create(&th, &attr, thread_entry, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) panic_with("unable to create thread with 8MiB stack", std::strerror(rc));
    pthread_join(th, nullptr);
    if (job.failed && error) *error = job.error;
    return !job.failed;
}

}  // namespace qwl
