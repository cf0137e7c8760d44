// White space by the Unicode White_Space property: which code points count,
// splitting names into words and trimming, with invalid UTF-8 kept as text.
// The character classes of the text features, texts taken apart into
// characters, full lower-casing with its way back to the original, and the
// UTF-8 check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/unicode.h"

namespace qwl {
namespace {

TEST(UnicodeWhiteSpace, IsExactlyTheWhiteSpaceProperty) {
    const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(unicode::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Look-alikes that are not white space: zero-width space and joiner, the
    // byte-order mark, Mongolian vowel separator, the information separators.
    const char32_t other[] = {0x08, 0x1C, 0x1F, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x180E, 'a', 0x2019, 0x110000};
    for (char32_t c : other) EXPECT_FALSE(unicode::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeWhiteSpace, SplitsAtRunsAndKeepsWordsAsWritten) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Mary  Anne O'Neil", {"Mary", "Anne", "O'Neil"}},
        {"  the Captain ", {"the", "Captain"}},
        {"", {}},
        {" \t\n\u3000", {}},
        {"Jean\u00a0Luc\u202fPicard", {"Jean", "Luc", "Picard"}},   // no-break spaces separate too
        {"zero\u200bwidth", {"zero\u200bwidth"}},                   // not white space
        {"\u2003Élodie\u2028Ångström\u0085", {"Élodie", "Ångström"}},
        {"bad\xff byte \xe2\x80", {"bad\xff", "byte", "\xe2\x80"}},  // invalid UTF-8 stays inside its word
        {"\"Doc\" (Holliday)", {"\"Doc\"", "(Holliday)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = unicode::split_white_space(c.text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.words);
    }
}

TEST(UnicodeWhiteSpace, TrimsBothEndsOnly) {
    struct Case {
        std::string text, trimmed;
    };
    const Case cases[] = {
        {"  Bob ", "Bob"},
        {"\u00a0Bob\u3000", "Bob"},
        {"\t the  Captain \n", "the  Captain"},
        {"   ", ""},
        {"", ""},
        {"\u200bBob", "\u200bBob"},
        {" \xff" "Bob\xe2\x80 ", "\xff" "Bob\xe2\x80"},  // invalid sequences are text, never trimmed
        {"\xe2\x80\x80", ""},                       // U+2000 alone
        {"x\xe3\x80\x80", "x"},                     // U+3000 after a letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::trim_white_space(c.text), c.trimmed);
    }
}

// ---- character classes ---------------------------------------------------------------

TEST(UnicodeClasses, FollowThePropertiesAboveTheAsciiFloors) {
    struct Case {
        char32_t c;
        bool letter, digit, upper;
    };
    const Case cases[] = {
        {'a', true, false, false},     {'Z', true, false, true},     {'5', false, true, false},
        {'_', false, false, false},    {'\'', false, false, false},  {0x2019, false, false, false},
        {0xAA, true, false, false},    // ª: the first Alphabetic code point past ASCII
        {0xB2, false, true, false},    // ²: No, the first digit past ASCII
        {0xBD, false, true, false},    // ½
        {0xC0, true, false, true},     // À
        {0xE9, true, false, false},    // é
        {0x130, true, false, true},    // İ
        {0x3A3, true, false, true},    // Σ
        {0x2163, true, true, true},    // Ⅳ: Nl, Alphabetic and Uppercase
        {0x0663, false, true, false},  // Arabic-Indic three
        {0x4E2D, true, false, false},  // 中
        {0x1F600, false, false, false},
        {0xA0, false, false, false},   {0x2014, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.c)));
        EXPECT_EQ(unicode::is_letter(c.c), c.letter);
        EXPECT_EQ(unicode::is_digit(c.c), c.digit);
        EXPECT_EQ(unicode::is_uppercase(c.c), c.upper);
        EXPECT_EQ(unicode::is_alphanumeric(c.c), c.letter || c.digit);
    }
}

TEST(UnicodeCharText, IndexesScalarValuesAndSlicesBytes) {
    const std::string text = "a\u00e9\U0001F600b";  // 1 + 2 + 4 + 1 bytes
    unicode::CharText t(text);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1], U'\u00e9');
    EXPECT_EQ(t[2], U'\U0001F600');
    EXPECT_EQ(t.byte_offset(3), 7u);
    EXPECT_EQ(t.byte_offset(4), 8u);
    EXPECT_EQ(t.slice(1, 3), "\u00e9\U0001F600");
    EXPECT_EQ(t.slice(3, 99), "b");
    EXPECT_EQ(t.slice(3, 1), "");
    EXPECT_EQ(t.char_at_byte(3), 2u);
    EXPECT_EQ(t.char_at_byte(4), 3u);  // inside the emoji: the next character
    EXPECT_EQ(t.char_at_byte(8), 4u);
    EXPECT_EQ(t.char_at_byte(100), 4u);
    // Ill-formed bytes read as U+FFFD and slice back to themselves.
    unicode::CharText bad("x\xff\xe2\x80y");
    ASSERT_EQ(bad.size(), 4u);
    EXPECT_EQ(bad[1], U'\uFFFD');
    EXPECT_EQ(bad[2], U'\uFFFD');
    EXPECT_EQ(bad.slice(1, 3), "\xff\xe2\x80");
}

TEST(UnicodeLower, IsFullLowerCasingInTheRootLocale) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Anna O'NEIL", "anna o'neil"},
        {"ÉLODIE Ångström", "élodie ångström"},
        {"\u0130stanbul", "i\u0307stanbul"},  // İ: two characters, no Turkish rule
        {"I", "i"},                           // root locale: no dotless ı
        {"ΣΑΣ", "σας"},                      // final sigma
        {"ẞ", "ß"},
        {"😀 x", "😀 x"},
        {"", ""},
        {"A\xff" "B", "a\xff" "b"},            // ill-formed bytes pass through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode::to_lower(c.in), c.out) << c.in;
        EXPECT_EQ(unicode::LowerCased(c.in).text(), c.out) << c.in;
    }
}

TEST(UnicodeLower, MapsOffsetsOfTheCopyBackToTheOriginal) {
    // "İİ Anna": each İ (2 bytes) becomes i + U+0307 (3 bytes).
    const std::string text = "\u0130\u0130 Anna";
    unicode::LowerCased low(text);
    ASSERT_EQ(low.text(), "i\u0307i\u0307 anna");
    EXPECT_EQ(low.original_offset(0), 0u);
    EXPECT_EQ(low.original_offset(1), 2u);   // inside the first expansion: its end
    EXPECT_EQ(low.original_offset(3), 2u);   // the second İ
    EXPECT_EQ(low.original_offset(6), 4u);   // the space
    EXPECT_EQ(low.original_offset(7), 5u);   // "anna"
    EXPECT_EQ(low.original_offset(11), 9u);  // the end
    EXPECT_EQ(low.original_offset(500), 9u);
    // Same-length changes keep offsets as they are.
    unicode::LowerCased same("ÀB\u00c9");
    for (std::size_t b = 0; b <= 5; ++b) EXPECT_EQ(same.original_offset(b), b);
}

TEST(UnicodeUpperFirst, MapsOnlyTheFirstCharacterFully) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"teh", "Teh"},
        {"London", "London"},
        {"\u00dfe", "SSe"},                 // ß has a two-letter capital
        {"\ufb01x", "FIx"},                 // the ligature fi becomes two letters
        {"\u00e9lan", "\u00c9lan"},        // é, two bytes, to É
        {"\u01c6x", "\u01c4x"},            // dž to its capital, not its title case
        {"'tis", "'tis"},                   // no case: unchanged
        {"\u00dfSS\u00df", "SSSS\u00df"},  // the rest stays as written
        {"\xff\u00df", "\xff\u00df"},      // an invalid first byte: unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::upper_first(c.in), c.out) << c.in;
}

// One table for the UTF-8 check every module calls: each row is a byte string,
// whether it is well-formed, whether it has the shape of UTF-8 (lead byte and
// continuation bytes only), its UTF-16 length when well-formed, and the step
// taken at its first byte (length, valid).
TEST(UnicodeUtf8, AcceptsWellFormedAndRefusesOverlongsSurrogatesAndCuts) {
    struct Case {
        std::string bytes;
        bool strict;
        bool shape;
        std::size_t utf16;
        std::size_t step;
        bool step_valid;
    };
    const Case cases[] = {
        {"", true, true, 0, 0, false},  // nothing to step over (not stepped)
        {"a", true, true, 1, 1, true},
        {"plain ASCII longer than eight", true, true, 29, 1, true},
        {"\x7f", true, true, 1, 1, true},
        {"\xc2\x80", true, true, 1, 2, true},                 // U+0080, the first two-byte value
        {"\xdf\xbf", true, true, 1, 2, true},                 // U+07FF
        {"\xe0\xa0\x80", true, true, 1, 3, true},             // U+0800
        {"\xef\xbf\xbf", true, true, 1, 3, true},             // U+FFFF
        {"\xed\x9f\xbf", true, true, 1, 3, true},             // U+D7FF, just below the surrogates
        {"\xee\x80\x80", true, true, 1, 3, true},             // U+E000, just above them
        {"\xf0\x90\x80\x80", true, true, 2, 4, true},         // U+10000, two UTF-16 units
        {"\xf4\x8f\xbf\xbf", true, true, 2, 4, true},         // U+10FFFF, the last value
        {"abcdefgh\xf0\x9f\x98\x80z", true, true, 11, 1, true},
        {"\xc0\x80", false, true, 0, 1, false},               // overlong NUL
        {"\xc1\xbf", false, true, 0, 1, false},               // overlong U+007F
        {"\xe0\x9f\xbf", false, true, 0, 1, false},           // overlong U+07FF
        {"\xf0\x8f\xbf\xbf", false, true, 0, 1, false},       // overlong U+FFFF
        {"\xed\xa0\x80", false, true, 0, 1, false},           // U+D800, a surrogate
        {"\xed\xbf\xbf", false, true, 0, 1, false},           // U+DFFF
        {"\xf4\x90\x80\x80", false, true, 0, 1, false},       // U+110000, past the last value
        {"\xf5\x80\x80\x80", false, true, 0, 1, false},       // a lead byte only the shape knows
        {"\xf7\xbf\xbf\xbf", false, true, 0, 1, false},
        {"\xf8\x88\x80\x80\x80", false, false, 0, 1, false},  // five-byte form: no shape either
        {"\xff", false, false, 0, 1, false},
        {"\x80", false, false, 0, 1, false},                  // a stray continuation byte
        {"a\xbf", false, false, 0, 1, true},
        {"\xc3", false, false, 0, 1, false},                  // cut short
        {"\xe2\x82", false, false, 0, 2, false},              // cut short after a valid start
        {"\xf0\x9f\x98", false, false, 0, 3, false},
        {"\xf0\x9f\x98" "a", false, false, 0, 3, false},      // broken by an ASCII byte
        {"\xc3\x28", false, false, 0, 1, false},
        {"\xe2\x28\xa1", false, false, 0, 1, false},
        {std::string("\0\xc3\xa9", 3), true, true, 2, 1, true},  // NUL is a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(unicode::valid_utf8(c.bytes), c.strict);
        EXPECT_EQ(unicode::valid_utf8(c.bytes, unicode::Utf8Rule::Shape), c.shape);
        std::size_t units = 99;
        EXPECT_EQ(unicode::valid_utf8(c.bytes, units), c.strict);
        EXPECT_EQ(units, c.strict ? c.utf16 : 99u);  // left alone on refusal
        if (c.bytes.empty()) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const auto step = unicode::utf8_step(p, p + c.bytes.size());
        EXPECT_EQ(step.length, c.step);
        EXPECT_EQ(step.valid, c.step_valid);
        EXPECT_EQ(unicode::utf8_sequence_length(c.bytes, 0), c.step_valid ? c.step : 0);
    }
}

// A sequence is judged at any offset, and only the bytes before the end count.
TEST(UnicodeUtf8, StepsStopAtTheEndGiven) {
    const std::string s = "x\xe2\x82\xac";  // "x€"
    EXPECT_EQ(unicode::utf8_sequence_length(s, 1), 3u);
    EXPECT_EQ(unicode::utf8_sequence_length(s, 2), 0u);  // a continuation byte
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    EXPECT_EQ(unicode::utf8_sequence_length(p + 1, p + 3), 0u);  // cut after two bytes
    EXPECT_EQ(unicode::utf8_step(p + 1, p + 3).length, 2u);
}

}  // namespace
}  // namespace qwl
