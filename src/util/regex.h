// Regular expressions over UTF-8 text for the searches the writer types:
// PCRE2 with UTF and Unicode properties ("\b", "\s", classes and caseless
// comparison follow Unicode), "$" only at the very end, "\C" refused, JIT
// when the machine allows it. Every match runs under match, depth and heap
// limits so a catastrophic pattern fails with the engine's message instead
// of holding the project lock for minutes.
//
//     auto re = QWL_TRY(regex::Regex::compile("a*", /*caseless=*/false));
//     auto subject = QWL_TRY(regex::Subject::make("baaab"));
//     auto ranges = QWL_TRY(re.find_all(subject));  // (0,0) (1,4) (5,5)
#pragma once

#include <cstddef>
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

// Every character with a meaning in the pattern syntax preceded by a
// backslash: \ . + * ? ( ) | [ ] { } ^ $ # & - ~
std::string escape(std::string_view literal);

class Regex {
public:
    // Compiles `pattern`; fails with the engine's message.
    static Result<Regex> compile(std::string_view pattern, bool caseless);

    // The leftmost match starting at or after byte `from` (a character
    // boundary), or none; fails with the engine's message when a limit is hit.
    Result<std::optional<ByteRange>> find(const Subject& s, std::size_t from = 0) const;

    // Successive non-overlapping matches: an empty match is a hit and the
    // search then resumes one character on; an empty match right at the end
    // of the previous match is skipped.
    Result<std::vector<ByteRange>> find_all(const Subject& s) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace qwl::regex
