// Regular expressions over UTF-8 text for the searches the writer types:
// PCRE2 with UTF and Unicode properties ("\b", "\s", classes and caseless
// comparison follow Unicode), "$" only at the very end, "\C" refused, JIT
// when the machine allows it. Every match runs under match, depth and heap
// limits so a catastrophic pattern fails with the engine's message instead
// of holding the project lock for minutes.
//
// Those limits hold for each start position the engine tries, so a pattern
// that does a little too much work at every position of a long text passes
// them all and still runs for minutes. A whole search is therefore given one
// time budget: the engine asks it at every start position it tries, and once
// the time is up the match in progress is abandoned and the search fails with
// kOutOfTime.
//
//     auto re = QWL_TRY(regex::Regex::compile("a*", /*caseless=*/false));
//     auto subject = QWL_TRY(regex::Subject::make("baaab"));
//     regex::Budget budget(std::chrono::milliseconds(2000));
//     auto ranges = QWL_TRY(re.find_all(subject, &budget));  // (0,0) (1,4) (5,5)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qwl::regex {

// A byte range of a match, end exclusive.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

// A text checked once for valid UTF-8, so that the matches over it can skip
// the engine's own check (which would read the whole text on every call).
class Subject {
public:
    // Fails with "invalid UTF-8 in the searched text" for ill-formed bytes.
    static Result<Subject> make(std::string_view text);
    std::string_view text() const { return text_; }

private:
    explicit Subject(std::string_view t) : text_(t) {}
    std::string_view text_;
};

// The time one whole search may take, across all the texts and engine calls
// it makes. Made when the search starts, on the thread that runs it. It is
// read at every start position the engine tries, so it reads the system's
// coarse monotonic clock (a few nanoseconds a read, a few milliseconds of
// resolution), which is plenty for a budget of seconds. When that time is up
// the thread's own processor time decides: on a busy machine the search is
// given the rest of its budget in processor time, so that other programs'
// work is not counted against it.
class Budget {
public:
    explicit Budget(std::chrono::milliseconds limit);

    std::chrono::milliseconds limit() const { return limit_; }

    // True once the time is up.
    bool spent() const;

    // True when a search under this budget has been stopped for lack of
    // time (by the engine, or by its caller through stop()).
    bool stopped() const { return stopped_; }

    // Marks the search stopped and gives the error to pass up: for the work
    // a search does outside the engine.
    Error stop() {
        stopped_ = true;
        return err(std::string(kOutOfTime));
    }

    static constexpr std::string_view kOutOfTime = "the time for this search is up";

private:
    std::chrono::milliseconds limit_;
    std::int64_t cpu_start_ns_;
    mutable std::int64_t deadline_ns_;
    bool stopped_ = false;
};

// Every character with a meaning in the pattern syntax preceded by a
// backslash: \ . + * ? ( ) | [ ] { } ^ $ # & - ~
std::string escape(std::string_view literal);

class Regex {
public:
    // Compiles `pattern`; fails with the engine's message.
    static Result<Regex> compile(std::string_view pattern, bool caseless);

    // The leftmost match starting at or after byte `from` (a character
    // boundary), or none; fails with the engine's message when a limit is
    // hit, and with Budget::kOutOfTime (the budget then marked stopped) when
    // `budget` runs out first.
    Result<std::optional<ByteRange>> find(const Subject& s, std::size_t from = 0, Budget* budget = nullptr) const;

    // Successive non-overlapping matches: an empty match is a hit and the
    // search then resumes one character on; an empty match right at the end
    // of the previous match is skipped.
    Result<std::vector<ByteRange>> find_all(const Subject& s, Budget* budget = nullptr) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace qwl::regex
