// Word counting over UTF-8 text; ASCII is decided inline, everything else by
// the Unicode properties.
#include "manuscript/word_count.h"

#include <array>

#include <unicode/uchar.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Words are counted where they start: at a word character while the current
// piece holds none yet. Sixteen ASCII bytes without joiners are decided at
// once from a bit mask of their word characters; anything else goes byte by
// byte through a two-state machine (whether the piece holds a word yet): an
// entry holds the next state in bit 0 and, in bit 1, whether a word starts.
// Bytes of multi-byte characters are marked and decided by code point.
constexpr unsigned char kMultiByte = 0x80;

constexpr auto kStep = [] {
    std::array<unsigned char, 512> t{};
    for (int state = 0; state < 2; ++state)
        for (int c = 0; c < 256; ++c) {
            unsigned char v;
            if (c >= 0x80) v = kMultiByte;
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) v = state ? 1 : 3;
            else if (c == '\'' || c == '-') v = static_cast<unsigned char>(state);  // a joiner keeps the piece open
            else v = 0;                                                              // a split ends it
            t[static_cast<std::size_t>(state * 256 + c)] = v;
        }
    return t;
}();

std::uint64_t count_words(std::string_view text) {
    std::uint64_t words = 0;
    unsigned state = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
#ifdef __SSE2__
        if (end - p >= 16) {
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Bytes of 0x80 and above compare as negative, so none of them
            // falls in the ranges below.
            __m128i lower = _mm_or_si128(b, _mm_set1_epi8(0x20));
            __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
            __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(b, _mm_set1_epi8('9' + 1)));
            __m128i joiner = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(b, _mm_set1_epi8('-')));
            auto other = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(joiner, b)));
            if (other == 0) {
                auto word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
                unsigned starts = word & ~((word << 1) | state);
                // Bits counted in place: without a population-count instruction
                // in the baseline the builtin would be a library call.
                starts = starts - ((starts >> 1) & 0x5555u);
                starts = (starts & 0x3333u) + ((starts >> 2) & 0x3333u);
                starts = (starts + (starts >> 4)) & 0x0f0fu;
                words += (starts + (starts >> 8)) & 0x1fu;
                state = (word >> 15) & 1;
                p += 16;
                continue;
            }
        }
#endif
        unsigned v = kStep[state * 256 + *p];
        if (v != kMultiByte) {
            ++p;
        } else {
            char32_t c = next_code_point(p, end);
            if (c == U'\u2019') continue;
            v = is_word_char(c) ? (state ? 1 : 3) : 0;
        }
        words += v >> 1;
        state = v & 1;
    }
    return words;
}

}  // namespace qwl::manuscript
