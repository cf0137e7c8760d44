// The codecs: recognising formats by content, decoding the committed files,
// refusing oversized pictures from their headers alone, surviving garbage,
// and the encoding rule's choice of PNG or JPEG.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>

#include "images/codec.h"
#include "images/image_bombs.h"
#include "images/image_test_util.h"

namespace qwl::images {
namespace {

using testing::forged_png_header;
using testing::image_fixture;
using testing::to_bytes;

TEST(ImageFormat, IsRecognisedByContentOnly) {
    struct Case {
        std::string bytes;
        Format want;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", Format::Png},
        {"\xff\xd8\xff\xe0", Format::Jpeg},
        {"GIF87a..", Format::Gif},
        {"GIF89a..", Format::Gif},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), Format::WebP},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), Format::Unknown},  // another RIFF file
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", Format::Unknown},
        {std::string("BM6\0\0\0", 6), Format::Unknown},        // BMP is not one of ours
        {std::string("II*\0\x08\0\0\0", 8), Format::Unknown},  // nor TIFF
        {"\x89PNG", Format::Unknown},                   // cut short
        {"", Format::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(guess_format(to_bytes(c.bytes)), c.want) << c.bytes;
}

TEST(ImageDecode, ReadsEachFormatOfTheFixtures) {
    struct Case {
        const char* file;
        std::uint32_t w, h;
        int channels;
    } cases[] = {
        {"photo_plain.jpg", 300, 200, 3},
        {"orient_6.jpg", 48, 32, 3},      // decoding does not apply the orientation
        {"alpha_o3.png", 48, 32, 4},
        {"rgb_o8.png", 48, 32, 3},
        {"photo_o6.webp", 48, 32, 3},
        {"large_anim.gif", 1200, 400, 4},  // first frame, on the logical screen
        {"large_rgba.png", 1500, 600, 4},
    };
    for (const auto& c : cases) {
        auto img = decode_image(image_fixture(c.file));
        ASSERT_TRUE(img.ok()) << c.file << ": " << img.error();
        EXPECT_EQ(img->width, c.w) << c.file;
        EXPECT_EQ(img->height, c.h) << c.file;
        EXPECT_EQ(img->channels, c.channels) << c.file;
        EXPECT_EQ(img->depth, 8) << c.file;
    }
    // The top-left block of the JPEG is red, the GIF's first frame starts blue.
    auto jpeg = testing::decode_ok(image_fixture("photo_plain.jpg"));
    EXPECT_LE(testing::max_channel_difference(testing::pixel(jpeg, 10, 10), {0xd0, 0x20, 0x20, 255}), 12);
    auto gif = testing::decode_ok(image_fixture("large_anim.gif"));
    EXPECT_LE(testing::max_channel_difference(testing::pixel(gif, 1100, 350), {0x20, 0x40, 0x80, 255}), 12);
}

TEST(ImageDecode, RefusesPicturesOverTheBudgetFromTheHeaderAlone) {
    // Each header claims far more pixels than the budget allows while the
    // file holds almost nothing: a decoder that tried to allocate or read the
    // pixels would fail differently (or not at all quickly).
    Bytes png = forged_png_header(20000, 20000, 2);
    auto r = decode_png(png);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "image of 20000x20000 pixels needs 1200000000 bytes to decode, over the limit of "
                         "536870912 bytes");

    // JPEG: a start-of-frame marker claiming 60000 x 60000 pixels.
    Bytes jpeg{0xFF, 0xD8,
               0xFF, 0xDB, 0x00, 0x43, 0x00};  // one quantisation table of ones
    jpeg.insert(jpeg.end(), 64, 1);
    Bytes sof{0xFF, 0xC0, 0x00, 0x11, 0x08, 0xEA, 0x60, 0xEA, 0x60, 0x03,
              0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    jpeg.insert(jpeg.end(), sof.begin(), sof.end());
    Bytes huff{0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    jpeg.insert(jpeg.end(), huff.begin(), huff.end());
    Bytes huff_ac{0xFF, 0xC4, 0x00, 0x14, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    jpeg.insert(jpeg.end(), huff_ac.begin(), huff_ac.end());
    Bytes sos{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), sos.begin(), sos.end());
    auto rj = decode_jpeg(jpeg);
    ASSERT_FALSE(rj.ok());
    EXPECT_EQ(rj.error(), "image of 60000x60000 pixels needs 10800000000 bytes to decode, over the limit of "
                          "536870912 bytes");

    // GIF: a logical screen of 65535 x 65535 with one tiny frame.
    Bytes gif = to_bytes(std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13));
    gif.insert(gif.end(), {0, 0, 0, 255, 255, 255});            // two-colour table
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});    // 1x1 frame
    gif.insert(gif.end(), {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    auto rg = decode_gif(gif);
    ASSERT_FALSE(rg.ok());
    EXPECT_EQ(rg.error(), "image of 65535x65535 pixels needs 17179344900 bytes to decode, over the limit of "
                          "536870912 bytes");

    // Just inside the budget is fine as far as the budget goes.
    EXPECT_TRUE(check_decode_budget(16384, 8192, 4, 8).ok());
    EXPECT_FALSE(check_decode_budget(16384, 8193, 4, 8).ok());
}

// What each format's header declares, read without a codec library: the
// canvas, the layout the decoder makes of it and the frames.
TEST(PictureHeader, DeclaredSizeLayoutAndFramesOfEachFormat) {
    struct Case {
        const char* name;
        Bytes file;
        Format format;
        std::uint64_t width, height;
        int channels, depth;
        std::uint64_t frames;
    } cases[] = {
        {"PNG grey", testing::png_declaring(7, 5, 0), Format::Png, 7, 5, 1, 8, 1},
        {"PNG grey with a key", testing::png_declaring(7, 5, 0, true), Format::Png, 7, 5, 2, 8, 1},
        {"PNG RGB", testing::png_declaring(7, 5, 2), Format::Png, 7, 5, 3, 8, 1},
        {"PNG palette with a key", testing::png_declaring(7, 5, 3, true), Format::Png, 7, 5, 4, 8, 1},
        {"PNG RGBA, animated", testing::png_declaring(1'000'000'000, 1, 6, false, 40), Format::Png, 1'000'000'000, 1,
         4, 8, 40},
        {"PNG of 16-bit samples",
         [] {
             Image img;
             img.width = 4;
             img.height = 3;
             img.channels = 3;
             img.depth = 16;
             img.allocate_zeroed();
             return encode_png(img).take();
         }(),
         Format::Png, 4, 3, 3, 16, 1},
        {"JPEG", testing::jpeg_bomb(65535, 65535, 1, 0), Format::Jpeg, 65535, 65535, 3, 8, 1},
        {"GIF of three frames", testing::gif_declaring(300, 200, 2, 2, 3), Format::Gif, 300, 200, 4, 8, 3},
        {"GIF without a screen size", testing::gif_declaring(0, 0, 40, 30), Format::Gif, 40, 30, 4, 8, 1},
        {"WebP lossless with alpha", testing::webp_lossless_declaring(16384, 16384, true), Format::WebP, 16384, 16384,
         4, 8, 1},
        {"WebP lossy", testing::webp_lossy_declaring(16383, 9), Format::WebP, 16383, 9, 3, 8, 1},
        {"WebP animation", testing::webp_animation_declaring(100, 80, 3), Format::WebP, 100, 80, 4, 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = read_picture_header(c.file);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->format, c.format);
        if (c.width > 0) {
            EXPECT_EQ(h->width, c.width);
            EXPECT_EQ(h->height, c.height);
        }
        EXPECT_EQ(h->channels, c.channels);
        EXPECT_EQ(h->depth, c.depth);
        EXPECT_EQ(h->frames, c.frames);
    }
    // Every committed fixture agrees with what its decoder makes of it.
    for (const char* f : {"photo_plain.jpg", "alpha_o3.png", "photo_o6.webp", "large_anim.gif", "large_rgba.png"}) {
        SCOPED_TRACE(f);
        Bytes b = image_fixture(f);
        auto h = read_picture_header(b);
        auto img = decode_image(b);
        ASSERT_TRUE(h && img.ok());
        EXPECT_EQ(h->width, img->width);
        EXPECT_EQ(h->height, img->height);
        EXPECT_EQ(h->channels, img->channels);
        EXPECT_EQ(h->depth, img->depth);
    }
    EXPECT_FALSE(read_picture_header(to_bytes("not a picture")).has_value());
    EXPECT_FALSE(read_picture_header(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}).has_value());
    EXPECT_TRUE(check_picture_header(to_bytes("not a picture")).ok()) << "left to the decoder";
}

// The address space of a child process held to what it has now plus
// `extra`: a decoder there that set up for a declared picture before
// refusing it fails on that allocation, with another message.
bool cap_address_space(std::size_t extra) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
    std::fclose(f);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = kb * 1024 + extra;
    return kb > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs `check` in a child whose address space is capped; true when it
// answered true there.
template <class Fn>
bool in_capped_child(Fn&& check) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!cap_address_space(std::size_t(256) << 20)) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Files that are little more than a header declaring a picture far beyond
// the budget, in every format, at the largest size the format can declare:
// each is refused from its header with the budget's text, inside an address
// space of a quarter gigabyte more than the process had (libpng used to
// size its row buffers from the declared width first: gigabytes for a file
// of a hundred bytes).
TEST(ImageDecode, DeclaredBombsOfEveryFormatAreRefusedBeforeAnyDecoderSetsUp) {
    const std::string over = ", over the limit of 536870912 bytes";
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    } cases[] = {
        {"PNG 10^9 x 1 RGBA", testing::png_declaring(1'000'000'000, 1, 6),
         "image of 1000000000x1 pixels needs 4000000000 bytes to decode" + over},
        {"PNG 10^9 x 1 grey", testing::png_declaring(1'000'000'000, 1, 0),
         "image of 1000000000x1 pixels needs 1000000000 bytes to decode" + over},
        {"PNG 65535^2 palette", testing::png_declaring(65535, 65535, 3),
         "image of 65535x65535 pixels needs 12884508675 bytes to decode" + over},
        {"PNG 2^31-1 x 2^31-1", testing::png_declaring(0x7fffffff, 0x7fffffff, 6),
         "image of 2147483647x2147483647 pixels needs 18446744056529682436 bytes to decode" + over},
        {"JPEG 65535^2", testing::jpeg_bomb(65535, 65535, 1, 0),
         "image of 65535x65535 pixels needs 12884508675 bytes to decode" + over},
        {"GIF screen 65535^2", testing::gif_declaring(65535, 65535, 1, 1),
         "image of 65535x65535 pixels needs 17179344900 bytes to decode" + over},
        {"GIF frame 65535^2 on a small screen", testing::gif_declaring(10, 10, 65535, 65535),
         "image of 65535x65535 pixels needs 4294836225 bytes to decode" + over},
        {"GIF of 20000 frames, the last one huge",
         [] {
             Bytes g = testing::gif_declaring(10, 10, 1, 1, 20000);
             Bytes last = testing::gif_declaring(10, 10, 60000, 60000);
             g.pop_back();  // the trailer
             g.insert(g.end(), last.begin() + 19, last.end());
             return g;
         }(),
         "image of 60000x60000 pixels needs 3600000000 bytes to decode" + over},
        {"WebP lossless 16384^2 with alpha", testing::webp_lossless_declaring(16384, 16384, true),
         "image of 16384x16384 pixels needs 1073741824 bytes to decode" + over},
        {"WebP lossy 16383^2", testing::webp_lossy_declaring(16383, 16383),
         "image of 16383x16383 pixels needs 805208067 bytes to decode" + over},
        {"WebP animation on a canvas of 65536 x 65535", testing::webp_animation_declaring(65536, 65535, 2),
         "image of 65536x65535 pixels needs 17179607040 bytes to decode" + over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 600'000u);
        auto r = decode_image(c.file);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(check_picture_header(c.file).error(), c.error);
        EXPECT_TRUE(in_capped_child([&] {
            auto whole = decode_image(c.file);
            auto preview = decode_image(c.file, 1000);
            return !whole.ok() && whole.error() == c.error && !preview.ok() && preview.error() == c.error;
        }));
    }
}

// Wanted only for a preview, a JPEG decodes at the smallest eighth of its
// size that still covers the preview box; the budget is judged on the full
// size all the same.
TEST(ImageDecode, AJpegWantedForAPreviewDecodesAtTheSmallestScaleThatCoversIt) {
    struct Case {
        std::uint32_t w, h, box;
        std::uint32_t dw, dh;
    } cases[] = {
        {300, 200, 1000, 300, 200},    // fits already: whole
        {300, 200, 0, 300, 200},       // no box: whole
        {4000, 3000, 1000, 1000, 750}, // 2/8
        {4000, 3000, 1001, 1500, 1125},// 3/8: 2/8 falls a pixel short
        {8000, 100, 1000, 1000, 13},   // 1/8; the short side keeps at least what the fit needs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} into {}", c.w, c.h, c.box));
        Image img;
        img.width = c.w;
        img.height = c.h;
        img.channels = 3;
        img.allocate_zeroed();
        auto out = decode_image(encode_jpeg(img, 80).value(), c.box);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->width, c.dw);
        EXPECT_EQ(out->height, c.dh);
    }
    auto bomb = decode_image(testing::jpeg_bomb(14000, 14000, 1, 1000), 1000);
    ASSERT_FALSE(bomb.ok());
    EXPECT_NE(bomb.error().find("over the limit"), std::string::npos) << bomb.error();
    auto fits = decode_image(testing::jpeg_bomb(13000, 13000, 1, 1000), 1000);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->width, 1625u);
}

TEST(ImageDecode, NeverFailsHardOnGarbage) {
    std::vector<Bytes> inputs;
    inputs.push_back({});
    inputs.push_back(to_bytes("just some text, not a picture at all"));
    // Valid signatures followed by nonsense or nothing.
    for (std::string sig : {std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8\xff"), std::string("GIF89a"),
                            std::string("RIFF\x20\0\0\0WEBPVP8 ", 16)}) {
        inputs.push_back(to_bytes(sig));
        std::string junk = sig;
        for (int i = 0; i < 300; ++i) junk += char((i * 37 + 11) & 0xff);
        inputs.push_back(to_bytes(junk));
    }
    // Every real fixture cut at a few lengths.
    for (const char* f : {"photo_plain.jpg", "alpha_o3.png", "photo_o6.webp", "large_anim.gif"}) {
        Bytes b = image_fixture(f);
        for (std::size_t cut : {std::size_t(20), b.size() / 3, b.size() - 2}) inputs.push_back(Bytes(b.begin(), b.begin() + cut));
    }
    for (const auto& in : inputs) {
        auto r = decode_image(in);
        if (!r.ok()) EXPECT_FALSE(r.error().empty());
        else EXPECT_EQ(r->sample_count(), r->depth == 16 ? r->samples16.size() : r->samples8.size());
    }
}

TEST(ImageEncode, PngKeepsLayoutAndDepthAndRoundTrips) {
    for (int channels : {1, 2, 3, 4})
        for (int depth : {8, 16}) {
            Image img;
            img.width = 7;
            img.height = 5;
            img.channels = channels;
            img.depth = depth;
            img.allocate();
            for (std::size_t i = 0; i < img.sample_count(); ++i) {
                if (depth == 16) img.samples16[i] = std::uint16_t(i * 977 + 3);
                else img.samples8[i] = std::uint8_t(i * 7 + 1);
            }
            auto png = encode_png(img);
            ASSERT_TRUE(png.ok()) << png.error();
            auto back = decode_png(png.value());
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back->channels, channels);
            EXPECT_EQ(back->depth, depth);
            EXPECT_EQ(back->samples8, img.samples8);
            EXPECT_EQ(back->samples16, img.samples16);
        }
}

// A picture of many compression strips (more than one batch of threads'
// worth), with a row length that is no multiple of the sample size, comes
// back sample for sample: the strips' streams and checksums join up.
TEST(ImageEncode, PngOfManyStripsRoundTrips) {
    Image img;
    img.width = 3001;
    img.height = 1600;
    img.channels = 4;
    img.depth = 16;
    img.allocate();
    std::uint32_t x = 12345;
    for (auto& v : img.samples16) {
        x = x * 1103515245u + 12345u;
        v = std::uint16_t(x >> 9);
    }
    auto png = encode_png(img);
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = decode_png(png.value());
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back->width, img.width);
    ASSERT_EQ(back->height, img.height);
    EXPECT_TRUE(back->samples16 == img.samples16);
}

TEST(ImageEncode, RuleChoosesPngForAlphaAndJpegOtherwise) {
    struct Case {
        int channels, depth;
        const char* mime;
    } cases[] = {{1, 8, "image/jpeg"}, {1, 16, "image/jpeg"}, {3, 8, "image/jpeg"}, {3, 16, "image/jpeg"},
                 {2, 8, "image/png"},  {2, 16, "image/png"},  {4, 8, "image/png"},  {4, 16, "image/png"}};
    for (const auto& c : cases) {
        Image img;
        img.width = 16;
        img.height = 16;
        img.channels = c.channels;
        img.depth = c.depth;
        img.allocate_zeroed();
        Encoded out = encode_image(img, 90, Encoded{to_bytes("fallback"), "x/y"});
        EXPECT_EQ(out.mime, c.mime) << c.channels << "/" << c.depth;
        auto back = decode_image(out.bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->width, 16u);
        if (std::string(c.mime) == "image/jpeg") {
            EXPECT_EQ(back->channels, 3);  // grey is expanded to RGB
        }
    }
}

TEST(ImageEncode, FallsBackWhenJpegCannotHoldTheSize) {
    // JPEG sides stop short of 65,536 pixels; without alpha there is no PNG try.
    Image wide;
    wide.width = 65536;
    wide.height = 1;
    wide.channels = 3;
    wide.depth = 8;
    wide.allocate_zeroed();
    EXPECT_FALSE(encode_jpeg(wide, 75).ok());
    Encoded out = encode_image(wide, 75, Encoded{to_bytes("original"), "image/x-original"});
    EXPECT_EQ(out.bytes, to_bytes("original"));
    EXPECT_EQ(out.mime, "image/x-original");
}

TEST(ImageEncode, SixteenBitSamplesScaleToEightBitsWithRounding) {
    Image img;
    img.width = 3;
    img.height = 1;
    img.channels = 1;
    img.depth = 16;
    img.allocate();
    img.samples16 = {0, 32896, 65535};  // 0, 128 x 257, full
    Image rgb = to_rgb8(img);
    EXPECT_EQ(rgb.samples8, (SampleVector<std::uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
}

}  // namespace
}  // namespace qwl::images
