// Word counting over UTF-8 text; ASCII is decided inline, everything else by
// the Unicode properties.
#include "manuscript/word_count.h"

#include <array>

#include <unicode/uchar.h>

namespace qwl::manuscript {

bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    auto cat = u_charType(cp);
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

namespace {

// Decodes one code point; a malformed sequence reads as U+FFFD (one byte).
char32_t next_code_point(const unsigned char*& p, const unsigned char* end) {
    unsigned char c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    int need = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
    if (need < 0 || end - p <= need) {
        ++p;
        return 0xfffd;
    }
    char32_t cp = c & (0x3f >> need);
    for (int k = 1; k <= need; ++k) {
        if ((p[k] & 0xc0) != 0x80) {
            ++p;
            return 0xfffd;
        }
        cp = (cp << 6) | (p[k] & 0x3f);
    }
    p += need + 1;
    return cp;
}

}  // namespace

// Byte classes for the ASCII fast path.
enum : unsigned char { kSplit, kWord, kJoiner, kMulti };

constexpr auto kClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80) t[c] = kMulti;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) t[c] = kWord;
        else if (c == '\'' || c == '-') t[c] = kJoiner;
        else t[c] = kSplit;
    }
    return t;
}();

std::uint64_t count_words(std::string_view text) {
    std::uint64_t words = 0;
    bool piece_has_word = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char cls = kClass[*p];
        if (cls == kMulti) {
            char32_t c = next_code_point(p, end);
            if (c == U'\u2019') continue;
            cls = is_word_char(c) ? kWord : kSplit;
        } else {
            ++p;
        }
        if (cls == kWord) {
            piece_has_word = true;
        } else if (cls == kSplit) {
            words += piece_has_word;
            piece_has_word = false;
        }
    }
    return words + piece_has_word;
}

}  // namespace qwl::manuscript
