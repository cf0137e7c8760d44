// Book covers: per-book settings with the project-wide fallback, what a cover
// key must look like, and the image store behind them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_fixture.h"
#include "images/image_test_util.h"

namespace qwl::testing {
namespace {

// Drives the cover commands through the app and checks their effect on the project_settings and
// image_blobs tables. The cover helpers act on whichever book is active, so a test calls
// set_active_book before looking at another book. Setting a cover stores an image and keeps its id
// as text under the book's own key, and reading falls back to the plain key when that one is
// absent. States the commands don't produce are written with SQL.
class CoverTest : public ProjectTest {
protected:
    // Returns the image id. This command names its arguments data and mimeType, while upload_image
    // takes the default bytes and mime.
    std::int64_t set_cover(const Bytes& bytes, const std::string& mime) {
        return app().ok("set_book_cover", bytes_args(bytes, mime, "data", "mimeType")).get<std::int64_t>();
    }
    // The cover's bytes, or nothing.
    std::optional<Bytes> cover() {
        JsonIn r = app().ok("get_book_cover");
        if (r.is_null()) return std::nullopt;
        EXPECT_EQ(r.begin().key(), "data");  // field order: data, mime_type
        return json_to_bytes(r["data"]);
    }
    // Needs a cover to be set, because get_book_cover answers null without one.
    std::string cover_mime() { return app().ok("get_book_cover")["mime_type"].get<std::string>(); }
    std::int64_t active_book() { return app().ok("get_active_book")["id"].get<std::int64_t>(); }
    // The text need not be a real picture: the fallback test reads the same bytes back.
    std::int64_t image(const std::string& text) {
        return app().ok("upload_image", bytes_args(to_bytes(text), "image/png")).get<std::int64_t>();
    }
};

TEST_F(CoverTest, SetGetAndClearTheActiveBooksCover) {
    EXPECT_FALSE(cover().has_value());
    Bytes jpeg = image_fixture("photo_plain.jpg");
    std::int64_t id = set_cover(jpeg, "image/jpeg");
    EXPECT_EQ(cover(), jpeg);
    EXPECT_EQ(cover_mime(), "image/jpeg");
    EXPECT_EQ(setting(fmt::format("book:{}:cover_image_id", active_book())), std::to_string(id));
    EXPECT_FALSE(setting("cover_image_id").has_value());  // the plain key is never written
    EXPECT_EQ(set_cover(jpeg, "image/jpeg"), id);       // same bytes, same image

    app().ok("clear_book_cover");
    EXPECT_FALSE(cover().has_value());
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM image_blobs WHERE id = {}", id)), 1);  // the image stays
}

TEST_F(CoverTest, TheStoredTypeIsWhatTheStoreKept) {
    set_cover(image_fixture("rgb_o8.png"), "image/png");  // re-encoded upright as JPEG
    EXPECT_EQ(cover_mime(), "image/jpeg");
}

TEST_F(CoverTest, EachBookHasItsOwnAndThePlainKeyIsTheFallback) {
    std::int64_t a = active_book();
    std::int64_t b = app().ok("create_book", R"({"title":"Second"})").get<std::int64_t>();
    Bytes jpeg = image_fixture("photo_plain.jpg");
    set_cover(jpeg, "image/jpeg");
    // Doubled braces are fmt escapes, so b = 2 gives {"bookId":2}.
    app().ok("set_active_book", fmt::format(R"({{"bookId":{}}})", b));
    EXPECT_FALSE(cover().has_value());
    app().ok("set_active_book", fmt::format(R"({{"bookId":{}}})", a));
    EXPECT_EQ(cover(), jpeg);

    // A project-wide cover shows for every book without its own, until any
    // book's cover is cleared.
    std::int64_t shared = image("shared cover");
    // Inserted by SQL because set_book_cover writes only the per-book key.
    exec(fmt::format("INSERT INTO project_settings (key, value) VALUES ('cover_image_id', '{}')", shared));
    app().ok("set_active_book", fmt::format(R"({{"bookId":{}}})", b));
    EXPECT_EQ(cover(), to_bytes("shared cover"));
    app().ok("set_active_book", fmt::format(R"({{"bookId":{}}})", a));
    // Clearing must drop the plain row too, or this book would fall back to the shared cover.
    app().ok("clear_book_cover");
    EXPECT_FALSE(setting("cover_image_id").has_value());
    app().ok("set_active_book", fmt::format(R"({{"bookId":{}}})", b));
    EXPECT_FALSE(cover().has_value());
}

TEST_F(CoverTest, OnlyAnExactIdTextNamesACover) {
    std::int64_t id = image("the picture");
    std::string key = fmt::format("book:{}:cover_image_id", active_book());
    // A leading plus still parses, but spaces on either side do not; 987654 is a well-formed id
    // that no image has.
    struct Case {
        std::string value;
        bool shows;
    } cases[] = {{std::to_string(id), true}, {"+" + std::to_string(id), true}, {" " + std::to_string(id), false},
                 {std::to_string(id) + " ", false}, {"", false}, {"abc", false}, {"987654", false}};
    for (const auto& c : cases) {
        // Replaces the row left by the previous case. No plain key exists here, so a refused value
        // cannot be hidden by the fallback.
        exec(fmt::format("INSERT OR REPLACE INTO project_settings (key, value) VALUES ('{}', '{}')", key, c.value));
        EXPECT_EQ(cover().has_value(), c.shows) << "'" << c.value << "'";
    }
}

TEST_F(CoverTest, ABrokenStoreIsNoCoverButAFailedSetIsAnError) {
    set_cover(to_bytes("bytes"), "image/png");
    // The setting row survives the rename, so the read still has an id but no table to look it up
    // in.
    exec("ALTER TABLE image_blobs RENAME TO image_blobs_gone");
    EXPECT_FALSE(cover().has_value());
    // The expected text is SQLite's own message, passed on unchanged.
    EXPECT_EQ(app().fail("set_book_cover", bytes_args(to_bytes("x"), "image/png", "data", "mimeType")),
              "no such table: image_blobs");
}

}  // namespace
}  // namespace qwl::testing
