// The typesetting engine runs in a helper process (Node with the Typst engine,
// typst-helper/helper.js). This is its client: it starts the helper on first
// need, sends one request at a time over the helper's stdin and reads the
// answer from its stdout. Messages are frames of a JSON header followed by raw
// payloads (markup, images, fonts, PDF), so nothing is base64-encoded.
//
// A helper that exits, crashes, passes the time limit or grows past its memory
// cap fails the request in hand and is gone; the next request starts a new
// one. The helper's stderr goes to the application log.
//
// The memory cap is a watchdog on the helper's resident size, read from
// /proc every few milliseconds while a request is in hand: a limit on the
// address space would break the engine's large reservations, which are
// mostly never touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace qwl::format {

struct HelperMessage {
    nlohmann::json header;
    std::vector<std::string> payloads;
};

struct HelperConfig {
    std::vector<std::string> argv;                                  // argv[0] is looked up on PATH
    std::vector<std::pair<std::string, std::string>> env;           // set on top of ours
    nlohmann::json init_header = nlohmann::json::object();          // first request of every helper
    std::vector<std::string> init_payloads;                         // e.g. font data
    std::chrono::milliseconds start_timeout{30'000};
    std::size_t memory_cap_mb = 0;  // 0: no cap
};

// Why the last request failed, when the helper was stopped for it.
enum class EngineStop {
    None,       // the request was answered (or the helper could not start)
    TimeLimit,  // no answer within the time given
    MemoryCap,  // the helper's resident size passed the cap
    Ended,      // the helper exited, crashed or garbled its answer
};

// Error texts: a helper that cannot be started answers
// "Typesetting engine unavailable: <reason>"; one that dies or hangs during a
// request answers "the typesetting engine stopped (<why>)".
inline constexpr const char* kEngineUnavailable = "Typesetting engine unavailable: ";
inline constexpr const char* kEngineStopped = "the typesetting engine stopped";

class TypstHelper {
public:
    explicit TypstHelper(HelperConfig config);
    ~TypstHelper();
    TypstHelper(const TypstHelper&) = delete;
    TypstHelper& operator=(const TypstHelper&) = delete;

    // Sends one request and waits for its answer at most `timeout`. Starts the
    // helper first when none is running; the start counts towards the time.
    Result<HelperMessage> request(const nlohmann::json& header, const std::vector<std::string_view>& payloads,
                                  std::chrono::milliseconds timeout);

    // The running helper's process id (tests end it on purpose).
    std::optional<pid_t> pid() const;
    // How many helpers this client has started.
    int starts() const { return starts_; }
    // Why the last request's helper was stopped (None after an answer).
    EngineStop last_stop() const { return last_stop_; }
    // The largest resident size seen of the helper during the last request,
    // in bytes (0 without a memory cap: only the watchdog reads it).
    std::size_t peak_resident() const { return peak_resident_; }
    // Closes the helper's stdin and waits for it to end.
    void stop();

private:
    Status start();
    Result<HelperMessage> exchange(const std::string& frame, std::chrono::steady_clock::time_point deadline);
    std::string reap(std::string why);
    Result<HelperMessage> stopped(EngineStop cause, std::string why);
    std::size_t resident_bytes() const;
    void drain_stderr();

    HelperConfig config_;
    pid_t pid_ = -1;
    int in_fd_ = -1;   // our end of the helper's stdin (a socket, so a dead helper means EPIPE, not SIGPIPE)
    int out_fd_ = -1;  // the helper's stdout
    int err_fd_ = -1;  // the helper's stderr
    std::string err_line_;
    std::string last_err_;  // the helper's last stderr line, for start failures
    int starts_ = 0;
    EngineStop last_stop_ = EngineStop::None;
    std::size_t peak_resident_ = 0;
};

// Frames: u32 little-endian header length, the JSON header with "sizes" set to
// the payload lengths, then the payloads.
std::string encode_frame(nlohmann::json header, const std::vector<std::string_view>& payloads);

}  // namespace qwl::format
