// The qwl scheme: which paths are pages, the answers with their headers in
// order, and a served page that XML and SVG tools accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "format/engine/compile.h"
#include "format/preview/preview_scheme.h"
#include "lib/schemes.h"
#include "support/test_app.h"

namespace qwl::format {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(PreviewScheme, PageIndexOfThePath) {
    struct Case {
        const char* path;
        // An empty optional means the path is no page. UINT64_MAX is the largest index accepted,
        // and the path one above it has to be refused rather than wrap around to page 0.
        std::optional<std::uint64_t> index;
    } cases[] = {
        {"/preview/page/0.svg", 0},
        {"/preview/page/007.svg", 7},
        {"/preview/page/+3.svg", 3},
        {"/preview/page/18446744073709551615.svg", UINT64_MAX},
        {"/preview/page/18446744073709551616.svg", std::nullopt},  // past 64 bits: not a page
        {"/preview/page/-1.svg", std::nullopt},
        {"/preview/page/.svg", std::nullopt},
        {"/preview/page/+.svg", std::nullopt},
        {"/preview/page/3.SVG", std::nullopt},
        {"/preview/page/3.svg/", std::nullopt},
        {"/preview/page/3", std::nullopt},
        {"/preview/pages/3.svg", std::nullopt},
        {"/preview/page/ 3.svg", std::nullopt},
        {"/preview/page/3%2e.svg", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_page_index(c.path), c.index) << c.path;
}

// GoogleTest builds a new fixture for each test, so both tests start with their own app and
// nothing stored by the other.
class PreviewSchemeServing : public ::testing::Test {
protected:
    qwl::testing::TestApp t;
    SchemeResponse get(const std::string& path, const std::string& query = "") {
        SchemeRequest r;
        r.path = path;
        r.query = query;
        return handle_scheme_request(t.app(), "qwl", r);
    }
    // Dereferences the looked-up pointer without a check, so the app must already hold a
    // FormatState.
    FormatState& state() { return *t.app().states.try_get<FormatState>(); }
};

TEST_F(PreviewSchemeServing, AnswersAndHeadersInOrder) {
    // The path names a page correctly, so with nothing stored the answer is 500 with a reason, not
    // the 404 given to paths that are no page.
    auto before = get("/preview/page/0.svg");
    EXPECT_EQ(before.status, 500);
    EXPECT_EQ(before.headers, (Headers{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(before.body, "No compiled document");

    // Three page breaks make four pages, so indexes 0 to 3 are served and 4 is the first one out
    // of range.
    auto doc = compile_document(state(), "One\n#pagebreak()\nTwo\n#pagebreak()\nThree\n#pagebreak()\nFour\n", {});
    ASSERT_TRUE(doc.ok()) << doc.error();
    // The request carries no document, so the compiled one has to be put in the state before pages
    // can be answered.
    ASSERT_TRUE(store_document(state(), doc.value()).ok());

    struct Case {
        const char* path;
        const char* query;
        int status;
        const char* body;  // null: an SVG
    } cases[] = {
        {"/preview/page/0.svg", "", 200, nullptr},
        {"/preview/page/3.svg", "v=12", 200, nullptr},
        {"/preview/page/+3.svg", "", 200, nullptr},
        {"/preview/page/4.svg", "", 500, "Page index out of range"},
        {"/preview/page/99999999999999999999.svg", "", 404, "Not found"},
        {"/preview/page/3.SVG", "", 404, "Not found"},
        {"/", "", 404, "Not found"},
        {"", "", 404, "Not found"},
    };
    for (const auto& c : cases) {
        auto r = get(c.path, c.query);
        EXPECT_EQ(r.status, c.status) << c.path;
        // Error bodies are compared whole. A page is only searched for its opening tag, because
        // its markup comes from the engine.
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << c.path;
            EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain"}})) << c.path;
        } else {
            EXPECT_EQ(r.headers, (Headers{{"Content-Type", "image/svg+xml"},
                                          {"Cache-Control", "no-store, no-cache, must-revalidate"}}))
                << c.path;
            EXPECT_NE(r.body.find("<svg"), std::string::npos) << c.path;
        }
    }
}

TEST_F(PreviewSchemeServing, ServedPageIsValidXmlAndRenders) {
    // The curly quotes and accented letters put multi-byte characters through the page and its
    // XML.
    auto doc = compile_document(state(), "#set page(width: 200pt, height: 300pt)\n= A page\nWith “text” ünïcode.\n", {});
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_TRUE(store_document(state(), doc.value()).ok());
    auto r = get("/preview/page/0.svg");
    ASSERT_EQ(r.status, 200);
    qwl::testing::TempDir dir;
    auto svg = dir.path() / "page.svg";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tools below open it.
    std::ofstream(svg, std::ios::binary) << r.body;
    std::string q = "'" + svg.string() + "'";
    // Well-formed XML gives exit status 0; a missing tool gives another status and fails the test
    // too.
    EXPECT_EQ(std::system(("xmllint --noout " + q).c_str()), 0);
    auto png = dir.path() / "page.png";
    EXPECT_EQ(std::system(("rsvg-convert " + q + " -o '" + png.string() + "'").c_str()), 0);
    // An exit status of 0 alone would not show that an image was written, so the file must also
    // hold more than 1000 bytes.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace qwl::format
