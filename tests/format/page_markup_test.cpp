// Images and rich-text nodes in the typesetting markup, against a project's
// image store.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_fixture.h"
#include "format/markup/matter_pages.h"
#include "format/markup/page_markup.h"
#include "images/image_bombs.h"

namespace qwl::format {
namespace {

// Turns stored pictures and rich-text JSON into typesetting markup, using a project database
// seeded with tiny image rows. resolve() and node() borrow the database inside with_db and pass
// their results out through captured variables. Both fill the same images map, which holds the
// bytes of each used picture under a path made from their hash, so a test can count afterwards
// which files the engine would get. GoogleTest builds a new fixture for each test, so the map
// starts empty. The tests of plain functions need no database and do without the fixture.
class PageMarkup : public qwl::testing::ProjectTest {
protected:
    // The base SetUp must come first, since the inserts need the project's database. Rows 42 and
    // 43 hold the same bytes under different hash values, so sharing a file has to come from the
    // content. 45 has a type without an extension of its own, and 46 has a preview that differs in
    // both bytes and type.
    void SetUp() override {
        ProjectTest::SetUp();
        exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (42, X'010203', 'image/png', 3, 'h42')");
        exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (43, X'010203', 'image/png', 3, 'h43')");
        exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (44, X'0A0B', 'image/svg+xml', 2, 'h44')");
        exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (45, X'0C', 'image/bmp', 1, 'h45')");
        exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash, preview_data, preview_mime) "
             "VALUES (46, X'AAAA', 'image/png', 2, 'h46', X'BB', 'image/jpeg')");
    }

    // Empty when the reference does not resolve. On success the picture is also added to images,
    // so calls within a test build on each other.
    std::optional<ImageFile> resolve(std::string_view ref, bool preview = false) {
        std::optional<ImageFile> f;
        with_db([&](sql::Database& db) { f = resolve_image_path(ref, images, db, preview); });
        return f;
    }
    std::string node(const std::string& json, bool preview = false) {
        std::string out;
        with_db([&](sql::Database& db) { render_content_node(JsonIn::parse(json), out, images, db, preview); });
        return out;
    }
    // Works out the expected path independently: the hash in lower-case hex without padding, then
    // the extension. A literal passed here must not contain a zero byte, because its conversion to
    // string_view would stop there.
    static std::string path_of(std::string_view bytes, const char* ext) {
        return fmt::format("/qwl-img-{:x}.{}", fnv1a64(bytes), ext);
    }

    ImageFileMap images;
};

// Image paths are built from this hash, so a change to it would rename each picture file. Empty
// input returns the starting value untouched.
TEST(Fnv1a64, PublishedValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST_F(PageMarkup, ReferencesOfTheThreeFormsResolveAndOthersDoNot) {
    const std::string p42 = path_of("\x01\x02\x03", "png");
    // The id is the last path segment, after the query, the fragment and a trailing slash are
    // dropped. A leading plus sign is accepted.
    for (const char* ref : {"qwl-image://42", "http://qwl-image.localhost/x/42?t=3", "https://qwl-image.localhost/x/42/",
                            "qwl-image://42#frag", "qwl-image://+42"}) {
        auto f = resolve(ref);
        ASSERT_TRUE(f) << ref;
        EXPECT_EQ(f->path, p42) << ref;
        EXPECT_EQ(f->extension, "png");
    }
    // Two of these end in 42 but have the wrong scheme or host, 99 has no row, and the twenty
    // nines overflow a 64-bit integer. None may add a file, so the map still holds just the one
    // picture from the loop above.
    for (const char* ref : {"qwl-image://", "qwl-image://x/abc", "qwl-image://+", "qwl-image://99", "file:///etc/42",
                            "https://example.com/42", "qwl-image://4 2", "qwl-image://99999999999999999999", ""})
        EXPECT_FALSE(resolve(ref)) << ref;
    EXPECT_EQ(images.size(), 1u);
}

TEST_F(PageMarkup, OneFilePerContentAndExtensionsByType) {
    auto a = resolve("qwl-image://42"), b = resolve("qwl-image://43"), svg = resolve("qwl-image://44"),
         bmp = resolve("qwl-image://45");
    ASSERT_TRUE(a && b && svg && bmp);
    EXPECT_EQ(a->path, b->path);  // the same bytes stored twice: one file
    EXPECT_EQ(svg->extension, "svg");
    EXPECT_EQ(svg->path, path_of("\x0a\x0b", "svg"));
    // A type that is not recognised falls back to "png".
    EXPECT_EQ(bmp->extension, "png");
    // Four references give three files, because 42 and 43 share one.
    EXPECT_EQ(images.size(), 3u);
    EXPECT_EQ(images.at(a->path), "\x01\x02\x03");
    EXPECT_EQ(image_extension("image/jpg"), "jpg");
    EXPECT_EQ(image_extension("image/jpeg"), "jpg");
    EXPECT_EQ(image_extension("image/webp"), "webp");
    EXPECT_EQ(image_extension("image/gif"), "gif");
}

TEST_F(PageMarkup, PreviewUsesThePreviewCopyWhenThereIsOne) {
    // Row 46 gives different bytes depending on the flag, and the extension follows the preview's
    // own type: jpg, not png. Row 42 has no preview copy, so asking for one returns the full
    // picture.
    auto full = resolve("qwl-image://46", false);
    auto preview = resolve("qwl-image://46", true);
    auto fallback = resolve("qwl-image://42", true);
    ASSERT_TRUE(full && preview && fallback);
    EXPECT_EQ(full->path, path_of("\xaa\xaa", "png"));
    EXPECT_EQ(preview->path, path_of("\xbb", "jpg"));
    EXPECT_EQ(fallback->path, path_of("\x01\x02\x03", "png"));
}

// The engine decodes every picture it is handed; a stored picture whose
// header declares more pixels than the decoding budget (its preview is
// itself: no preview could be made of it) is left out of the book, and so is
// the node or heading that shows it.
TEST_F(PageMarkup, PicturesDeclaringMoreThanTheBudgetAreLeftOut) {
    // Builds the digits of an SQL blob literal, which needs two per byte. Without the padding, a
    // byte such as 0x0A would give one digit and shift all that follow.
    auto hex = [](const Bytes& b) {
        std::string out;
        for (auto c : b) out += fmt::format("{:02X}", c);
        return out;
    };
    // This header declares a billion pixels although the picture is one pixel high, against
    // 307,200 for the other. Limiting the height alone would miss it.
    const Bytes bomb = qwl::testing::png_declaring(1'000'000'000, 1, 6);
    const Bytes fine = qwl::testing::png_declaring(640, 480, 6);
    exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (50, X'" + hex(bomb) +
         "', 'image/png', 1, 'h50')");
    exec("INSERT INTO image_blobs(id, data, mime, byte_size, hash) VALUES (51, X'" + hex(fine) +
         "', 'image/png', 1, 'h51')");
    // Neither row has a preview copy, so the preview path falls back to the full picture and must
    // apply the same budget.
    for (bool preview : {false, true}) {
        EXPECT_FALSE(resolve("qwl-image://50", preview)) << preview;
        EXPECT_TRUE(resolve("qwl-image://51", preview)) << preview;
    }
    // 51 was resolved twice but is stored once, and 50 never reached the map.
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(node(R"({"type":"image","attrs":{"imageId":50}})"), "");
}

TEST_F(PageMarkup, ImagePagesSingleAndSpread) {
    const std::string p = path_of("\x01\x02\x03", "png");
    RunningHeads heads;
    // The context holds plain pointers, so heads and images must outlive the call, and the
    // database pointer is used only inside with_db.
    auto render = [&](const char* content) {
        db::FormatPage page;
        page.id = 1;
        page.page_role = "map";
        page.position = "front";
        page.content = content;
        std::string out;
        with_db([&](sql::Database& db) {
            MatterContext ctx;
            ctx.body_font = "Liberation Serif";
            ctx.body_size_pt = 11;
            ctx.heads = &heads;
            ctx.images = &images;
            ctx.db = &db;
            out = render_special_page(page, ctx);
        });
        return out;
    };
    // Spaces before the opening brace do not stop the content from being read as JSON.
    EXPECT_EQ(render(R"(  {"image_id":42,"sizing":"fit-height"})"),
              "#page(margin: 0pt)[\n"
              "  #box(clip: true, width: 100%, height: 100%)[#align(center + horizon)[#image(\"" + p +
                  "\", width: auto, height: 100%)]]\n"
                  "]\n");
    // A spread draws one picture across a box two pages wide and shows it twice, the second time
    // moved one page to the left. The negative overlap is clamped to 0, and "Fit-Height" does not
    // match because of its capitals, so the picture is fitted to the width.
    const std::string wide = "#box(width: 200% - 0in, height: 100%)[#align(center + horizon)[#image(\"" + p +
                             "\", width: 100%, height: auto)]]";
    EXPECT_EQ(render(R"({"image_id":42,"spread":true,"gutter_overlap_in":-1,"sizing":"Fit-Height"})"),
              "#page(margin: 0pt)[\n"
              "  #box(clip: true, width: 100%, height: 100%)[#align(left + horizon)[" + wide + "]]\n"
              "]\n"
              "#page(margin: 0pt)[\n"
              "  #box(clip: true, width: 100%, height: 100%)[#align(left + horizon)[#move(dx: -100% + 0in)[" + wide + "]]]\n"
              "]\n");
    // With an overlap of 0.25in the second page begins 0.25in before the first one ends, so that
    // strip is printed on both sides of the gutter. The box is narrower by the same amount, so the
    // right edge still meets the page.
    const std::string quarter = render(R"({"image_id":42,"spread":true,"gutter_overlap_in":0.25})");
    EXPECT_NE(quarter.find("#box(width: 200% - 0.25in,"), std::string::npos);
    EXPECT_NE(quarter.find("#move(dx: -100% + 0.25in)"), std::string::npos);
    // Only a JSON true makes a spread; the string "yes" leaves a single page. On the next line a
    // missing picture drops the whole page rather than leaving an empty one.
    EXPECT_EQ(render(R"({"image_id":42,"spread":"yes"})").find("#move"), std::string::npos);
    EXPECT_EQ(render(R"({"image_id":99})"), "");
    EXPECT_EQ(images.size(), 1u);
}

TEST(CssSizeToPt, PixelsBecomePointsAndOnlyLengthsPass) {
    // Pixels are multiplied by 0.75, so 33px gives 24.75pt. Each trailing "px" is removed, which
    // is why "10pxpx" still reads as 10. "nan" and "inf" can parse as numbers, so they have to be
    // refused separately. Whatever does not pass becomes "auto", including a number without a
    // unit.
    const std::pair<const char*, const char*> cases[] = {
        {"50%", "50%"},  {"300px", "225pt"}, {"320px", "240pt"}, {"33px", "24.75pt"}, {"abcpx", "auto"},
        {"12em", "12em"}, {"10pxpx", "7.5pt"}, {"px", "auto"},  {"-10px", "auto"},   {"nanpx", "auto"}, {"infpx", "auto"},
        {"12", "auto"},  {"50%)]#x", "auto"}, {"calc(1px)", "auto"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(css_size_to_pt(in), out) << in;
}

TEST_F(PageMarkup, HeadingImageOnlyAtItsPlaceAndClamped) {
    std::string out;
    const std::string p = path_of("\x01\x02\x03", "png");
    with_db([&](sql::Database& db) {
        // All four places are tried, as for a real heading, and only the one equal to the image's
        // own position may write. The width of 150 is clamped to 100%, and the gap is half of the
        // size: 12 gives 6pt.
        for (const char* key : {"above_number", "between_number_title", "between_title_subtitle", "below_heading"})
            heading_image_block(out, "qwl-image://42", "below_heading", key, "center", 150, 12, images, db, true);
    });
    EXPECT_EQ(out, "#align(center)[#image(\"" + p + "\", width: 100%)]\n#v(6pt)\n");
    out.clear();
    // The block is appended to out, hence the clear above. An alignment that is not an allowed
    // word becomes center, 0.5 is raised to 1%, and half of 11 gives 5.5pt. The empty and the
    // unknown reference add nothing, not even the gap.
    with_db([&](sql::Database& db) {
        heading_image_block(out, "qwl-image://42", "above_number", "above_number", "right);#panic()", 0.5, 11, images,
                            db, true);
        heading_image_block(out, "", "above_number", "above_number", "left", 50, 11, images, db, true);
        heading_image_block(out, "qwl-image://99", "above_number", "above_number", "left", 50, 11, images, db, true);
    });
    EXPECT_EQ(out, "#align(center)[#image(\"" + p + "\", width: 1%)]\n#v(5.5pt)\n");
}

TEST_F(PageMarkup, BlockNodes) {
    const std::string p = path_of("\x01\x02\x03", "png");
    // A heading level that is missing or not an integer becomes 2, and others are clamped to 1
    // through 6, so 9 gives 6. A blank paragraph becomes #v(1em), because Typst would collapse
    // empty lines. imageId must be a JSON integer, so "42" and 42.0 give nothing. Lists and quotes
    // keep only the paragraphs inside them, and a code block's text is dropped because it sits
    // directly at block level.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"paragraph","content":[{"type":"text","text":"Hi #1"}]})", "Hi \\#1\n\n"},
        {R"({"type":"paragraph","attrs":{"textAlign":"right"},"content":[{"type":"text","text":"R"}]})",
         "#align(right)[R]\n\n"},
        {R"({"type":"paragraph","attrs":{"textAlign":"center"},"content":[{"type":"text","text":"C"}]})",
         "#align(center)[C]\n\n"},
        {R"({"type":"paragraph","attrs":{"textAlign":"justify"},"content":[{"type":"text","text":"J"}]})",
         "#par(justify: true)[J]\n\n"},
        {R"({"type":"paragraph","attrs":{"textAlign":"left"},"content":[{"type":"text","text":" L "}]})", " L \n\n"},
        {R"({"type":"paragraph"})", "#v(1em)\n\n"},
        {R"({"type":"paragraph","content":[{"type":"text","text":"   "}]})", "#v(1em)\n\n"},
        {R"({"type":"heading","attrs":{"level":3.5},"content":[{"type":"text","text":"H"}]})",
         "#heading(level: 2, outlined: false)[H]\n\n"},
        {R"({"type":"heading","attrs":{"level":9},"content":[{"type":"text","text":"H"}]})",
         "#heading(level: 6, outlined: false)[H]\n\n"},
        {R"({"type":"heading","attrs":{"level":0},"content":[{"type":"text","text":"H"}]})",
         "#heading(level: 1, outlined: false)[H]\n\n"},
        {R"({"type":"heading","content":[{"type":"text","text":"H"}]})", "#heading(level: 2, outlined: false)[H]\n\n"},
        {R"({"type":"heading","attrs":{"level":3,"textAlign":"center"},"content":[{"type":"text","text":"H"}]})",
         "#align(center)[#heading(level: 3, outlined: false)[H]\n\n]\n"},
        {R"({"type":"horizontalRule"})", "#line(length: 100%)\n\n"},
        {R"({"type":"hardBreak"})", " \\\n"},
        {R"({"type":"image","attrs":{"imageId":42}})", "#align(center)[#image(\"" + p + "\")]\n\n"},
        {R"({"type":"image","attrs":{"imageId":42,"width":"300px","alt":"x"}})",
         "#align(center)[#image(\"" + p + "\", width: 225pt)]\n\n"},
        {R"({"type":"image","attrs":{"imageId":42,"width":""}})", "#align(center)[#image(\"" + p + "\")]\n\n"},
        {R"({"type":"image","attrs":{"imageId":"42"}})", ""},
        {R"({"type":"image","attrs":{"imageId":42.0}})", ""},
        {R"({"type":"image","attrs":{"imageId":99}})", ""},
        // Containers render their children; texts at block level append nothing.
        {R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
            {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]})",
         "a\n\nb\n\n"},
        {R"({"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"q"}]}]})", "q\n\n"},
        {R"({"type":"codeBlock","content":[{"type":"text","text":"x = 1"}]})", ""},
        {R"({"content":[{"type":"horizontalRule"}]})", "#line(length: 100%)\n\n"},
        {R"({"type":7,"content":"not an array"})", ""},
        {R"([1,2])", ""},
        {R"("text")", ""},
    };
    // The nodes that are no objects, or whose content is no array, must give an empty string
    // without throwing.
    for (const auto& [json, want] : cases) EXPECT_EQ(node(json), want) << json;
}

TEST(RenderTextMarks, MarksFontsAndBreaks) {
    // Marks wrap in the order of their array, the first one innermost, unlike render_runs with its
    // fixed order. Font settings are collected from the textStyle marks, where a later one wins,
    // and go outermost wherever they stand. If no setting is usable, an empty #text() remains.
    // Unknown marks and nodes are skipped, as is a "marks" value that is not an array.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"type":"text","text":"x","marks":[{"type":"italic"},{"type":"bold"}]}])", "#strong[#emph[x]]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"strong"},{"type":"em"},{"type":"s"},{"type":"link"}]}])",
         "#strike[#emph[#strong[x]]]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"bold"},{"type":"textStyle","attrs":{"fontFamily":"\"Libre Baskerville\", serif","fontSize":"14pt"}},{"type":"underline"}]}])",
         "#text(font: \"Libre Baskerville\", size: 14pt)[#underline[#strong[x]]]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"textStyle","attrs":{"fontFamily":"A"}},{"type":"textStyle","attrs":{"fontFamily":"B"}}]}])",
         "#text(font: \"B\")[x]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"textStyle","attrs":{"fontFamily":"''"}}]}])", "#text()[x]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"textStyle","attrs":{"fontSize":"12pt]#import \"@preview/x:1.0.0\""}}]}])",
         "#text()[x]"},
        {R"([{"type":"text","text":"x","marks":[{"type":"superscript"},{"type":"subscript"}]}])", "#sub[#super[x]]"},
        {R"([{"type":"text","text":"one"},{"type":"hardBreak"},{"type":"text","text":"two"}])", "one \\\ntwo"},
        {R"([{"type":"text","text":5},{"type":"mention"},{"text":"x"},{"type":"text","text":"ok","marks":"bold"}])", "ok"},
    };
    for (const auto& [json, want] : cases) {
        JsonIn nodes = JsonIn::parse(json);
        EXPECT_EQ(render_text_marks(&nodes), want) << json;
    }
    // A null pointer stands for a node without content and gives an empty string.
    EXPECT_EQ(render_text_marks(nullptr), "");
}

}  // namespace
}  // namespace qwl::format
