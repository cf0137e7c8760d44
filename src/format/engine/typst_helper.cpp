/*
 * Runs a helper process and talks to it in frames: a request goes to its stdin, the answer comes
 * back on its stdout, and its stderr lines go to the log. request() replaces a helper that has
 * ended, calling start() when none runs, and exchange() then sends the frame and gathers the
 * answer under a deadline and an optional memory cap. A failed exchange ends the helper through
 * stopped() and reap(), so the next request begins with a fresh process. The methods share the pid
 * and three descriptors; a pid_ above 0 means a child whose exit status is still to be collected.
 */
#include "format/engine/typst_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "util/log.h"

extern char** environ;

namespace qwl::format {

namespace {

// 64 MiB. A larger length in an answer is taken as garbage, so exchange() does not go on gathering
// bytes for it.
constexpr std::uint32_t kMaxHeader = 64u << 20;
// How often the memory watchdog reads the helper's resident size.
constexpr int kWatchdogMs = 20;

// Resetting to -1 makes a second call harmless; closing the old number again could hit a
// descriptor opened since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The read loop in drain_stderr() relies on this: it reads until nothing is left, and on a
// blocking descriptor it would hang there while the helper lives.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

// A frame is the JSON header's length in four bytes, the header, then the payloads back to back.
// The header is taken by value because "sizes" is written into it, replacing an entry of that
// name; the reader needs those sizes to cut the payloads apart.
std::string encode_frame(nlohmann::json header, const std::vector<std::string_view>& payloads) {
    auto sizes = nlohmann::json::array();
    std::size_t total = 0;
    for (auto p : payloads) {
        sizes.push_back(p.size());
        total += p.size();
    }
    header["sizes"] = std::move(sizes);
    std::string json = header.dump();
    std::string frame;
    frame.reserve(4 + json.size() + total);
    auto n = static_cast<std::uint32_t>(json.size());
    // Lowest byte first, whatever the host's byte order: a header of 300 bytes (0x12C) starts the
    // frame with 2C 01 00 00. exchange() puts the length together the same way.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    frame += json;
    for (auto p : payloads) frame.append(p.data(), p.size());
    return frame;
}

TypstHelper::TypstHelper(HelperConfig config) : config_(std::move(config)) {}

TypstHelper::~TypstHelper() { stop(); }

std::optional<pid_t> TypstHelper::pid() const {
    if (pid_ <= 0) return std::nullopt;
    return pid_;
}

void TypstHelper::stop() {
    if (pid_ <= 0) return;
    // Closing stdin asks the helper to end; a helper that does not within a
    // moment is ended by its pid.
    close_fd(in_fd_);
    // Up to 100 tries with 10 ms between them, so a helper that ignores the closed stdin delays
    // the caller by about a second before it is killed.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        ::usleep(10'000);
    }
    // Still above 0 only when the loop ran out. The waitpid() after the kill collects the child,
    // which would otherwise stay behind as a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Read before the descriptor is closed, so the helper's last lines still reach the log.
    drain_stderr();
    close_fd(out_fd_);
    close_fd(err_fd_);
}

// Ends the helper (it is of no further use once a request went wrong), collects
// its exit status and answers "<why>" with what became of it.
std::string TypstHelper::reap(std::string why) {
    // An empty `why` asks for the exit status to be the answer, and only then is the helper given
    // up to about half a second (100 times 5 ms) to end. With a reason already given, a helper
    // still running is killed at once and the reason stays as it is.
    if (pid_ > 0) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // A helper whose output just ended is usually on its way out: give it
        // a moment, so the answer can say how it ended.
        for (int i = 0; r == 0 && why.empty() && i < 100; ++i) {
            ::usleep(5'000);
            r = ::waitpid(pid_, &status, WNOHANG);
        }
        if (r == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        } else if (r == pid_ && why.empty()) {
            if (WIFEXITED(status)) why = fmt::format("exited with status {}", WEXITSTATUS(status));
            else if (WIFSIGNALED(status)) why = fmt::format("ended by signal {}", WTERMSIG(status));
        }
        pid_ = -1;
    }
    drain_stderr();
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    // Reached without a reason when the helper had to be killed after the wait, or when its status
    // had been collected before.
    if (why.empty()) why = "closed its output";
    return why;
}

// exchange() leaves through here on each of its failures. The cause is kept in last_stop_ next to
// the error text, so a caller can tell a time limit from a memory cap without reading the text.
Result<HelperMessage> TypstHelper::stopped(EngineStop cause, std::string why) {
    last_stop_ = cause;
    return err(fmt::format("{} ({})", kEngineStopped, reap(std::move(why))));
}

// The helper's resident size from /proc/<pid>/statm (its second field, in
// pages); 0 when it cannot be read.
std::size_t TypstHelper::resident_bytes() const {
    if (pid_ <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid_));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // One byte is held back for the terminator that sscanf() needs.
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
    static const long page = ::sysconf(_SC_PAGESIZE);
    // With 4096-byte pages, 2560 resident pages make 10,485,760 bytes. The fallback covers a
    // sysconf() that fails with -1.
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(page > 0 ? page : 4096);
}

// Takes what stderr holds now without waiting, and logs the complete lines. A last piece without a
// newline stays in err_line_ for the next call: after "a\nb", "a" is logged and "b" waits for its
// end.
void TypstHelper::drain_stderr() {
    if (err_fd_ < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) break;
        err_line_.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t nl; (nl = err_line_.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = err_line_.substr(start, nl - start);
        if (line.empty()) continue;
        log::info("app_lib::format", "[typst-helper] {}", line);
        // start() adds this line to its error, as it often tells why the helper did not come up.
        last_err_ = line;
    }
    err_line_.erase(0, start);
}

// Spawns the helper and sends it the init frame; it counts as started only once it answers with
// "ok" true. Must be called with no helper running, since pid_ and the descriptors are
// overwritten.
Status TypstHelper::start() {
    int in_pair[2], out_pipe[2], err_pipe[2];
    // Stdin is a socket and not a pipe because send() with MSG_NOSIGNAL works on sockets only;
    // writing to a helper that has gone then fails with an error instead of raising SIGPIPE in the
    // host.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
        return err(std::string(kEngineUnavailable) + errno_text(errno));
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        // Saved first, because the close() calls below may change errno.
        int e = errno;
        ::close(in_pair[0]);
        ::close(in_pair[1]);
        return err(std::string(kEngineUnavailable) + errno_text(e));
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        for (int fd : {in_pair[0], in_pair[1], out_pipe[0], out_pipe[1]}) ::close(fd);
        return err(std::string(kEngineUnavailable) + errno_text(e));
    }
    // The helper only ever reads its end; half-closing it keeps the socket one-way.
    ::shutdown(in_pair[1], SHUT_RD);

    // The child's environment is the host's, minus the variables the config sets, plus the
    // config's own. Leaving the old ones out avoids two entries with the same key, where it would
    // be unclear which one the child sees.
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        std::string_view key = kv.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : config_.env)
            if (k == key) replaced = true;
        if (!replaced) env_store.emplace_back(kv);
    }
    for (const auto& [k, v] : config_.env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once env_store is complete; a later push_back could move the strings
    // and leave them dangling.
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = config_.argv;
    std::vector<char*> argv;
    for (auto& s : argv_store) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made at 0, 1 and 2 stay open across the exec, while the originals carry the
    // close-on-exec flag and vanish, so the helper inherits no spare ends.
    posix_spawn_file_actions_adddup2(&fa, in_pair[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The helper gets default signal handling whatever the host ignores.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // The closing null already makes up one entry, so a size of 1 means an empty command, which is
    // refused without spawning. The spawn call returns its error code directly and does not report
    // it through errno.
    int rc = argv.size() > 1 ? ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) : EINVAL;
    // The host's copies of the helper's ends are closed below whether or not the spawn worked. If
    // it kept the write end of out_pipe, reading would never give 0 and the helper's end would go
    // unnoticed.
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in_pair[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(in_pair[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return err(fmt::format("{}cannot run {}: {}", kEngineUnavailable,
                               config_.argv.empty() ? std::string("(nothing)") : config_.argv[0], errno_text(rc)));
    }
    pid_ = pid;
    in_fd_ = in_pair[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    set_nonblocking(in_fd_);
    set_nonblocking(out_fd_);
    set_nonblocking(err_fd_);
    ++starts_;
    last_err_.clear();

    std::vector<std::string_view> views(config_.init_payloads.begin(), config_.init_payloads.end());
    auto reply = exchange(encode_frame(config_.init_header, views),
                          std::chrono::steady_clock::now() + config_.start_timeout);
    // exchange() has already ended the helper on failure, and doing so drained stderr, so
    // last_err_ is up to date here.
    if (!reply.ok()) {
        std::string why = reply.error();
        if (!last_err_.empty()) why += ": " + last_err_;
        return err(kEngineUnavailable + why);
    }
    if (!reply->header.value("ok", false)) {
        std::string why = reply->header.value("message", std::string("the helper refused to start"));
        // The helper is still running after a refusal and has to be ended; its reason is not
        // empty, so reap() does not wait for it.
        reap(why);
        return err(kEngineUnavailable + why);
    }
    log::info("app_lib::format", "[format] typesetting engine started (pid {}) in {:.0f}ms", pid_,
              reply->header.value("ms", 0.0));
    return {};
}

// Sends one frame and collects one answer in a single poll loop, needing a running helper with its
// descriptors set. Writing, reading and draining stderr take turns because either side could
// otherwise block on a full buffer while the other waits for it.
Result<HelperMessage> TypstHelper::exchange(const std::string& frame, std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    std::string in;
    std::size_t need = 4;  // bytes needed before the frame can be parsed further
    std::uint32_t hlen = 0;
    std::optional<nlohmann::json> header;
    std::size_t payload_total = 0;
    char buf[65536];
    last_stop_ = EngineStop::None;
    peak_resident_ = 0;
    const std::size_t cap = config_.memory_cap_mb * std::size_t{1024 * 1024};
    for (;;) {
        // Tested before the deadline and the cap, so an answer completed in the last round is
        // still accepted.
        if (header && in.size() >= 4 + hlen + payload_total) break;
        if (cap > 0) {
            // A cap of 0 turns the watchdog off. An unreadable size comes back as 0 and so never
            // trips the cap.
            const std::size_t rss = resident_bytes();
            peak_resident_ = std::max(peak_resident_, rss);
            if (rss > cap)
                return stopped(EngineStop::MemoryCap,
                               fmt::format("used more than {} MB of memory", config_.memory_cap_mb));
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return stopped(EngineStop::TimeLimit, "no answer within the time limit");
        // The cast rounds down, so 1 is added: with 0.4 ms left, a wait of 0 would make the loop
        // spin until the deadline.
        int wait_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        // With a cap the watchdog looks again every few milliseconds, however
        // quiet the helper is.
        if (cap > 0) wait_ms = std::min(wait_ms, kWatchdogMs);
        pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {in_fd_, POLLOUT, 0}};
        // Once the frame is sent, stdin is left out of the poll; it would be writable nearly all
        // the time and wake the loop for nothing.
        nfds_t n = written < frame.size() ? 3 : 2;
        int pr = ::poll(fds, n, wait_ms);
        if (pr < 0 && errno != EINTR) return stopped(EngineStop::Ended, errno_text(errno));
        // A timeout or an interrupting signal just goes round again, which checks the memory and
        // the deadline anew.
        if (pr <= 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) drain_stderr();
        if (n == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::send(in_fd_, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
            // The empty reason lets reap() find out how the helper ended, which says more than a
            // broken connection would.
            if (w < 0 && errno != EAGAIN && errno != EINTR) return stopped(EngineStop::Ended, "");
            if (w > 0) written += static_cast<std::size_t>(w);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = ::read(out_fd_, buf, sizeof buf);
            if (r == 0) return stopped(EngineStop::Ended, "");
            if (r < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return stopped(EngineStop::Ended, errno_text(errno));
            }
            in.append(buf, static_cast<std::size_t>(r));
            if (!header && in.size() >= need) {
                // Going through unsigned char keeps a byte of 0x80 or more from being
                // sign-extended and setting the higher bits.
                hlen = static_cast<std::uint32_t>(static_cast<unsigned char>(in[0])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(in[1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(in[2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(in[3])) << 24;
                if (hlen > kMaxHeader) return stopped(EngineStop::Ended, "garbled answer");
                // Raised from 4 to the full header's end, so the JSON is parsed once, when it is
                // complete; until then each read only adds to `in`.
                need = 4 + hlen;
                if (in.size() >= need) {
                    // The last argument turns exceptions off, so bad JSON comes back as a
                    // discarded value and is handled as a garbled answer.
                    auto parsed = nlohmann::json::parse(in.begin() + 4, in.begin() + 4 + hlen, nullptr, false);
                    if (parsed.is_discarded() || !parsed.is_object())
                        return stopped(EngineStop::Ended, "garbled answer");
                    header = std::move(parsed);
                    if (auto it = header->find("sizes"); it != header->end() && it->is_array())
                        for (const auto& s : *it)
                            if (s.is_number_unsigned()) payload_total += s.get<std::size_t>();
                }
            }
        }
    }
    HelperMessage msg;
    // Payloads follow the header in the order of "sizes". With a header of 300 bytes and sizes 10
    // and 5, they start at 304 and 314. An entry that is not an unsigned number counts as 0 here
    // as in the sum above, so both agree on the total.
    std::size_t at = 4 + hlen;
    if (auto it = header->find("sizes"); it != header->end() && it->is_array())
        for (const auto& s : *it) {
            std::size_t len = s.is_number_unsigned() ? s.get<std::size_t>() : 0;
            msg.payloads.emplace_back(in, at, len);
            at += len;
        }
    msg.header = std::move(*header);
    drain_stderr();
    return msg;
}

Result<HelperMessage> TypstHelper::request(const nlohmann::json& header, const std::vector<std::string_view>& payloads,
                                           std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        // A helper that died between requests is replaced before it is asked.
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Cleared before the call because waitpid() has already collected this child; reap()
            // then only drains stderr and closes the descriptors.
            pid_ = -1;
            reap("");
        }
    }
    // The time given covers starting a helper too.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    last_stop_ = EngineStop::None;
    if (pid_ <= 0) {
        // start() waits by the config's start_timeout and not by this deadline, but the time it
        // takes is lost to the exchange below.
        auto started = start();
        // A helper that cannot start is unavailable, not stopped.
        last_stop_ = EngineStop::None;
        if (!started.ok()) return std::move(started).take_error();
    }
    return exchange(encode_frame(header, payloads), deadline);
}

}  // namespace qwl::format
