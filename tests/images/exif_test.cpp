// EXIF orientation: found in JPEG, PNG and WebP files written by exiftool,
// read from hand-made TIFF structures (damaged ones included), and applied to
// pixels the way ImageMagick's -auto-orient does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "images/exif.h"
#include "images/image_test_util.h"

namespace qwl::images {
namespace {

using testing::image_fixture;

TEST(ExifOrientation, IsReadFromFilesTaggedByExiftool) {
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(picture_orientation(image_fixture(fmt::format("orient_{}.jpg", n))), n) << n;
    EXPECT_EQ(picture_orientation(image_fixture("photo_o6.jpg")), 6);
    EXPECT_EQ(picture_orientation(image_fixture("photo_plain.jpg")), 1);
    EXPECT_EQ(picture_orientation(image_fixture("alpha_o3.png")), 3);  // eXIf chunk
    EXPECT_EQ(picture_orientation(image_fixture("rgb_o8.png")), 8);
    EXPECT_EQ(picture_orientation(image_fixture("photo_o6.webp")), 6);  // EXIF chunk
    EXPECT_EQ(picture_orientation(image_fixture("large_anim.gif")), 1);  // GIF has none
    EXPECT_EQ(picture_orientation(image_fixture("large_rgb.png")), 1);
}

TEST(ExifOrientation, ReadsTiffStructuresAndRefusesDamagedOnes) {
    struct Case {
        const char* why;
        Bytes tiff;
        bool ok;
        std::optional<int> want;
    } cases[] = {
        {"big-endian, one entry", testing::exif_with_orientation(6), true, 6},
        {"little-endian", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0}, true, 3},
        {"other tag only", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true, std::nullopt},
        {"orientation of the wrong type", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 2, 0, 1, 0, 0, 0, 6, 0, 0, 0}, true, std::nullopt},
        {"no entries", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, true, std::nullopt},
        {"too short", {'I', 'I', 42, 0}, false, std::nullopt},
        {"no byte order", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, false, std::nullopt},
        {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, false, std::nullopt},
        {"directory beyond the end", {'I', 'I', 42, 0, 0xff, 0xff, 0, 0, 0, 0}, false, std::nullopt},
        {"entries cut short", {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0x12, 0x01, 3, 0}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_exif_orientation(c.tiff);
        EXPECT_EQ(r.ok(), c.ok) << c.why;
        if (r.ok() && c.ok) {
            EXPECT_EQ(r.value(), c.want) << c.why;
        }
    }
}

TEST(ExifOrientation, UnreadableOrOutOfRangeValuesCountAsUpright) {
    // Orientation values 0 and 9 do not exist; 1 is upright.
    for (int bad : {0, 9, 1}) {
        Bytes base = testing::forged_png_header(4, 4, 2);
        Bytes tagged = testing::png_insert_after_ihdr(base, testing::png_chunk("eXIf", testing::exif_with_orientation(bad)));
        EXPECT_EQ(picture_orientation(tagged), 1) << bad;
    }
    Bytes tagged = testing::png_insert_after_ihdr(testing::forged_png_header(4, 4, 2),
                                                  testing::png_chunk("eXIf", testing::exif_with_orientation(5)));
    EXPECT_EQ(picture_orientation(tagged), 5);
    // A JPEG whose APP1 segment claims more bytes than the file has.
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
    EXPECT_EQ(picture_orientation(jpeg), 1);
    EXPECT_FALSE(find_exif_block(jpeg).has_value());
}

TEST(ExifOrientation, TurnsPixelsUprightLikeImageMagick) {
    // Each block of the fixture has its own colour; after turning, the colour
    // in the middle of each 16 x 16 block must match ImageMagick's upright
    // picture (JPEG noise stays well under the tolerance on flat blocks).
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        Image raw = testing::decode_ok(image_fixture(fmt::format("orient_{}.jpg", n)));
        Image upright = apply_orientation(raw, picture_orientation(image_fixture(fmt::format("orient_{}.jpg", n))));
        Image expected = testing::decode_ok(image_fixture(fmt::format("orient_{}_upright.png", n)));
        ASSERT_EQ(upright.width, expected.width);
        ASSERT_EQ(upright.height, expected.height);
        for (std::uint32_t y = 8; y < expected.height; y += 16)
            for (std::uint32_t x = 8; x < expected.width; x += 16)
                EXPECT_LE(testing::max_channel_difference(testing::pixel(upright, x, y), testing::pixel(expected, x, y)), 24)
                    << "block at " << x << "," << y;
    }
}

TEST(ExifOrientation, KeepsChannelsAndDepth) {
    Image img;
    img.width = 3;
    img.height = 2;
    img.channels = 2;
    img.depth = 16;
    img.allocate();
    for (std::size_t i = 0; i < img.samples16.size(); ++i) img.samples16[i] = std::uint16_t(i);
    Image r = apply_orientation(img, 6);
    EXPECT_EQ(r.width, 2u);
    EXPECT_EQ(r.height, 3u);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.depth, 16);
    // Turned clockwise: the new top-left pixel is the old bottom-left one.
    EXPECT_EQ(r.samples16[0], img.samples16[(1 * 3 + 0) * 2]);
    EXPECT_EQ(r.samples16[1], img.samples16[(1 * 3 + 0) * 2 + 1]);
}

}  // namespace
}  // namespace qwl::images

namespace qwl::images {
namespace {

// The rows an encoder takes from a turned picture are the rows of the turned
// picture, across the bands they are made in and for every layout, also when
// an encoder starts over from the first row.
TEST(ExifOrientation, UprightRowsAreTheRowsOfTheTurnedPicture) {
    for (int channels : {1, 3, 4}) {
        for (int depth : {8, 16}) {
            Image img;
            img.width = 70;
            img.height = 150;  // more than two bands when turned
            img.channels = channels;
            img.depth = depth;
            img.allocate();
            for (std::size_t i = 0; i < img.sample_count(); ++i) {
                if (depth == 16) img.samples16[i] = std::uint16_t(i * 2654435761u);
                else img.samples8[i] = std::uint8_t(i * 2654435761u >> 7);
            }
            for (int o = 1; o <= 8; ++o) {
                SCOPED_TRACE(fmt::format("{} channels, {} bits, orientation {}", channels, depth, o));
                Image turned = apply_orientation(img, o);
                Rows rows = upright_rows(img, o);
                ASSERT_EQ(rows.width, turned.width);
                ASSERT_EQ(rows.height, turned.height);
                std::vector<std::uint8_t> row(rows.row_bytes());
                for (int pass = 0; pass < 2; ++pass) {
                    for (std::uint32_t y = 0; y < rows.height; ++y) {
                        rows.fill(y, row.data());
                        const std::size_t stride = std::size_t(turned.width) * channels;
                        const void* want = depth == 16 ? static_cast<const void*>(&turned.samples16[stride * y])
                                                       : static_cast<const void*>(&turned.samples8[stride * y]);
                        ASSERT_EQ(std::memcmp(row.data(), want, row.size()), 0) << "row " << y;
                        if (pass == 1 && y == 2) break;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qwl::images
