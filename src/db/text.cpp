/*
 * Two independent functions without shared state: one turns id text into a 64-bit integer or none,
 * the other cuts a book title out of a path.
 */
#include "db/text.h"

#include <vector>

namespace qwl::db {

std::optional<std::int64_t> parse_stored_id(std::string_view text) {
    std::string_view t = trim_white_space(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    // Accumulate as a negative number so INT64_MIN fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = INT64_MIN;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        int d = ch - '0';
        // Tests before multiplying, since signed overflow is undefined. At value
        // -922337203685477580 a digit 8 passes and gives INT64_MIN exactly; for a 9 the bound is
        // -922337203685477579, so it is refused.
        if (value < (kMin + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (negative) return value;
    // 9223372036854775808 without a minus sign ends here: it has no positive 64-bit form, and
    // negating it would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

std::string default_book_title(std::string_view path) {
    static const std::string kFallback = "Book 1";
    // Split into components; empty components (repeated or trailing separators)
    // and "." are not names.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    if (parts.empty() || parts.back() == "..") return kFallback;
    std::string_view name = parts.back();
    std::size_t dot = name.rfind('.');
    // Only the last extension goes: "draft.v2.db" gives "draft.v2".
    std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    if (!valid_utf8(stem)) return kFallback;
    return std::string(stem);
}

}  // namespace qwl::db
