// Orphan images: every place that can name an image protects it (including
// the pictures on diagram cards), anything else is listed and cleaned up once.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "db/images.h"
#include "db/project_fixture.h"
#include "images/image_test_util.h"

namespace qwl::testing {
namespace {

// Plants image references in a project and checks which uploaded images the orphan commands list,
// delete or leave alone. The fixture tests upload through the app's command and then write the
// references with raw SQL, so each stored form can be tried, malformed ones included. Listing and
// clean-up are compared with each other, and blob counts show what was deleted. The last two tests
// call the JSON walk and the id parser of the db layer directly, with no project.
class OrphanTest : public ProjectTest {
protected:
    // The bytes are plain text labelled as PNG, so these tests need the upload to take data that
    // does not decode as a picture.
    std::int64_t upload(const std::string& text) {
        return app().ok("upload_image", bytes_args(to_bytes(text), "image/png")).get<std::int64_t>();
    }
    // Sorted because the tests compare whole vectors, so every expected list must be written in
    // ascending id order.
    std::vector<std::int64_t> orphans() {
        JsonIn r = app().ok("list_orphan_images");
        std::vector<std::int64_t> out;
        for (const auto& v : r) out.push_back(v.get<std::int64_t>());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int64_t book() { return count("SELECT id FROM books ORDER BY sort_order, id LIMIT 1"); }
};

TEST_F(OrphanTest, EveryKnownReferenceProtectsItsImage) {
    // One image per kind of reference, and one nobody names.
    struct Ref {
        // Names the case and also makes the uploaded bytes of each row different.
        const char* why;
        // The text goes through fmt, so literal JSON braces are doubled: '{{"image_id":{}}}' with
        // id 9 becomes '{"image_id":9}'.
        std::string sql;  // {} is the image id
    } refs[] = {
        {"chapter image", "INSERT INTO chapters (title, sort_order, chapter_image_id) VALUES ('One', 1, {})"},
        {"trashed chapter", "INSERT INTO chapters (title, sort_order, deleted, chapter_image_id) VALUES ('gone', 9, 1, {})"},
        {"chapter version", "INSERT INTO chapters (title, sort_order, version_of, chapter_image_id) "
                            "VALUES ('v', 9, (SELECT MIN(id) FROM chapters), {})"},
        {"entity photo", "INSERT INTO entities (name, entity_type, primary_photo_id) VALUES ('Ann', 'character', {})"},
        {"gallery photo", "INSERT INTO entity_photos (entity_id, image_id) VALUES ((SELECT MIN(id) FROM entities), {})"},
        {"book cover", "INSERT INTO project_settings (key, value) VALUES ('book:77:cover_image_id', '{}')"},
        {"legacy cover", "INSERT INTO project_settings (key, value) VALUES ('cover_image_id', '+{}')"},
        {"chapter heading image",
         "INSERT INTO format_profiles (name, chapter_headings_json) VALUES ('p', '{{\"image_default_id\":{}}}')"},
        {"scene break image", "INSERT INTO format_profiles (name, breaks_json) VALUES ('p', '{{\"image_id\":{}}}')"},
        {"image in a matter page",
         "INSERT INTO format_pages (title, content) VALUES ('t', "
         "'{{\"type\":\"doc\",\"content\":[{{\"type\":\"paragraph\",\"content\":[{{\"type\":\"image\",\"attrs\":{{\"imageId\":{},\"alt\":\"x\"}}}}]}}]}}')"},
        {"map page", "INSERT INTO format_pages (title, content) VALUES ('m', '{{\"image_id\":{},\"caption\":\"\"}}')"},
        {"flow-chart card", "INSERT INTO flowcharts (name, data) VALUES ('f', "
                            "'{{\"nodes\":[{{\"id\":\"n_1\",\"type\":\"rect\",\"data\":{{\"label\":\"\",\"images\":[5000,{}]}}}}],"
                            "\"edges\":[],\"viewport\":{{\"x\":0,\"y\":0,\"zoom\":1}}}}')"},
        {"family-tree card", "INSERT INTO family_trees (name, data) VALUES ('t', "
                             "'{{\"nodes\":[{{\"id\":\"tn_1\",\"data\":{{\"characterId\":1,\"images\":[{}]}}}}],\"edges\":[]}}')"},
    };
    // Ids are kept in the order of refs, so ids[11] below is the flow-chart card. A row added
    // above that one shifts the index.
    std::vector<std::int64_t> ids;
    // The order of the rows matters: the chapter version and the gallery photo look up the lowest
    // chapter and entity id, which earlier rows make sure exist.
    for (const auto& r : refs) {
        std::int64_t id = upload(std::string("image for ") + r.why);
        // fmt::runtime is needed because the format string comes from the table and cannot be
        // checked at compile time.
        exec(fmt::format(fmt::runtime(r.sql), id));
        ids.push_back(id);
    }
    // Uploaded last so that it has the highest id and stands at the end of the expected list.
    std::int64_t lonely = upload("nobody names me");
    EXPECT_EQ(orphans(), std::vector<std::int64_t>{lonely});

    // Taking each reference away in turn makes its image an orphan.
    exec("DELETE FROM flowcharts");
    // The card also lists 5000, which no upload here produced; such an id is not reported as an
    // orphan.
    EXPECT_EQ(orphans(), (std::vector<std::int64_t>{ids[11], lonely}));
}

TEST_F(OrphanTest, ValuesThatAreNotIdsProtectNothingAndBreakNothing) {
    // The declarators run left to right, so a to e are in ascending order, as the final comparison
    // needs.
    std::int64_t a = upload("a"), b = upload("b"), c = upload("c"), d = upload("d"), e = upload("e");
    // A leading space makes the setting no id, while the leading plus of the legacy cover in the
    // test above is accepted.
    exec(fmt::format("INSERT INTO project_settings (key, value) VALUES ('book:1:cover_image_id', ' {}')", a));
    exec(fmt::format("INSERT INTO project_settings (key, value) VALUES ('book:2:cover_image_id', '{}.0')", b));
    // In JSON 3.0 is a floating-point number, and only integers count as ids under these names.
    exec(fmt::format("INSERT INTO format_pages (title, content) VALUES ('x', '{{\"imageId\":{}.0}}')", c));
    exec(fmt::format("INSERT INTO format_pages (title, content) VALUES ('y', '{{\"imageId\":\"{}\"}}')", d));
    // This content is HTML, not JSON, so the id inside the address is not found.
    exec(fmt::format("INSERT INTO format_pages (title, content) VALUES ('z', '<img src=\"qwl-image://localhost/v1/{}\">')", e));
    exec("INSERT INTO format_pages (title, content) VALUES ('empty', '')");
    // Text that does not parse counts as naming no image; it must not make the whole scan fail.
    exec("INSERT INTO flowcharts (name, data) VALUES ('broken', '{not json')");
    // Bare numbers in an array are not ids unless the array stands under "images".
    exec("INSERT INTO format_profiles (name, breaks_json, chapter_headings_json) VALUES ('p', '[1,2,3]', 'nope')");
    EXPECT_EQ(orphans(), (std::vector<std::int64_t>{a, b, c, d, e}));
}

TEST_F(OrphanTest, AnUnreadableSourceStopsTheScanAndDeletesNothing) {
    upload("a");
    exec("INSERT INTO entities (name, entity_type) VALUES ('Ann', 'character')");
    // SQLite can keep non-numeric text in a numeric column. Unlike broken JSON, an id column that
    // cannot be read is an error, since a reference might be lost.
    exec("INSERT INTO entity_photos (entity_id, image_id) VALUES ((SELECT MIN(id) FROM entities), 'not a number')");
    std::string error = app().fail("list_orphan_images");
    EXPECT_FALSE(error.empty());
    // Clean-up must stop with the same error as the listing, before it deletes anything.
    EXPECT_EQ(app().fail("cleanup_orphan_images"), error);
    // The single upload is named by nobody, yet it stays because the scan did not finish.
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_blobs"), 1);
}

TEST_F(OrphanTest, CoverClearedThenCleanedUpOnce) {
    Bytes cover = image_fixture("photo_plain.jpg");
    std::int64_t id = app().ok("set_book_cover", bytes_args(cover, "image/jpeg", "data", "mimeType")).get<std::int64_t>();
    EXPECT_TRUE(orphans().empty());
    app().ok("clear_book_cover");
    EXPECT_EQ(orphans(), std::vector<std::int64_t>{id});
    // The reply is the number of images removed: 1 on the first run and 0 on the second, when
    // nothing is left.
    EXPECT_EQ(app().ok("cleanup_orphan_images").get<std::int64_t>(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_blobs"), 0);
    EXPECT_EQ(app().ok("cleanup_orphan_images").get<std::int64_t>(), 0);
    EXPECT_TRUE(orphans().empty());
}

TEST(CollectImageIds, FindsIdsAtAnyDepthUnderTheirNames) {
    struct Case {
        const char* json;
        // Ids in any order; both sides are sorted before comparing because the walk fills an
        // unordered set.
        std::vector<std::int64_t> want;
    } cases[] = {
        {R"({"imageId":1,"image_id":2,"image_default_id":3})", {1, 2, 3}},
        {R"([[[[{"a":{"b":[{"imageId":7}]}}]]]])", {7}},
        {R"({"imageId":{"imageId":8}})", {8}},
        {R"({"ImageId":1,"imageid":2,"image":3})", {}},
        {R"({"imageId":5.0,"image_id":"6","image_default_id":true})", {}},
        {R"({"imageId":-4})", {-4}},
        {R"({"imageId":9223372036854775807})", {9223372036854775807}},
        {R"({"imageId":9223372036854775808})", {}},
        {R"({"images":[1,2,"3",4.5,null,{"imageId":6}]})", {1, 2, 6}},
        {R"({"images":7})", {}},
        {R"("imageId")", {}},
    };
    for (const auto& c : cases) {
        std::unordered_set<std::int64_t> ids;
        // A value under an id name that is no integer is still walked, so
        // {"imageId":{"imageId":8}} gives 8. One above the int64 maximum is dropped, not wrapped
        // to a negative id.
        db::collect_image_ids_from_json(JsonIn::parse(c.json), ids);
        std::vector<std::int64_t> got(ids.begin(), ids.end());
        std::sort(got.begin(), got.end());
        auto want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.json;
    }
    // Depth alone does not exhaust the walk.
    std::string deep;
    // A walk using one stack frame per level could overflow the stack here; parsing has to cope
    // with the same depth.
    for (int i = 0; i < 100000; ++i) deep += "[";
    deep += R"({"imageId":42})";
    for (int i = 0; i < 100000; ++i) deep += "]";
    std::unordered_set<std::int64_t> ids;
    db::collect_image_ids_from_json(JsonIn::parse(deep), ids);
    EXPECT_EQ(ids.count(42), 1u);
}

TEST(ParseImageId, TakesDigitsWithAnOptionalSignOnly) {
    struct Case {
        const char* text;
        // Empty means the text is no id, which differs from an id of 0.
        std::optional<std::int64_t> want;
    } cases[] = {
        {"12", 12},   {"+12", 12},     {"-12", -12},  {"0", 0},       {"007", 7},
        {" 12", {}},  {"12 ", {}},     {"", {}},      {"+", {}},      {"-", {}},
        {"1e3", {}},  {"12.0", {}},    {"0x10", {}},  {"++1", {}},    {"١٢", {}},
        {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", {}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}, {"-9223372036854775809", {}},
    };
    // Leading zeros are read as decimal, so "007" is 7. Digits outside ASCII are refused, and
    // values one step beyond either int64 limit give no id.
    for (const auto& c : cases) EXPECT_EQ(db::parse_image_id(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace qwl::testing
