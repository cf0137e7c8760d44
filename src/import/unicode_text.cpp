// Unicode helpers of import. ASCII is decided inline; everything else asks ICU.
#include "import/unicode_text.h"

#include "util/unicode.h"

#include <unicode/uchar.h>

namespace qwl::import {

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Needs p < end, because the first byte is read unchecked. It moves at least one byte each time,
// so loops built on it come to an end even on broken input.
char32_t next_scalar(const char*& p, const char* end) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    if (*u < 0x80) {
        ++p;
        return *u;
    }
    std::size_t len = unicode::utf8_sequence_length(u, reinterpret_cast<const unsigned char*>(end));
    // Only one byte is consumed, so a broken sequence can read as several U+FFFD here, whereas
    // repair_utf8 writes a single one for it.
    if (len == 0) {
        ++p;
        return 0xFFFD;
    }
    // The shift leaves the payload bits of the lead byte: five, four or three for lengths 2, 3 and
    // 4. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    char32_t cp = u[0] & (0x3F >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (u[k] & 0x3F);
    p += len;
    return cp;
}

std::string repair_utf8(std::string_view s) {
    if (unicode::valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) {
        std::size_t len = unicode::utf8_sequence_length(p, end);
        if (len == 0) {
            // These three bytes are U+FFFD in UTF-8. For 'a', E2, 82, 'b' the E2 writes the mark,
            // the loop below passes over 82, and 'b' follows unchanged.
            out += "\xEF\xBF\xBD";
            ++p;
            // Continuation bytes of the same broken sequence share its mark.
            while (p < end && (*p & 0xC0) == 0x80) ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    return out;
}

std::string to_lower(std::string_view s) { return unicode::to_lower(s); }

// Returns a view into s, so the caller must keep the underlying text alive. For text of white
// space alone the first loop reaches the end and the result is empty.
std::string_view trim_white_space(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* q = p;
        if (!is_white_space(next_scalar(q, end))) break;
        p = q;
    }
    // Walk back scalar by scalar: find each scalar's first byte.
    const char* e = end;
    while (e > p) {
        const char* b = e - 1;
        while (b > p && (static_cast<unsigned char>(*b) & 0xC0) == 0x80) --b;
        const char* q = b;
        char32_t c = next_scalar(q, e);
        // The scalar must end exactly at e. If it does not, the tail is malformed and is kept as
        // text. U+00A0, bytes C2 A0, is found by stepping back from A0 to C2.
        if (q != e || !is_white_space(c)) break;
        e = b;
    }
    return std::string_view(p, static_cast<std::size_t>(e - p));
}

std::string collapse_white_space(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* p = s.data();
    const char* end = p + s.size();
    bool gap = false;
    while (p < end) {
        const char* start = p;
        char32_t c = next_scalar(p, end);
        if (is_white_space(c)) {
            gap = true;
            continue;
        }
        // The space is written only when another word follows, so a trailing gap leaves nothing,
        // and the test on `out` drops a leading one: "  a \n b " becomes "a b".
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.append(start, static_cast<std::size_t>(p - start));
    }
    return out;
}

std::size_t count_scalars(std::string_view s) {
    std::size_t n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        next_scalar(p, end);
        ++n;
    }
    return n;
}

// Cuts only between scalars, so a character of several bytes is never split. The result is a view
// into s.
std::string_view first_scalars(std::string_view s, std::size_t n) {
    const char* p = s.data();
    const char* end = p + s.size();
    for (std::size_t k = 0; k < n && p < end; ++k) next_scalar(p, end);
    return s.substr(0, static_cast<std::size_t>(p - s.data()));
}

}  // namespace qwl::import
