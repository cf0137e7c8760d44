// Quoted dialogue passages. See text_utils.h for the rules.
#include "text_utils/text_utils.h"

namespace qwl::text_utils {
namespace {

constexpr char32_t kLeftSingle = 0x2018;
constexpr char32_t kRightSingle = 0x2019;
constexpr char32_t kStraightDouble = U'"';
constexpr char32_t kEnDash = 0x2013;
constexpr char32_t kEmDash = 0x2014;

// How far the closing quote is searched: a stray opener costs a bounded
// amount of work.
constexpr std::size_t kMaxDistance = 2001;

// The characters that close a passage opened by `open`; empty when `open`
// opens nothing.
std::u32string_view closing_set(char32_t open) {
    switch (open) {
        case 0x201C: return U"\u201D\"";
        case 0x201E: return U"\u201D\u201C";
        case 0x00AB: return U"\u00BB";
        case 0x00BB: return U"\u00AB";
        case 0x2018: return U"\u2019";
        case 0x201A: return U"\u2018\u2019";
        case 0x300C: return U"\u300D";
        case 0x300E: return U"\u300F";
        case 0x0022: return U"\"";
        default: return {};
    }
}

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Whether a right single quotation mark at k ends the passage rather than
// standing for an apostrophe inside a word.
bool right_quote_closes(const unicode::CharText& c, std::size_t k) {
    char32_t p = c[k - 1];
    char32_t q = k + 1 < c.size() ? c[k + 1] : U'\n';
    if (in(U".,!?;:", p) || p == kEnDash || p == kEmDash) return true;
    return !unicode::is_letter(q);
}

}  // namespace

std::vector<QuotedSpan> find_dialogue_spans(const unicode::CharText& c) {
    std::vector<QuotedSpan> spans;
    const std::size_t n = c.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t open = c[i];
        if (open == kLeftSingle && i > 0 && unicode::is_letter(c[i - 1])) {
            ++i;  // an apostrophe typed as a left quote
            continue;
        }
        const std::u32string_view closers = closing_set(open);
        if (closers.empty() || i + 1 >= n) {
            ++i;
            continue;
        }
        if (open == kStraightDouble) {
            char32_t next = c[i + 1];
            if (!unicode::is_letter(next) && next != U'\'' && next != kEmDash) {
                ++i;
                continue;
            }
        }
        std::size_t close = n;  // n: gave up
        for (std::size_t k = i + 1; k < n; ++k) {
            const char32_t ch = c[k];
            if (ch == kRightSingle && in(closers, ch)) {
                if (right_quote_closes(c, k)) {
                    close = k;
                    break;
                }
                continue;  // in-word apostrophe: no distance check here
            }
            if (in(closers, ch)) {
                close = k;
                break;
            }
            if (k - i > kMaxDistance) break;
        }
        if (close == n) {
            ++i;
            continue;
        }
        std::string_view inner = c.slice(i + 1, close);
        if (unicode::trim_white_space(inner).size() > 1)
            spans.push_back({std::string(c.slice(i, close + 1)), std::string(inner), i, close + 1});
        i = close + 1;
    }
    return spans;
}

std::vector<QuotedSpan> find_dialogue_spans(std::string_view text) {
    return find_dialogue_spans(unicode::CharText(text));
}

Json quoted_span_json(const QuotedSpan& s) {
    Json j = Json::object();
    j["text"] = s.text;
    j["inner"] = s.inner;
    j["start"] = s.start;
    j["end"] = s.end;
    return j;
}

}  // namespace qwl::text_utils
