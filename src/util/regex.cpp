// PCRE2 behind the small interface of regex.h. See there.
#include "util/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <time.h>

namespace qwl::regex {
namespace {

// Limits of one match call. The match limit stops backtracking explosions
// such as (a+)+$ over a long run of one letter well within a second; the
// heap limit (KiB) bounds the memory of patterns with deep nesting.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackBytes = 8 * 1024 * 1024;

std::string engine_message(int code) {
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Byte length of the UTF-8 character that starts with `b`.
std::size_t utf8_len(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    return 2;
}

// Called by the engine at the start of every match attempt (the pattern
// begins with a callout, see compile): ends the attempt, and with it the
// whole match, once the search's time is up.
int on_attempt(pcre2_callout_block*, void* data) {
    auto* budget = static_cast<Budget*>(data);
    if (!budget || !budget->spent()) return 0;
    (void)budget->stop();
    return PCRE2_ERROR_CALLOUT;
}

// The pattern with a callout ahead of it, after any leading settings such
// as (*UCP) or (*LIMIT_MATCH=1000), which must stay at its very start.
std::string with_attempt_callout(std::string_view pattern) {
    std::size_t at = 0;
    while (pattern.substr(at, 2) == "(*") {
        std::size_t k = at + 2;
        while (k < pattern.size() && ((pattern[k] >= 'A' && pattern[k] <= 'Z') ||
                                      (pattern[k] >= '0' && pattern[k] <= '9') || pattern[k] == '_' || pattern[k] == '='))
            ++k;
        if (k >= pattern.size() || pattern[k] != ')') break;
        at = k + 1;
    }
    return std::string(pattern.substr(0, at)) + "(?C)" + std::string(pattern.substr(at));
}

std::int64_t coarse_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

Budget::Budget(std::chrono::milliseconds limit)
    : limit_(limit),
      cpu_start_ns_(thread_cpu_ns()),
      deadline_ns_(coarse_now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count()) {}

bool Budget::spent() const {
    const std::int64_t now = coarse_now_ns();
    if (now < deadline_ns_) return false;
    const std::int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(limit_).count();
    const std::int64_t used = thread_cpu_ns() - cpu_start_ns_;
    if (used >= limit) return true;
    deadline_ns_ = now + (limit - used);
    return false;
}

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
    bool jit = false;
    ~Impl() {
        if (mctx) pcre2_match_context_free(mctx);
        if (jit_stack) pcre2_jit_stack_free(jit_stack);
        if (code) pcre2_code_free(code);
    }
};

Result<Subject> Subject::make(std::string_view text) {
    // The engine's own check, run once through a trivial pattern compiled
    // once for the process (a compiled pattern is read-only while matching).
    static pcre2_code* const probe = [] {
        int ec = 0;
        PCRE2_SIZE eo = 0;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\A"), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &ec, &eo,
                             nullptr);
    }();
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    int rc = pcre2_match(probe, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) return err("invalid UTF-8 in the searched text");
    return Subject(text);
}

std::string escape(std::string_view literal) {
    static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~";
    std::string out;
    out.reserve(literal.size() + 8);
    for (char c : literal) {
        if (kMeta.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

Result<Regex> Regex::compile(std::string_view pattern, bool caseless) {
    std::uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    if (caseless) opts |= PCRE2_CASELESS;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    int ec = 0;
    PCRE2_SIZE eo = 0;
    // A callout ahead of the pattern runs once at each start position the
    // engine tries (after its own skipping of hopeless positions): there a
    // budgeted search looks at the clock. It matches nothing and changes no
    // match; without a budget no callout function is set and it is passed
    // over.
    const std::string timed = with_attempt_callout(pattern);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(timed.data()), timed.size(), opts, &ec, &eo, cctx);
    pcre2_compile_context_free(cctx);
    if (!code) return err(engine_message(ec));
    auto impl = std::make_shared<Impl>();
    impl->code = code;
    impl->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    impl->mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl->mctx, kDepthLimit);
    pcre2_set_heap_limit(impl->mctx, kHeapLimitKiB);
    if (impl->jit) {
        // The default 32 KiB machine stack is too small for the long
        // alternations of the word-list placeholders.
        impl->jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
        if (impl->jit_stack) pcre2_jit_stack_assign(impl->mctx, nullptr, impl->jit_stack);
    }
    return Regex(std::move(impl));
}

Result<std::optional<ByteRange>> Regex::find(const Subject& s, std::size_t from, Budget* budget) const {
    if (budget && budget->spent()) return budget->stop();
    pcre2_set_callout(impl_->mctx, budget ? &on_attempt : nullptr, budget);
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    const auto text = s.text();
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                         PCRE2_NO_UTF_CHECK, md, impl_->mctx);
    std::optional<ByteRange> out;
    if (rc >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        // \K inside a lookahead can report an end before the start; such a
        // match is taken as empty at its start.
        out = ByteRange{ov[0], ov[1] < ov[0] ? ov[0] : ov[1]};
    }
    pcre2_match_data_free(md);
    if (rc >= 0) return out;
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<ByteRange>{};
    if (rc == PCRE2_ERROR_CALLOUT && budget && budget->stopped()) return err(std::string(Budget::kOutOfTime));
    return err(engine_message(rc));
}

Result<std::vector<ByteRange>> Regex::find_all(const Subject& s, Budget* budget) const {
    std::vector<ByteRange> out;
    const auto text = s.text();
    std::size_t pos = 0;
    std::optional<std::size_t> last_end;
    while (pos <= text.size()) {
        auto m = QWL_TRY(find(s, pos, budget));
        if (!m) break;
        if (m->start == m->end) {
            if (!(last_end && *last_end == m->start)) {
                out.push_back(*m);
                last_end = m->end;
            }
            if (m->start >= text.size()) break;
            pos = m->start + utf8_len(static_cast<unsigned char>(text[m->start]));
        } else {
            out.push_back(*m);
            last_end = m->end;
            pos = m->end;
        }
    }
    return out;
}

}  // namespace qwl::regex
