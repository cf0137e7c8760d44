// Preview scaling: the size arithmetic, and the triangle filter checked
// against ImageMagick's own triangle-filter resize of the same picture.
#include <gtest/gtest.h>

#include "images/image_test_util.h"
#include "images/resize.h"

namespace qwl::images {
namespace {

TEST(PreviewSize, FitsInsideTheBoxKeepingTheAspect) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    } cases[] = {
        {1000, 1000, 1000, 1000}, {1001, 500, 1000, 500}, {4000, 3000, 1000, 750}, {3000, 4000, 750, 1000},
        {1500, 600, 1000, 400},   {1200, 400, 1000, 333}, {5000, 1, 1000, 1},      // 0.2 rounds to 0, kept at 1
        {1001, 1001, 1000, 1000}, {2001, 1000, 1000, 500},                          // 499.75 rounds up
        {3, 7000, 1, 1000},
    };
    for (const auto& c : cases) {
        Size s = fit_inside(c.w, c.h, 1000);
        EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(PreviewResize, MatchesImageMagicksTriangleFilter) {
    Image src = testing::decode_ok(testing::image_fixture("large_rgb.png"));
    Image ours = resize_triangle(src, 1000, 400);
    Image theirs = testing::decode_ok(testing::image_fixture("large_rgb_preview_im.png"));
    // Both are triangle filters widened by the reduction; kernels differ in
    // detail, so the pictures agree closely rather than exactly (the noise
    // patch is the hardest part).
    EXPECT_LT(testing::mean_difference(ours, theirs), 2.0);
}

TEST(BookResize, MatchesImageMagicksLanczosFilter) {
    Image src = testing::decode_ok(testing::image_fixture("large_rgb.png"));
    Image ours = resize_lanczos3(src, 1000, 400);
    Image theirs = testing::decode_ok(testing::image_fixture("large_rgb_lanczos_im.png"));
    EXPECT_LT(testing::mean_difference(ours, theirs), 1.5);
    // The sharper filter is closer to its own reference than the triangle is.
    EXPECT_LT(testing::mean_difference(ours, theirs),
              testing::mean_difference(resize_triangle(src, 1000, 400), theirs));
}

TEST(PreviewResize, FlatColourStaysFlatAtEveryDepth) {
    for (int depth : {8, 16}) {
        Image img;
        img.width = 37;
        img.height = 23;
        img.channels = 3;
        img.depth = depth;
        img.allocate();
        for (std::size_t i = 0; i < img.sample_count(); i += 3) {
            if (depth == 16) {
                img.samples16[i] = 1000;
                img.samples16[i + 1] = 40000;
                img.samples16[i + 2] = 65535;
            } else {
                img.samples8[i] = 10;
                img.samples8[i + 1] = 200;
                img.samples8[i + 2] = 255;
            }
        }
        for (const Image& out :
             {resize_triangle(img, 5, 3), resize_lanczos3(img, 5, 3), resize_lanczos3(img, 80, 50)}) {
            ASSERT_EQ(out.depth, depth);
            for (std::size_t i = 0; i < out.sample_count(); i += 3) {
                if (depth == 16) {
                    EXPECT_EQ(out.samples16[i], 1000);
                    EXPECT_EQ(out.samples16[i + 1], 40000);
                    EXPECT_EQ(out.samples16[i + 2], 65535);
                } else {
                    EXPECT_EQ(out.samples8[i], 10);
                    EXPECT_EQ(out.samples8[i + 1], 200);
                    EXPECT_EQ(out.samples8[i + 2], 255);
                }
            }
        }
    }
}

TEST(PreviewResize, TransparentPixelsLendNoColour) {
    // Left half invisible red, right half opaque blue: a pixel of the seam
    // must be blue with partial alpha, never purple.
    Image img;
    img.width = 40;
    img.height = 4;
    img.channels = 4;
    img.depth = 8;
    img.allocate();
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            std::uint8_t* p = &img.samples8[(y * 40 + x) * 4];
            if (x < 20) p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
            else p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    Image out = resize_triangle(img, 4, 1);
    for (std::uint32_t x = 0; x < 4; ++x) {
        auto px = testing::pixel(out, x, 0);
        if (px[3] > 0) {
            EXPECT_EQ(px[0], 0) << x;
            EXPECT_EQ(px[2], 255) << x;
        }
    }
    EXPECT_EQ(testing::pixel(out, 0, 0)[3], 0);
    EXPECT_EQ(testing::pixel(out, 3, 0)[3], 255);
}

// Block averaging before the filter: whole blocks, partial edge blocks,
// alpha-weighted colour, and a PNG shrunk row by row as it is decoded giving
// the very pixels of shrinking the decoded picture.
TEST(PreviewShrink, AveragesBlocksWeightingColourByAlpha) {
    Image img;
    img.width = 5;
    img.height = 3;
    img.channels = 4;
    img.depth = 8;
    img.allocate();
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            std::uint8_t* px = &img.samples8[(std::size_t(y) * 5 + x) * 4];
            const bool blue = (x + y) % 2 == 0;
            // Blue opaque pixels beside fully transparent red ones.
            px[0] = blue ? 0 : 255;
            px[1] = 0;
            px[2] = blue ? 255 : 0;
            px[3] = blue ? 255 : 0;
        }
    Image out = shrink_box(img, 2);
    ASSERT_EQ(out.width, 3u);
    ASSERT_EQ(out.height, 2u);
    // Top-left block: two opaque blue, two transparent red -> blue at half alpha.
    EXPECT_EQ((std::vector<int>{out.samples8[0], out.samples8[1], out.samples8[2], out.samples8[3]}),
              (std::vector<int>{0, 0, 255, 128}));
    // Bottom-right corner block holds one pixel (x 4, y 2): opaque blue.
    const std::uint8_t* corner = &out.samples8[(1 * 3 + 2) * 4];
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(shrink_factor(1000, 400, 100, 40), 5u);
    EXPECT_EQ(shrink_factor(150, 150, 100, 100), 1u);
}

TEST(PreviewShrink, PngShrunkWhileDecodingEqualsShrinkingTheDecodedPicture) {
    Image img;
    img.width = 2400;
    img.height = 1300;
    img.channels = 3;
    img.depth = 8;
    img.allocate();
    for (std::size_t i = 0; i < img.samples8.size(); ++i) img.samples8[i] = std::uint8_t((i * 7919) >> 3);
    auto png = encode_png(img);
    ASSERT_TRUE(png.ok()) << png.error();
    auto whole = decode_png(png.value());
    auto streamed = decode_png(png.value(), 400);
    ASSERT_TRUE(whole.ok() && streamed.ok());
    const Size fit = fit_inside(2400, 1300, 400);
    Image expected = shrink_box(whole.value(), shrink_factor(2400, 1300, fit.width, fit.height));
    ASSERT_GT(expected.width, 0u);
    EXPECT_LT(expected.width, 2400u);
    EXPECT_EQ(streamed.value().width, expected.width);
    EXPECT_EQ(streamed.value().height, expected.height);
    EXPECT_TRUE(streamed.value().samples8 == expected.samples8);
}

}  // namespace
}  // namespace qwl::images
