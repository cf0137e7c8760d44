// Pictures inside a book: the references that are rewritten and those left
// alone, one file per picture however often it is shown, unreadable pictures
// leaving no address behind, and the re-encoding under a compression level.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/project_fixture.h"
#include "epub/images.h"
#include "images/codec.h"
#include "images/image_test_util.h"

namespace qwl::testing {
namespace {

// Puts picture rows into the fixture project's database and runs pieces of HTML through the
// rewriter, which looks up each referenced picture there and collects it in an EmbeddedImages
// object. The test owns that object and passes it in, so a test can share one collection across
// several calls or start each case with an empty one.
class EpubImagesTest : public ProjectTest {
protected:
    // The bytes are given as hex digits, two for each byte, hence the halved size. The hash is
    // built from the id, so rows with different ids don't share one.
    void put_image(std::int64_t id, std::string_view bytes_hex, const std::string& mime) {
        exec(fmt::format("INSERT INTO image_blobs (id, data, mime, byte_size, hash) VALUES ({}, X'{}', '{}', {}, 'h{}')",
                         id, bytes_hex, mime, bytes_hex.size() / 2, id));
    }

    std::string rewrite(std::string_view html, epub::EmbeddedImages& images,
                        std::optional<epub::ImageCompression> level = std::nullopt) {
        std::string out;
        with_db([&](sql::Database& d) { out = epub::rewrite_epub_image_sources(html, images, level, d); });
        return out;
    }
};

TEST_F(EpubImagesTest, RewritesTheThreeAddressFormsAndLeavesOthersAlone) {
    put_image(42, "010203", "image/png");
    put_image(7, "0405", "image/jpeg");
    struct Case {
        const char* why;
        const char* html;
        const char* expected;
    };
    // The id must run up to the closing quote, so a query or a trailing slash leaves the reference
    // alone. An img needs double quotes and a src attribute of its own, not data-src; a background
    // url is matched with single quotes. Scheme and host ignore case, and a version part such as
    // v1 is skipped. Ids are compared as numbers: 007 is picture 7, whose type image/jpeg gives
    // images/img-7.jpg.
    const Case cases[] = {
        {"scheme alone", R"(<p><img src="qwl-image://42" alt=""></p>)", R"(<p><img src="images/img-42.png" alt=""></p>)"},
        {"scheme with localhost", R"(<img src="qwl-image://localhost/42">)", R"(<img src="images/img-42.png">)"},
        {"http host form", R"(<img src="http://qwl-image.localhost/42"/>)", R"(<img src="images/img-42.png"/>)"},
        {"https with a version", R"(<img alt="x" src="https://qwl-image.localhost/v1/42" class="c">)",
         R"(<img alt="x" src="images/img-42.png" class="c">)"},
        {"upper case", R"(<IMG SRC="QWL-IMAGE://LOCALHOST/V2/42">)", R"(<IMG SRC="images/img-42.png">)"},
        {"leading zeros share the id", R"(<img src="qwl-image://007">)", R"(<img src="images/img-7.jpg">)"},
        {"a query after the id", R"(<img src="qwl-image://42?w=100">)", R"(<img src="qwl-image://42?w=100">)"},
        {"a trailing slash", R"(<img src="qwl-image://42/">)", R"(<img src="qwl-image://42/">)"},
        {"single quotes", R"(<img src='qwl-image://42'>)", R"(<img src='qwl-image://42'>)"},
        {"data-src", R"(<img data-src="qwl-image://42">)", R"(<img data-src="qwl-image://42">)"},
        {"not an img", R"(<a href="qwl-image://42">x</a>)", R"(<a href="qwl-image://42">x</a>)"},
        {"two in one text", R"(<img src="qwl-image://7"> and <img src="qwl-image://42">)",
         R"(<img src="images/img-7.jpg"> and <img src="images/img-42.png">)"},
        {"heading background", R"(<div style="background:url('qwl-image://localhost/v1/42') center/cover;">)",
         R"(<div style="background:url('images/img-42.png') center/cover;">)"},
        {"no match at all", "<p>plain</p>", "<p>plain</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh collection for each case, so that a picture found by an earlier case can't
        // influence a later one.
        epub::EmbeddedImages images;
        EXPECT_EQ(rewrite(c.html, images), c.expected);
    }
}

TEST_F(EpubImagesTest, AnUnreadablePictureLeavesNoAddressBehind) {
    epub::EmbeddedImages images;
    EXPECT_EQ(rewrite(R"(<p>a<img src="qwl-image://99" alt="gone">b</p>)", images), "<p>ab</p>");
    // Twenty nines don't fit into 64 bits. Such an id must be handled like a picture that doesn't
    // exist, not wrap around to some other id.
    EXPECT_EQ(rewrite(R"(<p><img src="qwl-image://99999999999999999999"/>c</p>)", images), "<p>c</p>");
    // For a background the url alone becomes none. The element has content and other styles to
    // keep, so it can't be dropped the way an img is.
    EXPECT_EQ(rewrite(R"(<div style="background:url('qwl-image://99') center/cover;"></div>)", images),
              R"(<div style="background:none center/cover;"></div>)");
    EXPECT_TRUE(images.entries().empty());
}

TEST_F(EpubImagesTest, OnePictureShownThreeTimesIsOneEntry) {
    put_image(5, "AABB", "application/octet-stream");
    epub::EmbeddedImages images;
    // Three spellings of the same address, the last with a leading zero, go into one shared
    // collection. They must produce the same file name and a single entry.
    std::string a = rewrite(R"(<img src="qwl-image://5">)", images);
    std::string b = rewrite(R"(<img src="qwl-image://localhost/5">)", images);
    std::string c = rewrite(R"(<img src="http://qwl-image.localhost/05">)", images);
    EXPECT_EQ(a, R"(<img src="images/img-5.bin">)");
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
    ASSERT_EQ(images.entries().size(), 1u);
    EXPECT_EQ(images.entries()[0].bytes, Bytes({0xAA, 0xBB}));
    EXPECT_EQ(images.entries()[0].mime, "application/octet-stream");
}

TEST(EpubImageTables, LevelsAndExtensions) {
    auto compact = epub::parse_compression_level("compact");
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->max_edge, 1500u);
    EXPECT_EQ(compact->quality, 70);
    // The optional is dereferenced directly, so this relies on "minor" being a known level, as the
    // next line does for "balanced".
    EXPECT_EQ(epub::parse_compression_level("minor")->max_edge, 2500u);
    EXPECT_EQ(epub::parse_compression_level("balanced")->quality, 85);
    // Level names are matched by exact case, and an unknown name yields no level instead of an
    // error.
    for (const char* none : {"none", "", "Compact", "other"}) EXPECT_FALSE(epub::parse_compression_level(none)) << none;
    // image/jpg is accepted next to the registered image/jpeg. Types are matched by case too, so
    // image/PNG ends up as bin like any unknown type.
    const std::pair<const char*, const char*> ext[] = {{"image/png", "png"},  {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},
                                                      {"image/webp", "webp"}, {"image/gif", "gif"},  {"image/svg+xml", "svg"},
                                                      {"image/PNG", "bin"},  {"application/octet-stream", "bin"}};
    for (const auto& [mime, e] : ext) EXPECT_EQ(epub::epub_image_ext(mime), e) << mime;
}

// The pixels are not one colour: sample i gets i * 7 % 251, so sample 35 is 245 and sample 36
// wraps to 1. Size and channel count are set before allocate(), and the loop then fills however
// many samples there are.
images::Image solid(std::uint32_t w, std::uint32_t h, int channels) {
    images::Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.allocate();
    for (std::size_t i = 0; i < img.samples8.size(); ++i) img.samples8[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return img;
}

Bytes png_of(const images::Image& img) {
    auto r = images::encode_png(img);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : Bytes{};
}

TEST(EpubImagePrepare, ScalesAndReencodesByLevel) {
    const epub::ImageCompression compact{1500, 70};
    struct Case {
        const char* why;
        Bytes bytes;
        std::string mime;
        std::string want_mime;
        std::uint32_t want_w, want_h;  // 0: bytes must be unchanged
    };
    Bytes gif = image_fixture("large_anim.gif");
    // The longer edge is brought down to 1500 and the other follows in proportion. 3000x1000 is
    // halved to 1500x500; for 1000x3001 the width is 1000 * 1500 / 3001 = 499.8, rounded to 500. A
    // picture already at the limit keeps its size but still becomes JPEG. The four-channel one
    // stays PNG, since JPEG has no alpha, and at 40x30 it is not enlarged.
    const Case cases[] = {
        {"wide RGB PNG", png_of(solid(3000, 1000, 3)), "image/png", "image/jpeg", 1500, 500},
        {"tall, rounded", png_of(solid(1000, 3001, 3)), "image/png", "image/jpeg", 500, 1500},
        {"at the edge: re-encoded, same size", png_of(solid(1500, 1500, 3)), "image/png", "image/jpeg", 1500, 1500},
        {"RGBA stays PNG", png_of(solid(40, 30, 4)), "image/png", "image/png", 40, 30},
        {"GIF becomes PNG", gif, "image/gif", "image/png", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto out = epub::prepare_epub_image(c.bytes, c.mime, compact);
        EXPECT_EQ(out.mime, c.want_mime);
        // The result is decoded and its size compared, as the exact bytes depend on the encoder.
        auto decoded = images::decode_image(images::ByteView(out.bytes.data(), out.bytes.size()));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        // The format is guessed from the bytes, so this catches a result whose label and content
        // disagree.
        EXPECT_EQ(images::guess_format(out.bytes), c.want_mime == "image/png" ? images::Format::Png : images::Format::Jpeg);
        // A zero width skips the size check; the GIF case uses that and is checked for type and
        // format alone.
        if (c.want_w) {
            EXPECT_EQ(decoded.value().width, c.want_w);
            EXPECT_EQ(decoded.value().height, c.want_h);
        }
    }
    // SVG and undecodable bytes keep what they are.
    Bytes svg = to_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    auto kept = epub::prepare_epub_image(svg, "image/svg+xml", compact);
    EXPECT_EQ(kept.bytes, svg);
    EXPECT_EQ(kept.mime, "image/svg+xml");
    Bytes garbage = to_bytes("not a picture at all");
    // Bytes that can't be decoded come back unchanged with their type, so a picture that fails to
    // compress still gets into the book, under the extension bin.
    auto same = epub::prepare_epub_image(garbage, "application/octet-stream", compact);
    EXPECT_EQ(same.bytes, garbage);
    EXPECT_EQ(epub::epub_image_ext(same.mime), "bin");
}

}  // namespace
}  // namespace qwl::testing
