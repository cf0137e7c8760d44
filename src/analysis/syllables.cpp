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

// English words with their counts (see tools/gen/make_syllable_table.py); the
// table and its index are laid out at build time and need no start-up work.
#include "analysis/syllable_table.inc"

// An open-addressing index over the table, laid out by the compiler: each
// slot holds a row number + 1 (0 when empty) and the full hash of that row's
// word. Under half full, so a lookup hashes the word once, and only a slot
// whose hash agrees costs a comparison of the words.
constexpr std::uint32_t word_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}
constexpr std::size_t kSlots = 16384;
static_assert(kSyllableTable.size() < kSlots / 2 && kSyllableTable.size() < 65535);
struct Slot {
    std::uint32_t hash;
    std::uint16_t row;  // row number + 1; 0 for an empty slot
};
constexpr auto kSlotIndex = [] {
    std::array<Slot, kSlots> slots{};
    for (std::size_t i = 0; i < kSyllableTable.size(); ++i) {
        const std::uint32_t full = word_hash(kSyllableTable[i].word);
        std::size_t h = full & (kSlots - 1);
        while (slots[h].row != 0) h = (h + 1) & (kSlots - 1);
        slots[h] = Slot{full, static_cast<std::uint16_t>(i + 1)};
    }
    return slots;
}();

bool is_rule_vowel(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y';
}

bool is_ascii(std::string_view s) {
    for (unsigned char b : s)
        if (b >= 0x80) return false;
    return true;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The rule over a sequence of characters; `at(i)` gives character i.
template <class At>
std::uint64_t estimate_over(std::size_t n, At at) {
    std::uint64_t count = 0;
    bool in_run = false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool v = is_rule_vowel(at(i));
        if (v && !in_run) ++count;
        in_run = v;
    }
    if (n >= 3 && at(n - 1) == U'e' && count > 1) {
        const char32_t b = at(n - 2);
        if (b != U'a' && b != U'e' && b != U'i' && b != U'o' && b != U'u' && b != U'l') --count;
    }
    if (n >= 4 && at(n - 2) == U'e' && at(n - 1) == U'd' && count > 1) {
        const char32_t b = at(n - 3);
        if (b != U't' && b != U'd') --count;
    }
    return count == 0 ? 1 : count;
}

// Readability counts every word of the book: plain ASCII words, nearly all of
// them, are lower-cased and stripped in place without ICU.
constexpr std::size_t kAsciiBuffer = 64;

}  // namespace

std::optional<std::uint8_t> table_syllables(std::string_view word) {
    const std::uint32_t full = word_hash(word);
    for (std::size_t h = full & (kSlots - 1); kSlotIndex[h].row != 0; h = (h + 1) & (kSlots - 1)) {
        if (kSlotIndex[h].hash != full) continue;
        const Row& row = kSyllableTable[kSlotIndex[h].row - 1];
        if (row.word == word) return row.syllables;
    }
    return std::nullopt;
}

std::size_t syllable_table_size() { return kSyllableTable.size(); }

std::uint64_t estimate_syllables(std::string_view word) {
    if (is_ascii(word)) return estimate_over(word.size(), [&](std::size_t i) { return char32_t(word[i]); });
    const unicode::CharText c(word);
    return estimate_over(c.size(), [&](std::size_t i) { return c[i]; });
}

std::uint64_t count_syllables(std::string_view token) {
    if (token.size() <= kAsciiBuffer && is_ascii(token)) {
        char buf[kAsciiBuffer];
        std::size_t from = 0, to = token.size();
        while (from < to && !is_ascii_letter(token[from])) ++from;
        while (to > from && !is_ascii_letter(token[to - 1])) --to;
        if (from == to) return 1;
        for (std::size_t i = from; i < to; ++i) {
            const char ch = token[i];
            buf[i - from] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        }
        const std::string_view word(buf, to - from);
        if (auto hit = table_syllables(word)) return *hit;
        return estimate_syllables(word);
    }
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
