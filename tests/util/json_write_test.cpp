// The reply writer's string escaping: what every command's text goes through
// on its way to the page, so a missed escape corrupts the whole reply.
#include <gtest/gtest.h>

#include <string>

#include "util/json.h"

namespace qwl {
namespace {

struct Case {
    const char* why;
    std::string in;
    std::string out;
};

TEST(JsonWriteString, EscapesWhatJsonRequiresAndCopiesTheRest) {
    const Case cases[] = {
        {"plain text is copied as it is", "Mary Anne O'Neil", "\"Mary Anne O'Neil\""},
        {"empty", "", "\"\""},
        {"quotes and backslashes inside a run", "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"named control escapes", "a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
        {"other controls as \\u00XX", std::string("x\x01y\x1fz", 5), "\"x\\u0001y\\u001fz\""},
        {"a NUL byte is escaped, not cut", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"valid UTF-8 between runs stays whole", "caf\xC3\xA9 \xE2\x80\x94 ok", "\"caf\xC3\xA9 \xE2\x80\x94 ok\""},
        {"a four-byte sequence", "\xF0\x9F\x93\x96!", "\"\xF0\x9F\x93\x96!\""},
        {"invalid bytes become U+FFFD", "a\xFFz\xC3", "\"a\xEF\xBF\xBDz\xEF\xBF\xBD\""},
        {"DEL is printable for JSON", "\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out = "prefix:";
        write_json_string(c.in, out);
        EXPECT_EQ(out, "prefix:" + c.out) << c.why;
    }
}

}  // namespace
}  // namespace qwl
