// The qwl-image scheme handler: its status table, the entity tag and
// conditional requests, and what it lets into response headers (content type,
// cross-origin grant).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_fixture.h"
#include "images/image_test_util.h"
#include "images/images.h"
#include "lib/schemes.h"

namespace qwl::testing {
namespace {

// The tests build a request with get, send it through the fixture's serve to
// handle_scheme_request, and check the status, body and headers that come back. Before each test,
// SetUp uploads one upright JPEG and keeps its bytes, row id and quoted hash, so a test starts
// from a picture that can be served and from the tag it should carry. Failures are then provoked
// from outside the handler: by deleting the row, closing the project, poisoning the connection
// lock or changing the table with SQL.
SchemeRequest get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    SchemeRequest r;
    r.path = path;
    r.headers = std::move(headers);
    return r;
}

// Header values in order, by name; "" when absent.
std::string header(const SchemeResponse& r, const std::string& name) {
    // Names are compared by exact case and the first match wins, so a header sent in another
    // spelling reads as absent.
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    // An absent header and one with an empty value look alike here; a test that must tell them
    // apart compares header_names.
    return "";
}

// Keeps order and duplicates, so comparing the result with a literal list also fails on a surplus,
// missing or moved header.
std::vector<std::string> header_names(const SchemeResponse& r) {
    std::vector<std::string> out;
    for (const auto& h : r.headers) out.push_back(h.first);
    return out;
}

class ImageSchemeTest : public ProjectTest {
protected:
    void SetUp() override {
        // The base class goes first because upload_image is refused while no project is open.
        ProjectTest::SetUp();
        file = image_fixture("photo_plain.jpg");
        id = app().ok("upload_image", bytes_args(file, "image/jpeg")).get<std::int64_t>();
        // An entity tag includes its double quotes: 64 hex digits plus 2 quotes make the 66
        // characters checked below. Hashing the sent file is right because this picture needs no
        // turning and is stored byte for byte.
        etag = "\"" + sha256sum_of(file) + "\"";
    }
    SchemeResponse serve(const SchemeRequest& r) { return handle_scheme_request(app().app(), "qwl-image", r); }

    Bytes file;
    std::int64_t id = 0;
    std::string etag;
};

TEST_F(ImageSchemeTest, ServesTheStoredImageWithItsHashAsEntityTag) {
    SchemeResponse r = serve(get(fmt::format("/v1/{}", id)));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string(file.begin(), file.end()));
    EXPECT_EQ(header(r, "Content-Type"), "image/jpeg");
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(r, "ETag"), etag);
    EXPECT_EQ(header(r, "ETag").size(), 66u);
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "");  // no Origin asked for, none granted
    EXPECT_EQ(header_names(r), (std::vector<std::string>{"Content-Type", "Cache-Control", "ETag",
                                                         "X-Content-Type-Options", "Content-Security-Policy"}));
}

TEST_F(ImageSchemeTest, AnswersNotModifiedOnlyForTheExactTag) {
    SchemeResponse same = serve(get(fmt::format("/v1/{}", id), {{"If-None-Match", etag}}));
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(header(same, "ETag"), etag);
    EXPECT_EQ(header(same, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(same, "Content-Type"), "");

    // Skips the opening quote and takes the 64 digits, leaving the hash without quotes.
    std::string bare = etag.substr(1, 64);
    // Each value is a near miss: no quotes, a weak tag, a list that holds the right tag, the
    // wildcard, a trailing space, and a control character before the closing quote. All get the
    // full picture, so the comparison is of the whole value and no list or wildcard is
    // interpreted.
    for (const std::string& v : {bare, "W/" + etag, etag + ", \"other\"", std::string("*"), etag + " ",
                                 etag.substr(0, 65) + "\x01\""})
        EXPECT_EQ(serve(get(fmt::format("/v1/{}", id), {{"if-none-match", v}})).status, 200) << v;
    // The first of two headers counts.
    EXPECT_EQ(serve(get(fmt::format("/v1/{}", id), {{"if-none-match", etag}, {"if-none-match", "x"}})).status, 304);
    // The 304 just above was reached with the lower-case header name, so the 200 here and those in
    // the loop come from the value and not from the spelling of the name.
    EXPECT_EQ(serve(get(fmt::format("/v1/{}", id), {{"if-none-match", "x"}, {"if-none-match", etag}})).status, 200);
}

// The text after the last slash is read as a decimal number, and a leading plus is accepted. A
// trailing slash leaves an empty segment, and 99999999999999999999 does not fit in 64 bits. Text
// that is no number and a number without a row get the same 404, so a caller cannot tell them
// apart.
TEST_F(ImageSchemeTest, TheIdIsTheLastSegmentOfThePath) {
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {fmt::format("/v1/{}", id), 200},  {fmt::format("/any/where/{}", id), 200},
        {fmt::format("/v1/+{}", id), 200}, {fmt::format("/{}", id), 200},
        {"/v1/abc", 404},                  {"/v1/-5", 404},
        {"/v1/", 404},                     {"/v1/+", 404},
        {"/v1/-", 404},                    {"", 404},
        {"/v1/ 1", 404},                   {"/v1/1.0", 404},
        {"/v1/99999999999999999999", 404}, {"/v1/987654", 404},
        {fmt::format("/v1/{}/", id), 404},
    };
    for (const auto& c : cases) {
        SchemeResponse r = serve(get(c.path));
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.status == 404) {
            EXPECT_EQ(r.body, "Not found") << c.path;
            EXPECT_EQ(header(r, "Content-Type"), "text/plain");
        }
    }
    // The query is not part of the path.
    SchemeRequest q = get(fmt::format("/v1/{}", id));
    q.query = "v=2";
    EXPECT_EQ(serve(q).status, 200);
}

TEST_F(ImageSchemeTest, ADeletedImageIsNotFoundEvenWithItsOldTag) {
    // Doubled braces are fmt's escape for literal ones: with id 7 the argument becomes {"id":7}.
    app().ok("delete_image_blob", fmt::format(R"({{"id":{}}})", id));
    // The tag would match if it were compared alone, so the 404 shows that the row must be found
    // before a 304 can be given.
    EXPECT_EQ(serve(get(fmt::format("/v1/{}", id), {{"If-None-Match", etag}})).status, 404);
}

TEST_F(ImageSchemeTest, FailsWithServerErrorsWithoutAProjectOrWithAPoisonedLock) {
    app().ok("close_project");
    SchemeResponse r = serve(get(fmt::format("/v1/{}", id)));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "no project open");
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");

    // The same file brings the row back under its old id. The 200 that follows ties the first 500
    // to the closed project and gives a working state before the lock is poisoned.
    app().ok("open_project", open_args(file_));
    EXPECT_EQ(serve(get(fmt::format("/v1/{}", id))).status, 200);

    try {
        // The guard must still be alive at the throw, so that stack unwinding destroys it; that is
        // what leaves the mutex poisoned for the next request. The empty catch just lets the test
        // go on.
        auto lock = state().conn.lock();
        throw std::runtime_error("a command failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
    r = serve(get(fmt::format("/v1/{}", id)));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "db mutex poisoned");
}

TEST_F(ImageSchemeTest, ADatabaseErrorIsAServerErrorWithItsText) {
    // Renaming the table makes the handler's own query fail inside SQLite, whose message then
    // becomes the body.
    exec("ALTER TABLE image_blobs RENAME TO image_blobs_gone");
    SchemeResponse r = serve(get(fmt::format("/v1/{}", id)));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "no such table: image_blobs");
}

// A type passes when it is "image/" in any case followed by a plain subtype, and it keeps its
// spelling, as IMAGE/GIF shows. Parameters, line breaks, non-ASCII bytes and an empty subtype fall
// back to application/octet-stream.
TEST_F(ImageSchemeTest, StoredTypesReachTheHeaderOnlyWhenTheyArePlainImageTypes) {
    struct Case {
        std::string stored;
        std::string served;
    } cases[] = {
        {"image/png", "image/png"},
        {"image/svg+xml", "image/svg+xml"},
        {"IMAGE/GIF", "IMAGE/GIF"},
        {"image/x-icon", "image/x-icon"},
        {"text/html", "application/octet-stream"},
        {"application/javascript", "application/octet-stream"},
        {"image/png\r\nSet-Cookie: a=b", "application/octet-stream"},
        {"image/png\n", "application/octet-stream"},
        {"image/png; charset=utf-8", "application/octet-stream"},
        {"image/", "application/octet-stream"},
        {"imagex/png", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"image/p\xc3\xa4ng", "application/octet-stream"},
    };
    // Equal bytes would be de-duplicated to the first row, and every later case would then be
    // served that row's image/png.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Distinct bytes each time, so every upload is its own row.
        std::int64_t i =
            app().ok("upload_image", bytes_args(to_bytes("payload " + std::to_string(n++)), c.stored)).get<std::int64_t>();
        // The rule is checked alone and again through the handler, so a failure shows which of the
        // two is at fault.
        EXPECT_EQ(images::served_content_type(c.stored), c.served);
        SchemeResponse r = serve(get(fmt::format("/v1/{}", i)));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header(r, "Content-Type"), c.served);
        // All headers are searched, since a line break in any value could start a header of its
        // own.
        for (const auto& [k, v] : r.headers) {
            EXPECT_EQ(v.find('\r'), std::string::npos) << k;
            EXPECT_EQ(v.find('\n'), std::string::npos) << k;
        }
    }
}

TEST_F(ImageSchemeTest, GrantsCrossOriginReadsOnlyToTheApplicationsOwnPages) {
    SchemeRequest r = get(fmt::format("/v1/{}", id), {{"Origin", "qwl-app://localhost"}});
    // The grant needs two things: this flag, set by the host, and a usable Origin header, whose
    // value is echoed back.
    r.caller.app_origin = true;
    SchemeResponse granted = serve(r);
    EXPECT_EQ(header(granted, "Access-Control-Allow-Origin"), "qwl-app://localhost");
    // The answer differs by Origin, so a cache must not reuse it for a page from another one.
    EXPECT_EQ(header(granted, "Vary"), "Origin");
    EXPECT_EQ(header_names(granted),
              (std::vector<std::string>{"Content-Type", "Cache-Control", "Access-Control-Allow-Origin", "Vary", "ETag",
                                        "X-Content-Type-Options", "Content-Security-Policy"}));

    r.caller.app_origin = false;  // the host says the asking page is not ours
    EXPECT_EQ(header(serve(r), "Access-Control-Allow-Origin"), "");
    EXPECT_EQ(serve(r).status, 200);  // loading the picture itself is not refused

    // The flag is set for these too, so it is the value itself that is turned down before it can
    // be echoed.
    for (const char* bad : {"null", "", "http://x\r\nSet-Cookie: a"}) {
        SchemeRequest b = get(fmt::format("/v1/{}", id), {{"Origin", bad}});
        b.caller.app_origin = true;
        EXPECT_EQ(header(serve(b), "Access-Control-Allow-Origin"), "") << bad;
    }
    // Errors carry the grant too, so the page can read why.
    SchemeRequest missing = get("/v1/987654", {{"Origin", "http://127.0.0.1:5000"}});
    missing.caller.app_origin = true;
    EXPECT_EQ(header(serve(missing), "Access-Control-Allow-Origin"), "http://127.0.0.1:5000");
}

TEST_F(ImageSchemeTest, AHashThatCannotSitInAHeaderGivesNoTag) {
    // The quote would end the tag early and the line break would begin a header "X: 1". The
    // picture is still served, without a tag.
    exec(fmt::format("UPDATE image_blobs SET hash = 'ab\"\r\nX: 1' WHERE id = {}", id));
    // This tag equals the stored hash up to its embedded quote; the 200 shows that such a partial
    // match does not count.
    SchemeResponse r = serve(get(fmt::format("/v1/{}", id), {{"If-None-Match", "\"ab\""}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header(r, "ETag"), "");
}

TEST(ImageScheme, NotFoundResponseIsPlainText) {
    SchemeResponse r = images::not_found_response();
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not found");
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
}

}  // namespace
}  // namespace qwl::testing
