// The reply writer's string escaping: what every command's text goes through
// on its way to the page, so a missed escape corrupts the whole reply.
#include <gtest/gtest.h>

#include <limits>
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

// What the writer produces must be the very text the value tree would give:
// replies change their way of being written, never their bytes.
TEST(JsonWriter, WritesWhatTheValueTreeWould) {
    JsonWriter w;
    w.begin_array();
    w.begin_object();
    w.key("id").value(std::int64_t{-7});
    w.key("name").value("Mary \"Anne\"\n\xff");
    w.key("aliases").begin_array().end_array();
    w.key("tags").begin_array().value("a").value(true).null().begin_object().end_object().end_array();
    w.key("photo").null();
    w.key("fields").raw(R"({"x":1})");
    w.end_object();
    w.begin_object().end_object();
    w.value(std::int64_t{9007199254740993});
    w.end_array();

    Json tree = Json::array();
    Json first = Json::object();
    first["id"] = -7;
    first["name"] = "Mary \"Anne\"\n\xff";
    first["aliases"] = Json::array();
    first["tags"] = Json::array({Json("a"), Json(true), Json(nullptr), Json::object()});
    first["photo"] = nullptr;
    first["fields"] = Json::object({{"x", 1}});
    tree.push_back(first);
    tree.push_back(Json::object());
    tree.push_back(std::int64_t{9007199254740993});
    EXPECT_EQ(w.take().text, to_json_text(tree));
}

// Numbers written straight out read exactly as the value writer writes them,
// so a reply's text does not depend on how the command built it.
TEST(JsonWriter, WritesDoublesAsTheValueTreeWould) {
    const double cases[] = {0.0, -0.0, 1.0, -3.0, 12.3, 0.1, 1.0 / 3.0, -15.59, 2.5e-3, 1e-4, 123456.789,
                            9.99e14, 1e15, 1.5e300, 1e-7, -2.2250738585072014e-308};
    for (double d : cases) {
        JsonWriter w;
        w.value(d);
        EXPECT_EQ(w.take().text, to_json_text(Json(d))) << d;
    }
    for (double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        JsonWriter w;
        w.value(d);
        EXPECT_EQ(w.take().text, "null");
    }
}

}  // namespace
}  // namespace qwl
