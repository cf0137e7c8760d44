// White-space trimming, stored-id parsing and the default book title.
#include <gtest/gtest.h>

#include "db/text.h"

namespace qwl::db {
namespace {

// Only the two ends are trimmed: in the row that starts with a tab, the space between a and b
// survives.
TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Trimming goes by whole UTF-8 characters and stops at the first one that is not white space.
    // In the row of two 0xff bytes the space lies between them, so it stays. The bytes e3 80 are
    // the first two of U+3000 (e3 80 80): the leading space goes, the incomplete character does
    // not.
    const Case cases[] = {
        {"", ""},
        {"  a  ", "a"},
        {"\t\n\v\f\r a b \r\n", "a b"},
        {"\u3000Title\u3000", "Title"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u0085x", "x"},
        {"x\u200b", "x\u200b"},  // zero-width space is not White_Space
        {"\u3000", ""},
        {"é", "é"},
        {"\xff \xff", "\xff \xff"},  // invalid bytes are not white space
        {" \xe3\x80", "\xe3\x80"},   // a cut sequence at the end stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, StoredIdsParseOnlyAsSignedDecimalIntegers) {
    struct Case {
        const char* in;
        // Empty means the text is no id; negative numbers are valid results, so none could serve
        // as an error mark.
        std::optional<std::int64_t> out;
    };
    // After trimming, one optional sign and then digits must use up the whole text, so "7x" and "7
    // 7" give nothing. A number one past either 64-bit limit is refused, not clamped or wrapped.
    const Case cases[] = {
        {"7", 7},
        {" 7 ", 7},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"\u30007\u3000", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-7", std::nullopt},
        {"7x", std::nullopt},
        {"7 7", std::nullopt},
        {"0x7", std::nullopt},
        {"7.0", std::nullopt},
        {"٧", std::nullopt},  // only ASCII digits
    };
    // The brackets keep "" and " " apart in a failure message.
    for (const auto& c : cases) EXPECT_EQ(parse_stored_id(c.in), c.out) << "[" << c.in << "]";
}

TEST(Text, DefaultBookTitleIsTheFileNameWithoutItsLastExtension) {
    struct Case {
        const char* path;
        const char* title;
    };
    // Trailing separators and "." parts drop out before the name is taken: "/p/./Book.qwl/."
    // leaves Book.qwl, then Book. A dot that starts the name begins no extension. Where no usable
    // name remains, or it is not valid UTF-8, the title is "Book 1".
    const Case cases[] = {
        {"/home/me/Novels/My Novel.qwl", "My Novel"},
        {"C:\\Users\\me\\Novels\\My Novel.qwl", "My Novel"},
        {"relative/mixed\\sep/Book.qwl", "Book"},
        {"archive.tar.qwl", "archive.tar"},
        {"/p/.hidden", ".hidden"},
        {"/p/.hidden.qwl", ".hidden"},
        {"/p/name.", "name"},
        {"/p/noext", "noext"},
        {"/p/Book.qwl/", "Book"},
        {"/p/./Book.qwl/.", "Book"},
        {"Árvíztűrő.qwl", "Árvíztűrő"},
        {"", "Book 1"},
        {"/", "Book 1"},
        {"/p/..", "Book 1"},
        {".", "Book 1"},
        {"/p/bad\xff.qwl", "Book 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(default_book_title(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace qwl::db
