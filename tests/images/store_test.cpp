// The image store through its commands: normalisation by EXIF orientation,
// de-duplication by content hash, previews and their thresholds, and uploads
// that are not pictures at all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/images.h"
#include "db/project_fixture.h"
#include "images/codec.h"
#include "images/exif.h"
#include "images/image_bombs.h"
#include "images/image_test_util.h"
#include "images/images.h"
#include "images/sha256.h"

namespace qwl::testing {
namespace {

// The tests send bytes through the upload_image command and read the row back through the database
// layer, comparing bytes, type, hash and decoded pixels. An upload is first brought to its
// canonical form, turned upright if its orientation tag asks for that; the hash is taken from that
// form and decides whether a row already exists. A preview is kept beside the image, and where
// none was made the reader returns the image itself. Many checks therefore compare a preview with
// the uploaded file to show that no scaling took place.
class ImageStoreTest : public ProjectTest {
protected:
    std::int64_t upload(const Bytes& bytes, const std::string& mime) {
        JsonIn r = app().ok("upload_image", bytes_args(bytes, mime));
        // EXPECT is used because ASSERT cannot return from a function that has a result. On a
        // wrong answer the helper returns -1, so the test goes on to a lookup that should find
        // nothing.
        EXPECT_TRUE(r.is_number_integer()) << r.dump();
        return r.is_number_integer() ? r.get<std::int64_t>() : -1;
    }

    db::StoredImage stored(std::int64_t id) {
        db::StoredImage out;
        // The ASSERTs leave just the lambda. After a failure the caller still runs on, with an
        // empty StoredImage, so the first reported failure is the one to read.
        with_db([&](sql::Database& d) {
            auto r = db::read_image_blob(d, id);
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_TRUE(r.value().has_value());
            out = std::move(*r.value());
        });
        return out;
    }

    db::StoredImage preview(std::int64_t id) {
        db::StoredImage out;
        with_db([&](sql::Database& d) {
            // Falls back to the image when the row has no preview, so equal bytes mean "its own
            // preview", stored or not.
            auto r = db::read_image_preview(d, id);
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_TRUE(r.value().has_value());
            out = std::move(*r.value());
        });
        return out;
    }

    std::string hash(std::int64_t id) {
        auto v = strings(fmt::format("SELECT hash FROM image_blobs WHERE id = {}", id));
        return v.empty() ? std::string() : v.front();
    }

    std::string log_text() { return read_file(app().data_dir() / "data" / "logs" / "Quirewell.log"); }
};

TEST_F(ImageStoreTest, TurnsAnOrientedJpegUprightAndHashesWhatItStores) {
    Bytes sideways = image_fixture("photo_o6.jpg");
    std::int64_t id = upload(sideways, "image/jpeg");
    db::StoredImage s = stored(id);
    EXPECT_EQ(s.mime, "image/jpeg");
    EXPECT_NE(s.data, sideways);
    images::Image upright = decode_ok(s.data);
    // Orientation 6 asks for a quarter turn clockwise, so a picture stored as 300 x 200 becomes
    // 200 x 300.
    EXPECT_EQ(upright.width, 200u);
    EXPECT_EQ(upright.height, 300u);
    // Shown upright, the red top-left block of the sensor's picture is at the
    // top right, and the green bottom-left block at the top left.
    EXPECT_LE(max_channel_difference(pixel(upright, 150, 50), {0xd0, 0x20, 0x20, 255}), 16);
    // The point lies well inside its colour block, and 16 levels per channel leave room for JPEG
    // loss.
    EXPECT_LE(max_channel_difference(pixel(upright, 50, 50), {0x20, 0xa0, 0x20, 255}), 16);
    // The new file must not keep the old orientation value, or a viewer would turn the picture a
    // second time.
    EXPECT_EQ(images::picture_orientation(s.data), 1);

    // The hash is the one sha256sum gives for the stored bytes.
    EXPECT_EQ(hash(id), sha256sum_of(s.data));
    // The size recorded is that of the stored form, not of the upload.
    EXPECT_EQ(count(fmt::format("SELECT byte_size FROM image_blobs WHERE id = {}", id)), std::int64_t(s.data.size()));
    // The SQL expression gives 1 when both columns are null: an upload leaves the dimensions
    // unset.
    EXPECT_EQ(count(fmt::format("SELECT width IS NULL AND height IS NULL FROM image_blobs WHERE id = {}", id)), 1);

    // Uploading it again finds the same row, whatever type is claimed.
    EXPECT_EQ(upload(sideways, "image/jpeg"), id);
    // The hash is of the re-encoded bytes, so finding the row again depends on the encoder giving
    // the same output for the same input. The claimed type is not part of the match, and the row
    // keeps the type it has.
    EXPECT_EQ(upload(sideways, "application/octet-stream"), id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM image_blobs"), 1);
    EXPECT_EQ(stored(id).mime, "image/jpeg");
}

TEST_F(ImageStoreTest, UprightPicturesKeepTheirExactBytesAndType) {
    Bytes plain = image_fixture("photo_plain.jpg");
    std::int64_t a = upload(plain, "image/jpeg");
    EXPECT_EQ(stored(a).data, plain);
    Bytes o1 = image_fixture("orient_1.jpg");  // orientation tag present, value 1
    // With nothing to turn, the claimed type is stored as given, even this unusual one; a
    // re-encoded picture gets the type of its new encoding instead.
    std::int64_t b = upload(o1, "image/pjpeg");
    EXPECT_EQ(stored(b).data, o1);
    EXPECT_EQ(stored(b).mime, "image/pjpeg");
    EXPECT_EQ(hash(a), sha256sum_of(plain));
}

TEST_F(ImageStoreTest, ReencodesByTheEncodingRule) {
    struct Case {
        const char* file;
        const char* upright;
        const char* mime;
        int tolerance;  // 0: the pixels must match exactly
    } cases[] = {
        {"alpha_o3.png", "alpha_o3_upright.png", "image/png", 0},  // alpha: lossless PNG
        {"rgb_o8.png", "rgb_o8_upright.png", "image/jpeg", 24},    // no alpha: JPEG
        {"photo_o6.webp", "orient_6_upright.png", "image/jpeg", 40},  // lossy WebP, then JPEG
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The claimed type is deliberately meaningless: the content decides how the picture is
        // decoded, and its alpha channel decides between PNG and JPEG.
        std::int64_t id = upload(image_fixture(c.file), "image/whatever");
        db::StoredImage s = stored(id);
        EXPECT_EQ(s.mime, c.mime);
        images::Image got = decode_ok(s.data);
        images::Image want = decode_ok(image_fixture(c.upright));
        // The sizes must agree before the loops below, which read both pictures at the same
        // coordinates.
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        if (c.tolerance == 0) {
            EXPECT_EQ(mean_difference(got, want), 0.0);
        } else {
            // Samples one pixel per 16 x 16 cell, at 8, 24, 40 and so on, and limits the worst
            // channel of each. A mean could hide a misplaced block.
            for (std::uint32_t y = 8; y < want.height; y += 16)
                for (std::uint32_t x = 8; x < want.width; x += 16)
                    EXPECT_LE(max_channel_difference(pixel(got, x, y), pixel(want, x, y)), c.tolerance);
        }
    }
}

TEST_F(ImageStoreTest, NamedGifAndSvgAreNeverTouched) {
    // A rotated JPEG sent as "image/gif" or "image/svg+xml" is kept as sent.
    Bytes sideways = image_fixture("photo_o6.jpg");
    std::int64_t g = upload(sideways, "image/gif");
    EXPECT_EQ(stored(g).data, sideways);
    EXPECT_EQ(stored(g).mime, "image/gif");
    // The same type in capitals is judged by content.
    Bytes other = image_fixture("orient_6.jpg");
    // The exemption goes by the exact lower-case spelling. In capitals it is missed, the content
    // is recognised as a JPEG with a turn to make, and the row gets the type of the new encoding.
    std::int64_t caps = upload(other, "image/GIF");
    EXPECT_EQ(stored(caps).mime, "image/jpeg");
    EXPECT_NE(stored(caps).data, other);
    // An SVG under another type is unrecognised content: unchanged.
    Bytes svg = to_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    std::int64_t s = upload(svg, "application/octet-stream");
    EXPECT_EQ(stored(s).data, svg);
    EXPECT_EQ(stored(s).mime, "application/octet-stream");
}

TEST_F(ImageStoreTest, TextAndEmptyUploadsAreStoredAsReceived) {
    Bytes text = to_bytes("this is a shopping list, not a picture\n");
    std::int64_t t = upload(text, "image/png");
    EXPECT_EQ(stored(t).data, text);
    EXPECT_EQ(stored(t).mime, "image/png");
    // The text is far below kPreviewMinBytes, so it serves as its own preview.
    EXPECT_EQ(preview(t).data, text);

    std::int64_t e = upload({}, "image/jpeg");
    EXPECT_TRUE(stored(e).data.empty());
    EXPECT_TRUE(preview(e).data.empty());
    // Without bytes the hash is the same each time, so all empty uploads share one row whatever
    // type they claim.
    EXPECT_EQ(upload({}, "image/png"), e);
    EXPECT_EQ(hash(e), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A type that is no image type at all, line breaks included, is stored as given.
    std::int64_t odd = upload(to_bytes("abc"), "text/html\r\nX-Evil: 1");
    // A stored type is therefore not fit to be sent as a header; images::served_content_type
    // decides that when the image is served.
    EXPECT_EQ(stored(odd).mime, "text/html\r\nX-Evil: 1");
}

TEST_F(ImageStoreTest, LargePicturesGetAScaledPreview) {
    struct Case {
        const char* file;
        const char* mime;
        // The longer side becomes 1000 and the other follows in proportion. Pictures with alpha
        // get a PNG preview, the others a JPEG.
        std::uint32_t w, h;
    } cases[] = {
        {"large_rgb.png", "image/jpeg", 1000, 400},
        {"large_rgba.png", "image/png", 1000, 400},
        {"large_anim.gif", "image/png", 1000, 333},  // a still of the first frame
    };
    std::int64_t rgb_id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes file = image_fixture(c.file);
        // A fixture below the threshold would be its own preview, and the case would no longer
        // test scaling.
        ASSERT_GE(file.size(), images::kPreviewMinBytes);
        // The last letter of the file name picks the type: .gif ends in f, .png in g. A new
        // fixture with another ending would be sent as image/png.
        std::int64_t id = upload(file, c.file[std::strlen(c.file) - 1] == 'f' ? "image/gif" : "image/png");
        EXPECT_EQ(stored(id).data, file);  // stored unchanged (the GIF with its animation)
        db::StoredImage p = preview(id);
        EXPECT_EQ(p.mime, c.mime);
        images::Image img = decode_ok(p.data);
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        // Keeps the id of the first case, where 0 means not yet set. The comparison after the loop
        // needs large_rgb.png to stay first in the table.
        if (rgb_id == 0) rgb_id = id;
    }
    // The preview looks like the picture.
    db::StoredImage p = preview(rgb_id);
    images::Image ours = decode_ok(p.data);
    images::Image theirs = decode_ok(image_fixture("large_rgb_preview_im.png"));
    // A mean is used because two scalers, one followed by JPEG, differ at single pixels even when
    // the pictures look alike.
    EXPECT_LT(mean_difference(ours, theirs), 4.0);
}

TEST_F(ImageStoreTest, PreviewThresholdsBySizeAndByPixels) {
    // A picture of 1200 x 100 pixels, padded to exact file sizes.
    images::Image img;
    // 1200 is over the 1000-pixel limit, so in this first part the file size alone decides whether
    // a preview is made.
    img.width = 1200;
    img.height = 100;
    img.channels = 3;
    img.depth = 8;
    img.allocate_zeroed();
    Bytes png = images::encode_png(img).value();
    // Padding changes the file's length but not its picture, so the two uploads differ by one byte
    // of size and nothing that shows.
    Bytes under = pad_png(png, images::kPreviewMinBytes - 1);
    Bytes at = pad_png(png, images::kPreviewMinBytes);
    // The literals pin the threshold itself at 96 KiB; without them a changed constant would pass
    // unseen. The limit is inclusive: 98,304 bytes get a preview, 98,303 do not.
    ASSERT_EQ(under.size(), 98'303u);
    ASSERT_EQ(at.size(), 98'304u);
    std::int64_t u = upload(under, "image/png");
    EXPECT_EQ(preview(u).data, under);
    std::int64_t a = upload(at, "image/png");
    EXPECT_EQ(preview(a).mime, "image/jpeg");
    EXPECT_EQ(decode_ok(preview(a).data).width, 1000u);
    // 100 x 1000 / 1200 is 83.3, which gives 83.
    EXPECT_EQ(decode_ok(preview(a).data).height, 83u);

    struct Case {
        std::uint32_t w, h;
        // True where neither side is over 1000 pixels; the preview is then the file itself,
        // however large.
        bool own;
        // The scaled side is rounded to the nearest pixel: 500 x 1000 / 1001 is 499.5005 and gives
        // 500, where cutting off would give 499.
        std::uint32_t pw, ph;
    } cases[] = {{1000, 1000, true, 1000, 1000}, {1001, 500, false, 1000, 500}, {4000, 3000, false, 1000, 750}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.w, c.h));
        images::Image big;
        big.width = c.w;
        big.height = c.h;
        big.channels = 1;
        big.depth = 8;
        big.allocate_zeroed();
        // 100,000 bytes is over the size threshold for each case, which leaves the pixel
        // dimensions to decide.
        Bytes file = pad_png(images::encode_png(big).value(), 100'000);
        std::int64_t id = upload(file, "image/png");
        db::StoredImage p = preview(id);
        if (c.own) {
            EXPECT_EQ(p.data, file);
        } else {
            EXPECT_EQ(p.mime, "image/jpeg");
            images::Image pi = decode_ok(p.data);
            EXPECT_EQ(pi.width, c.pw);
            EXPECT_EQ(pi.height, c.ph);
        }
    }
}

TEST_F(ImageStoreTest, UndecodableLargeFilesAreTheirOwnPreviewWithAWarning) {
    // The length is passed because the signature ends in a zero byte, which would otherwise end
    // the string. The filler after it is no valid TIFF, so decoding is tried and fails.
    Bytes tiff = to_bytes(std::string("II*\0", 4));
    tiff.resize(100'000, 0x55);
    std::int64_t id = upload(tiff, "image/tiff");
    EXPECT_EQ(preview(id).data, tiff);
    EXPECT_EQ(preview(id).mime, "image/tiff");
    std::string log = log_text();
    // The decoder's own reason stands between this part and the next and is left open, so its
    // wording may change.
    EXPECT_NE(log.find("[images] generate_preview: decode failed (image/tiff): "), std::string::npos) << log;
    EXPECT_NE(log.find(" — storing original as preview"), std::string::npos);
    // An SVG is never decoded for a preview, whatever its size.
    Bytes svg = to_bytes("<svg xmlns='http://www.w3.org/2000/svg'>");
    svg.resize(120'000, ' ');
    std::int64_t s = upload(svg, "image/svg+xml");
    EXPECT_EQ(preview(s).data, svg);
    // The log is read again to include the SVG's upload. Spaces after an unclosed tag could not be
    // decoded as a picture, so a missing failure line means that no attempt was made.
    EXPECT_EQ(log_text().find("decode failed (image/svg+xml)"), std::string::npos);
}

TEST_F(ImageStoreTest, AHugeHeaderIsRefusedWithoutDecodingThePixels) {
    // 20,000 x 20,000 RGB claims 1.2 GB of pixels; with an orientation tag the
    // canonical form tries to decode it, and at 96 KiB the preview does too.
    Bytes bomb = forged_png_header(20000, 20000, 2);
    bomb = png_insert_after_ihdr(bomb, png_chunk("eXIf", exif_with_orientation(6)));
    bomb = pad_png(bomb, 100'000);
    std::int64_t id = upload(bomb, "image/png");
    // Refusing to decode is no error for the caller: the upload still gets a row, with the bytes
    // as received.
    EXPECT_EQ(stored(id).data, bomb);
    EXPECT_EQ(preview(id).data, bomb);
    // The number is 20000 x 20000 x 3 bytes, worked out from the header alone.
    EXPECT_NE(log_text().find("image of 20000x20000 pixels needs 1200000000 bytes to decode, over the limit"),
              std::string::npos);
}

// Small files that declare huge pictures: each is stored turned upright with
// its preview, or (over the decoding budget) kept as received and its own
// preview. How long that takes and how much memory it needs is measured by
// bench/images/image_bombs.
TEST_F(ImageStoreTest, SmallFilesDeclaringHugePicturesAreStoredOrKeptAsReceived) {
    struct Case {
        const char* what;
        Bytes file;
        const char* mime;
        bool reencoded;           // stored turned upright, else as received
        std::uint32_t w, h;       // of what is stored
        // For a turned picture the sides are swapped: 13000 x 6000 is stored as 6000 x 13000. If
        // it is over the budget it keeps both its sides and its tag.
        bool own_preview;
        const char* preview_mime;
        // Not read when own_preview is set, hence the zeros in those rows. For 6000 x 13000 the
        // width is 6000 x 1000 / 13000 = 461.5, rounded to 462.
        std::uint32_t pw, ph;
    };
    // The rows lie on both sides of the decoding budget: 16384 x 8192 with 4 channels, 536,870,912
    // bytes, is still decoded, and so is a JPEG of 13000 x 13000, while 14000 x 14000 is not.
    const Case cases[] = {
        {"PNG 16384x8192 RGBA", png_bomb(16384, 8192, 4, 1), "image/png", false, 16384, 8192, false, "image/png", 1000, 500},
        {"PNG 16384x8192 RGBA turned", png_bomb(16384, 8192, 4, 6), "image/png", true, 8192, 16384, false, "image/png", 500, 1000},
        {"JPEG 13000x13000", jpeg_bomb(13000, 13000, 1, 100'000), "image/jpeg", false, 13000, 13000, false, "image/jpeg", 1000, 1000},
        {"JPEG 13000x6000 turned", jpeg_bomb(13000, 6000, 6, 100'000), "image/jpeg", true, 6000, 13000, false, "image/jpeg", 462, 1000},
        {"JPEG 14000x14000, over the budget", jpeg_bomb(14000, 14000, 1, 100'000), "image/jpeg", false, 14000, 14000, true, "", 0, 0},
        {"JPEG 14000x14000 turned, over the budget", jpeg_bomb(14000, 14000, 6, 100'000), "image/jpeg", false, 14000, 14000, true, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.file.size(), images::kPreviewMinBytes);
        std::int64_t id = upload(c.file, c.mime);
        db::StoredImage s = stored(id);
        EXPECT_EQ(s.mime, c.mime);
        // Checks both directions: a turned picture must differ from the upload, and any other must
        // equal it.
        EXPECT_EQ(s.data == c.file, !c.reencoded);
        EXPECT_EQ(declared_size(s.data), std::make_pair(c.w, c.h));
        db::StoredImage p = preview(id);
        if (c.own_preview) {
            EXPECT_EQ(p.data, s.data);
        } else {
            EXPECT_EQ(p.mime, c.preview_mime);
            images::Image pi = decode_ok(p.data);
            EXPECT_EQ(pi.width, c.pw);
            EXPECT_EQ(pi.height, c.ph);
        }
    }
}

TEST_F(ImageStoreTest, ARowWithoutPreviewGetsOneOnTheNextUpload) {
    Bytes file = image_fixture("large_rgb.png");
    std::int64_t id = upload(file, "image/png");
    // Puts the row into the state of an image stored without a preview.
    exec(fmt::format("UPDATE image_blobs SET preview_data = NULL, preview_mime = NULL WHERE id = {}", id));
    EXPECT_EQ(preview(id).data, file);  // without a preview the reader falls back to the image
    // The same id shows that this upload took the de-duplication path, which is where the missing
    // preview is made.
    EXPECT_EQ(upload(file, "image/png"), id);
    EXPECT_EQ(preview(id).mime, "image/jpeg");
    EXPECT_NE(log_text().find(fmt::format("[images] backfilled preview for existing id={} (", id)), std::string::npos);
}

TEST_F(ImageStoreTest, LogLinesNameEachStepAndKeepOddTypesOnOneLine) {
    std::int64_t id = upload(image_fixture("photo_plain.jpg"), "image/jpeg");
    // The repeat is there to produce the DEDUP line.
    upload(image_fixture("photo_plain.jpg"), "image/jpeg");
    upload(to_bytes("x"), "evil\nINJECTED");
    std::string log = log_text();
    EXPECT_NE(log.find("[images] upload_image entered: 0.0MB (image/jpeg)"), std::string::npos);
    EXPECT_NE(log.find("[images] upload id-pending: orig=0.0MB (image/jpeg) -> canonical=0.0MB (image/jpeg) "
                       "preview=0.0MB (image/jpeg) | normalize="),
              std::string::npos);
    // The log names an image by the first 12 of its 64 hash digits.
    std::string h = hash(id).substr(0, 12);
    // 2427 is the size of photo_plain.jpg, so replacing that fixture means changing the number
    // here and below.
    EXPECT_NE(log.find(fmt::format("[images] upload NEW row -> id={} hash={} bytes=2427 mime=image/jpeg", id, h)),
              std::string::npos);
    EXPECT_NE(log.find(fmt::format("[images] upload DEDUP hit -> returning existing id={} hash={} bytes=2427", id, h)),
              std::string::npos);
    // The line break is written as the four characters \x0a, so a claimed type cannot begin a log
    // line of its own.
    EXPECT_NE(log.find("(evil\\x0aINJECTED)"), std::string::npos);
    EXPECT_EQ(log.find("\nINJECTED"), std::string::npos);
}

TEST_F(ImageStoreTest, GetAndDeleteBlobs) {
    Bytes file = image_fixture("alpha_o3_upright.png");
    std::int64_t id = upload(file, "image/png");
    JsonIn blob = app().ok("get_image_blob", fmt::format(R"({{"id":{}}})", id));
    ASSERT_TRUE(blob.is_object());
    EXPECT_EQ(blob.begin().key(), "data");  // field order: data, mime
    EXPECT_EQ(json_to_bytes(blob["data"]), file);
    EXPECT_EQ(blob["mime"], "image/png");
    EXPECT_TRUE(app().ok("get_image_blob", R"({"id":987654})").is_null());
    // Deleting answers null whether or not the row was there, so a caller may repeat it but cannot
    // learn from it whether anything was removed.
    EXPECT_TRUE(app().ok("delete_image_blob", fmt::format(R"({{"id":{}}})", id)).is_null());
    EXPECT_TRUE(app().ok("get_image_blob", fmt::format(R"({{"id":{}}})", id)).is_null());
    EXPECT_TRUE(app().ok("delete_image_blob", R"({"id":987654})").is_null());
    // Ids are never reused.
    EXPECT_GT(upload(file, "image/png"), id);
}

TEST(ImageStoreCommands, NeedAnOpenProject) {
    TestApp app;
    // The commands answer with a capital N, while the scheme handler's body is "no project open";
    // each text is checked as it stands.
    EXPECT_EQ(app.fail("upload_image", R"({"bytes":[1,2],"mime":"image/png"})"), "No project open");
    EXPECT_EQ(app.fail("get_image_blob", R"({"id":1})"), "No project open");
    EXPECT_EQ(app.fail("delete_image_blob", R"({"id":1})"), "No project open");
    EXPECT_EQ(app.fail("list_orphan_images"), "No project open");
    EXPECT_EQ(app.fail("cleanup_orphan_images"), "No project open");
    EXPECT_EQ(app.fail("get_book_cover"), "No project open");
    EXPECT_EQ(app.fail("set_book_cover", R"({"data":[1],"mimeType":"image/png"})"), "No project open");
    EXPECT_EQ(app.fail("clear_book_cover"), "No project open");
    // Bytes that are not bytes are refused before the body runs.
    EXPECT_NE(app.fail("upload_image", R"({"bytes":[1,256],"mime":"image/png"})").find("invalid args `bytes`"),
              std::string::npos);
}

// Lower case matters because the hash is compared as text, with the output of sha256sum and as
// part of the entity tag.
TEST(ImageHash, IsLowercaseHexOfSha256) {
    EXPECT_EQ(images::sha256_hex(to_bytes("abc")).value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace qwl::testing
