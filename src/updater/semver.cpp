// Parsing and ordering of semantic versions.
#include "updater/semver.h"

#include <charconv>

namespace qwl::updater {

namespace {

// An empty text is not a number, which makes "1..2" fail as a version.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// A value too large for the type is refused rather than wrapped: from_chars reports
// 18446744073709551616 as out of range.
std::optional<unsigned long long> number(std::string_view s) {
    // No leading zeros in numeric fields ("01" is not a version).
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Gives at least one piece and keeps empty ones, so "a..b" yields "a", "" and "b" and the callers
// can reject the gap. The pieces are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    v.text = std::string(text);
    std::string_view s = text;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
    // Build metadata is cut off before the dash is looked for, since it may hold dashes itself:
    // "1.0.0+a-b" is a release, not a pre-release.
    if (auto plus = s.find('+'); plus != std::string_view::npos) {
        for (auto id : split(s.substr(plus + 1), '.'))
            if (!identifier_chars(id)) return std::nullopt;
        s = s.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to identifiers, so "1.0.0-rc-1.2" has the
    // identifiers "rc-1" and "2".
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        for (auto id : split(s.substr(dash + 1), '.')) {
            if (!identifier_chars(id)) return std::nullopt;
            // compare_versions relies on this rule when it orders numeric identifiers by length.
            // They are kept as text, so their size has no limit.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
        s = s.substr(0, dash);
    }
    auto core = split(s, '.');
    if (core.size() != 3) return std::nullopt;
    auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // An empty list ranks higher: for 1.0.0 against 1.0.0-rc this compares true with false and
    // gives 1. Two releases give 0.
    if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const std::string &x = a.pre[i], &y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        // With no leading zeros a longer number is the larger one, so "9" comes before "10", which
        // plain text order would reverse.
        if (xn && yn) {
            // Compare as numbers without overflow: by length, then by text.
            if (int c = cmp(x.size(), y.size())) return c;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace qwl::updater
