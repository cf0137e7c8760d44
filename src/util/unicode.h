// Unicode text rules shared by the back end, read from ICU's property tables:
// white space is exactly the code points with the White_Space property (ICU's
// u_isWhitespace is a different, Java-style set that leaves out U+00A0 and
// U+202F, which writers type inside names).
//
// Texts are UTF-8. A byte sequence that is not valid UTF-8 is never white
// space: it stays inside the word or text around it, unchanged.
//
// The character classes below are the ones every text feature (word runs,
// sentences, dialogue, mentions, new names) tests; each takes one Unicode
// scalar value. Positions that features report count scalar values, so a
// text is usually taken apart once into a `CharText` and worked on by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qwl::unicode {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` without White_Space code points at either end.
std::string_view trim_white_space(std::string_view s);

// The words of `s` separated by runs of White_Space code points, in order. A
// run counts as one separator; white space at either end yields no empty word.
std::vector<std::string_view> split_white_space(std::string_view s);

// ---- character classes ----------------------------------------------------------

// A letter: A-Z, a-z, or a code point from U+00AA on with the Alphabetic
// property.
bool is_letter(char32_t c);

// A digit: 0-9, or a code point from U+00B2 on of general category Nd, Nl or
// No (superscripts, fractions, Roman numerals, other scripts' digits).
bool is_digit(char32_t c);

// A letter or a digit.
inline bool is_alphanumeric(char32_t c) { return is_letter(c) || is_digit(c); }

// An uppercase letter: A-Z, or a code point from U+00C0 on with the
// Uppercase property.
bool is_uppercase(char32_t c);

// A lowercase letter: a-z, or a code point from U+00AA on with the Lowercase
// property.
bool is_lowercase(char32_t c);

// ---- characters of a text ---------------------------------------------------------

// A UTF-8 text taken apart into its characters (Unicode scalar values), with
// the byte offset at which each begins, so that features can test classes and
// cut slices by character index. An ill-formed byte sequence reads as one
// U+FFFD per maximal ill-formed part (ICU's rule, the same one its case
// mapping follows), and a slice over it returns the original bytes.
//
// Holds a view of the text: the text must outlive the object. Offsets are
// 32-bit, so a text is at most 4 GiB (a chapter is a few hundred KiB).
class CharText {
public:
    explicit CharText(std::string_view text);

    // Number of characters.
    std::size_t size() const { return chars_.size(); }
    bool empty() const { return chars_.empty(); }
    char32_t operator[](std::size_t i) const { return chars_[i]; }
    const std::u32string& chars() const { return chars_; }
    std::string_view text() const { return text_; }

    // Byte offset of character `i`; `size()` gives the text's byte length.
    std::size_t byte_offset(std::size_t i) const { return offsets_[i]; }

    // The bytes of characters [from, to); both are clamped to size(), and a
    // range whose end lies before its start is empty.
    std::string_view slice(std::size_t from, std::size_t to) const;

    // The index of the character that begins at byte `b`. A `b` inside a
    // character's encoding gives the next character (rounding up), and a `b`
    // past the end gives size().
    std::size_t char_at_byte(std::size_t b) const;

private:
    std::string_view text_;
    std::u32string chars_;
    std::vector<std::uint32_t> offsets_;  // size() + 1 entries
};

// The UTF-8 encoding of `c` appended to `out` (U+FFFD for a value that is no
// scalar value).
void append_utf8(char32_t c, std::string& out);

// ---- UTF-8 validity -----------------------------------------------------------------

// What a UTF-8 check accepts. `Strict` is well-formed UTF-8: no overlong form,
// no surrogate (U+D800-U+DFFF), nothing above U+10FFFF. `Shape` only asks for
// a lead byte of a one- to four-byte form followed by that many continuation
// bytes, so it lets those three through (used where bytes only need to be
// cut into whole sequences, e.g. file paths handed to SQLite).
enum class Utf8Rule { Strict, Shape };

// The sequence that starts at `p` (which must be before `end`): its length and
// whether it is one under `rule`. A sequence is refused for a stray
// continuation byte, a lead byte no form has, a cut by `end`, or (strictly)
// an overlong form, a surrogate or a value above U+10FFFF. A refused one's
// `length` is its maximal subpart: the longest start of some accepted
// sequence, at least one byte, which is what one U+FFFD stands for.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

inline Utf8Step utf8_step(const unsigned char* p, const unsigned char* end, Utf8Rule rule = Utf8Rule::Strict) {
    const unsigned char c = p[0];
    if (c < 0x80) return {1, true};
    std::size_t n;
    // The range the second byte must fall in; strictly, it rules out the
    // overlong forms, the surrogates and the values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (rule == Utf8Rule::Shape) {
        n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        n = 0;
    }
    if (n == 0) return {1, false};
    const auto avail = static_cast<std::size_t>(end - p);
    std::size_t k = 1;
    while (k < n && k < avail) {
        const unsigned char x = p[k];
        if (x < (k == 1 ? lo : 0x80) || x > (k == 1 ? hi : 0xBF)) break;
        ++k;
    }
    return {k, k == n};
}

// Length (1-4) of the sequence that starts at `p`, or 0 when `utf8_step`
// refuses it.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end,
                                        Utf8Rule rule = Utf8Rule::Strict) {
    const Utf8Step step = utf8_step(p, end, rule);
    return step.valid ? step.length : 0;
}

inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i, Utf8Rule rule = Utf8Rule::Strict) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return utf8_sequence_length(p + i, p + s.size(), rule);
}

// Whether all of `s` is UTF-8 under `rule`.
bool valid_utf8(std::string_view s, Utf8Rule rule = Utf8Rule::Strict);

// Whether all of `s` is well-formed UTF-8; when it is, `utf16_units` receives
// its length in UTF-16 code units (a four-byte sequence counts two). When it
// is not, `utf16_units` is left as it was.
bool valid_utf8(std::string_view s, std::size_t& utf16_units);

// ---- lower-casing ------------------------------------------------------------------

// Full Unicode lower-casing in the root locale (no language rules): "İ"
// becomes "i" + U+0307, "ΣΑΣ" becomes "σας". Names are compared through such
// copies.
std::string to_lower(std::string_view s);

// `s` with its first character replaced by that character's full Unicode
// upper-case mapping in the root locale ("ße" becomes "SSe"); the rest stays as
// it is. An empty text, or one that starts with an invalid sequence, comes
// back unchanged.
std::string upper_first(std::string_view s);

// A lower-cased copy that remembers where each of its bytes came from. Full
// lower-casing can change a character's byte length (U+0130 "İ", 2 bytes,
// becomes 3), so offsets found in the copy must be mapped back before they
// index the original.
class LowerCased {
public:
    explicit LowerCased(std::string_view original);

    const std::string& text() const { return text_; }

    // The byte offset in the original that offset `b` of the copy stands for.
    // An offset that falls inside the lower-cased form of one character, past
    // its first byte, maps to the end of that character in the original (so a
    // match that covers part of an expansion covers the whole character, and
    // the mapping never decreases). Offsets past the copy's end map to the
    // original's end.
    std::size_t original_offset(std::size_t b) const;

private:
    // Stretches of the copy whose byte length differs from the original's
    // character they came from; between them offsets differ by a constant.
    struct Change {
        std::size_t new_start, new_end, old_start, old_end;
    };
    std::string text_;
    std::size_t original_size_ = 0;
    std::vector<Change> changes_;
};

}  // namespace qwl::unicode
