// Unicode text rules. See unicode.h.
#include "util/unicode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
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

// ---- character classes ----------------------------------------------------------

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    if (c < 0xB2) return false;
    auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return c >= 0xC0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

// ---- characters of a text ---------------------------------------------------------

CharText::CharText(std::string_view text) : text_(text) {
    // Sized for the worst case (all ASCII) and trimmed at the end: the loop
    // writes by index, with no growth checks per character.
    const std::size_t n = text.size();
    chars_.resize(n);
    offsets_.resize(n + 1);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < n) {
        offsets_[count] = static_cast<std::uint32_t>(i);
        if (p[i] < 0x80) {
            chars_[count++] = p[i++];
            continue;
        }
        // ICU's walk works on 32-bit offsets; a chapter never comes near that,
        // and the window keeps the macro's arithmetic in range for any text.
        const std::size_t window = std::min<std::size_t>(n - i, 4);
        std::int32_t k = 0;
        UChar32 c;
        U8_NEXT(p + i, k, static_cast<std::int32_t>(window), c);
        chars_[count++] = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
        i += static_cast<std::size_t>(k);
    }
    offsets_[count] = static_cast<std::uint32_t>(n);
    chars_.resize(count);
    offsets_.resize(count + 1);
}

std::string_view CharText::slice(std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    if (from >= to) return {};
    return text_.substr(offsets_[from], offsets_[to] - offsets_[from]);
}

std::size_t CharText::char_at_byte(std::size_t b) const {
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), b);
    if (it == offsets_.end()) return size();
    return static_cast<std::size_t>(it - offsets_.begin());
}

void append_utf8(char32_t c, std::string& out) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out += "\xEF\xBF\xBD";
    }
}

namespace {

// Walks `s` sequence by sequence; eight ASCII bytes at a time where it can.
// Gives the UTF-16 length, or none at the first sequence `rule` refuses.
std::optional<std::size_t> utf8_walk(std::string_view s, Utf8Rule rule) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* e = p + s.size();
    std::size_t units = 0;
    while (p < e) {
        if (e - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                p += 8;
                units += 8;
                continue;
            }
        }
        const std::size_t n = utf8_sequence_length(p, e, rule);
        if (n == 0) return std::nullopt;
        p += n;
        units += n == 4 ? 2 : 1;
    }
    return units;
}

}  // namespace

bool valid_utf8(std::string_view s, Utf8Rule rule) { return utf8_walk(s, rule).has_value(); }

bool valid_utf8(std::string_view s, std::size_t& utf16_units) {
    auto units = utf8_walk(s, Utf8Rule::Strict);
    if (!units) return false;
    utf16_units = *units;
    return true;
}

// ---- lower-casing ------------------------------------------------------------------

namespace {

bool all_ascii(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// ICU's UTF-8 case mapping takes 32-bit lengths: a longer text is mapped in
// pieces cut at character starts.
constexpr std::size_t kPiece = INT32_MAX / 4;

std::size_t piece_end(std::string_view s, std::size_t from) {
    std::size_t end = std::min(s.size(), from + kPiece);
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return end;
}

// Appends the lower-cased `s` to `out`, recording ICU's edits when asked.
void icu_lower(std::string_view s, std::string& out, icu::Edits* edits) {
    const std::size_t before = out.size();
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, edits,
                              status);
    if (U_FAILURE(status)) {
        // Only an allocation failure gets here: the piece stays as it is
        // (no edits, so offsets stay one to one) rather than being lost.
        out.resize(before);
        out.append(s);
        if (edits) edits->reset();
    }
}

}  // namespace

std::string to_lower(std::string_view s) {
    if (all_ascii(s)) return ascii_lower(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t from = 0; from < s.size();) {
        std::size_t to = piece_end(s, from);
        icu_lower(s.substr(from, to - from), out, nullptr);
        from = to;
    }
    return out;
}

std::string upper_first(std::string_view s) {
    if (s.empty()) return std::string(s);
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t k = 0;
    UChar32 c;
    U8_NEXT(p, k, static_cast<std::int32_t>(s.size()), c);
    if (c < 0) return std::string(s);
    std::string out;
    out.reserve(s.size() + 2);
    icu::StringByteSink<std::string> sink(&out, 4);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), k), sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(s);
    out.append(s.substr(static_cast<std::size_t>(k)));
    return out;
}

LowerCased::LowerCased(std::string_view original) : original_size_(original.size()) {
    if (all_ascii(original)) {
        text_ = ascii_lower(original);
        return;
    }
    text_.reserve(original.size());
    for (std::size_t from = 0; from < original.size();) {
        std::size_t to = piece_end(original, from);
        const std::size_t new_base = text_.size();
        icu::Edits edits;
        icu_lower(original.substr(from, to - from), text_, &edits);
        UErrorCode status = U_ZERO_ERROR;
        // Only changes that alter the byte length move later offsets; ICU
        // reports each changed character on its own at fine granularity.
        auto it = edits.getFineChangesIterator();
        while (it.next(status)) {
            if (it.oldLength() == it.newLength()) continue;
            std::size_t ns = new_base + static_cast<std::size_t>(it.destinationIndex());
            std::size_t os = from + static_cast<std::size_t>(it.sourceIndex());
            changes_.push_back({ns, ns + static_cast<std::size_t>(it.newLength()), os,
                                os + static_cast<std::size_t>(it.oldLength())});
        }
        from = to;
    }
}

std::size_t LowerCased::original_offset(std::size_t b) const {
    if (b >= text_.size()) return original_size_;
    // The last change that starts at or before b.
    auto it = std::upper_bound(changes_.begin(), changes_.end(), b,
                               [](std::size_t v, const Change& c) { return v < c.new_start; });
    if (it == changes_.begin()) return std::min(b, original_size_);
    const Change& c = *(it - 1);
    if (b == c.new_start) return c.old_start;
    if (b < c.new_end) return c.old_end;
    return std::min(c.old_end + (b - c.new_end), original_size_);
}

}  // namespace qwl::unicode
