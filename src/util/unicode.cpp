// Unicode text rules. See unicode.h.
#include "util/unicode.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qwl::unicode {
namespace {

// The code point at byte `i` and the index after it; an invalid sequence gives
// a negative code point (ICU's U8_NEXT), which is never white space.
bool white_at(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t k = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(p, k, static_cast<std::int32_t>(s.size()), c);
    i = static_cast<std::size_t>(k);
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

}  // namespace

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!white_at(s, next)) break;
        start = next;
    }
    // From the end: step back one code point at a time. U8_PREV treats an
    // invalid tail as one unit with a negative value, which stops the trim.
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t end = static_cast<std::int32_t>(s.size());
    while (end > static_cast<std::int32_t>(start)) {
        std::int32_t k = end;
        UChar32 c;
        U8_PREV(p, static_cast<std::int32_t>(start), k, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = k;
    }
    return s.substr(start, static_cast<std::size_t>(end) - start);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (i < s.size()) {
        std::size_t at = i;
        bool white = white_at(s, i);
        if (white && in_word) {
            words.push_back(s.substr(word_start, at - word_start));
            in_word = false;
        } else if (!white && !in_word) {
            word_start = at;
            in_word = true;
        }
    }
    if (in_word) words.push_back(s.substr(word_start));
    return words;
}

std::string lower_case(std::string_view s) {
    bool ascii = true;
    for (char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace qwl::unicode
