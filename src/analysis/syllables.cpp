// Syllable counting. See syllables.h.
#include "analysis/syllables.h"

#include <algorithm>
#include <array>

#include "util/unicode.h"

namespace qwl::analysis {
namespace {

struct Row {
    std::string_view word;
    std::uint8_t syllables;
};

// Words whose count the vowel-group rule gets wrong, or that the readability
// figures writers compare against depend on. Sorted by word for the binary
// search; the table is laid out at build time and needs no start-up work.
#include "analysis/syllable_table.inc"

bool is_rule_vowel(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

}  // namespace

std::optional<std::uint8_t> table_syllables(std::string_view word) {
    auto it = std::lower_bound(kSyllableTable.begin(), kSyllableTable.end(), word,
                               [](const Row& r, std::string_view w) { return r.word < w; });
    if (it == kSyllableTable.end() || it->word != word) return std::nullopt;
    return it->syllables;
}

std::size_t syllable_table_size() { return kSyllableTable.size(); }

std::uint64_t estimate_syllables(std::string_view word) {
    const unicode::CharText c(word);
    const std::size_t n = c.size();
    std::uint64_t count = 0;
    bool in_run = false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool v = is_rule_vowel(c[i]);
        if (v && !in_run) ++count;
        in_run = v;
    }
    if (n >= 3 && c[n - 1] == U'e' && count > 1) {
        const char32_t b = c[n - 2];
        if (b != U'a' && b != U'e' && b != U'i' && b != U'o' && b != U'u' && b != U'l') --count;
    }
    if (n >= 4 && c[n - 2] == U'e' && c[n - 1] == U'd' && count > 1) {
        const char32_t b = c[n - 3];
        if (b != U't' && b != U'd') --count;
    }
    return count == 0 ? 1 : count;
}

std::uint64_t count_syllables(std::string_view token) {
    const std::string lower = unicode::to_lower(token);
    const unicode::CharText c(lower);
    std::size_t from = 0, to = c.size();
    while (from < to && !unicode::is_letter(c[from])) ++from;
    while (to > from && !unicode::is_letter(c[to - 1])) --to;
    if (from == to) return 1;
    const std::string_view word = c.slice(from, to);
    if (auto hit = table_syllables(word)) return *hit;
    return estimate_syllables(word);
}

}  // namespace qwl::analysis
