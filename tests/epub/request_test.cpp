// The reader of the export request: object and array forms of the three
// records, and the exact text of every refusal.
#include <gtest/gtest.h>

#include "epub/request.h"
#include "support/test_app.h"

namespace qwl::testing {
namespace {

// Runs JSON text through the reader of the export request and compares either the fields it filled
// or the exact refusal. The helper read() parses the text, lets the reader fill a request and
// returns an optional reason, where nullopt stands for accepted. The first test takes one full
// object apart field by field, and the table then pins the refusal texts for the object and array
// forms. The last test sends the same kind of input through the command dispatcher, which adds the
// argument and command names around the reader's reason.
constexpr const char* kFull =
    R"({"title":"T","author":"A","language":"en","description":"D","chapters":[{"title":"C","subtitle":"","html":"<p/>"}],)"
    R"("front_pages":[{"title":"F","role":"title","html":"<p/>","position":"front"}],"back_pages":[],"css":"p{}",)"
    R"("compression_level":"compact"})";

// The request is moved into `out` even when the text was refused, so a caller has to check the
// returned reason before it trusts any field.
std::optional<std::string> read(const std::string& text, epub::EpubExportRequest* out = nullptr) {
    epub::EpubExportRequest r;
    auto reason = epub::read_export_request(JsonIn::parse(text), r);
    if (out) *out = std::move(r);
    return reason;
}

TEST(EpubRequest, ReadsEveryFieldOfTheObjectForm) {
    epub::EpubExportRequest r;
    ASSERT_EQ(read(kFull, &r), std::nullopt);
    EXPECT_EQ(r.title, "T");
    EXPECT_EQ(r.author, "A");
    EXPECT_EQ(r.description, "D");
    // The sizes are asserted, not just expected, because indexing an empty vector in the next
    // check would be undefined behaviour.
    ASSERT_EQ(r.chapters.size(), 1u);
    EXPECT_EQ(r.chapters[0].html, "<p/>");
    ASSERT_EQ(r.front_pages.size(), 1u);
    EXPECT_EQ(r.front_pages[0].role, "title");
    EXPECT_EQ(r.front_pages[0].position, "front");
    EXPECT_EQ(r.css, "p{}");
    EXPECT_EQ(r.compression_level, "compact");
}

TEST(EpubRequest, RefusalsNameTheFirstFaultExactly) {
    struct Case {
        const char* why;
        const char* json;
        const char* reason;  // nullptr: accepted
    };
    // Values are judged as they are read, in sorted key order for objects, and missing fields come
    // after that: {"title":1,"author":2} reports the 2, and a chapter without subtitle is reported
    // although `title` is absent too. In the array form position replaces the key: 8 elements end
    // at css, a ninth is the compression level, and 7 or 10 are refused with different wording.
    const Case cases[] = {
        {"compression level may be left out", R"({"title":"","author":"","language":"","description":"","chapters":[],"front_pages":[],"back_pages":[],"css":""})", nullptr},
        {"but null is no text", R"({"title":"","author":"","language":"","description":"","chapters":[],"front_pages":[],"back_pages":[],"css":"","compression_level":null})", "invalid type: null, expected a string"},
        {"empty object: the first field", "{}", "missing field `title`"},
        {"camelCase keys are skipped, then missed", R"({"title":"","author":"","language":"","description":"","chapters":[],"frontPages":[],"back_pages":[],"css":""})", "missing field `front_pages`"},
        {"author sorts before title", R"({"title":1,"author":2})", "invalid type: integer `2`, expected a string"},
        {"a chapter without subtitle", R"({"chapters":[{"title":"","html":""}]})", "missing field `subtitle`"},
        {"a page position as a number", R"({"front_pages":[{"title":"","role":"","html":"","position":1}]})", "invalid type: integer `1`, expected a string"},
        {"a list must be an array", R"({"chapters":{}})", "invalid type: map, expected a sequence"},
        {"a chapter must be a record", R"({"chapters":[true]})", "invalid type: boolean `true`, expected struct EpubChapter"},
        {"a page must be a record", R"({"back_pages":["x"]})", "invalid type: string \"x\", expected struct EpubPage"},
        {"a float in a text field", R"({"css":1.5})", "invalid type: floating point `1.5`, expected a string"},
        {"8 elements: no compression", R"(["","","","",[],[],[],""])", nullptr},
        {"9 elements", R"(["","","","",[],[],[],"","none"])", nullptr},
        {"7 elements", R"(["","","","",[],[],[]])", "invalid length 7, expected struct EpubExportRequest with 9 elements"},
        {"10 elements", R"(["","","","",[],[],[],"","",""])", "invalid length 10, expected fewer elements in array"},
        {"a wrong element before a wrong length", R"(["",5])", "invalid type: integer `5`, expected a string"},
        {"a 2-element chapter", R"(["","","","",[["a","b"]],[],[],""])", "invalid length 2, expected struct EpubChapter with 3 elements"},
        {"a 3-element chapter", R"(["","","","",[["a","b","c"]],[],[],""])", nullptr},
        {"a 5-element page", R"(["","","","",[],[["a","b","c","d","e"]],[],""])", "invalid length 5, expected fewer elements in array"},
        {"a 3-element page", R"(["","","","",[],[],[["a","b","c"]],""])", "invalid length 3, expected struct EpubPage with 4 elements"},
        {"any other value", "null", "invalid type: null, expected struct EpubExportRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto reason = read(c.json);
        if (c.reason) {
            // If a faulty text is wrongly accepted, value_or puts "<accepted>" into the failure
            // message in place of a missing reason.
            EXPECT_EQ(reason.value_or("<accepted>"), c.reason);
        } else {
            EXPECT_EQ(reason, std::nullopt);
        }
    }
}

TEST(EpubRequest, TheCommandWrapsTheReasonWithKeyAndCommand) {
    TestApp app;
    // The payload has no `request` key at all, so the wrapped reason is about the argument and not
    // about a field of the request.
    EXPECT_EQ(app.fail("export_epub", "{}"), "invalid args `request` for command `export_epub`: command export_epub missing required key request");
    // Here `title` is present, so the first missing field is the next one, `author`.
    EXPECT_EQ(app.fail("export_epub", R"({"request":{"title":""}})"),
              "invalid args `request` for command `export_epub`: missing field `author`");
    // A valid request still needs an open project.
    EXPECT_EQ(app.fail("export_epub", R"({"request":["","","","",[],[],[],""]})"), "No project open");
}

}  // namespace
}  // namespace qwl::testing
