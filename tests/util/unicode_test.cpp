// White space by the Unicode White_Space property: which code points count,
// splitting names into words and trimming, with invalid UTF-8 kept as text.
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

}  // namespace
}  // namespace qwl
