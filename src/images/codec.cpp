// Format recognition, the decoding budget and the encoding rule shared by the
// canonical form and the preview.
#include "images/codec.h"

#include <cstring>

#include <fmt/format.h>

namespace qwl::images {

void Image::allocate() {
    samples8 = {};
    samples16 = {};
    if (depth == 16) samples16.resize(sample_count());
    else samples8.resize(sample_count());
}

void Image::allocate_zeroed() {
    samples8 = {};
    samples16 = {};
    if (depth == 16) samples16.assign(sample_count(), 0);
    else samples8.assign(sample_count(), 0);
}

Format guess_format(ByteView b) {
    auto starts = [&](std::size_t at, const char* magic) {
        std::size_t n = std::strlen(magic);
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts(0, "\x89PNG\r\n\x1a\n")) return Format::Png;
    if (starts(0, "\xff\xd8\xff")) return Format::Jpeg;
    if (starts(0, "GIF87a") || starts(0, "GIF89a")) return Format::Gif;
    if (starts(0, "RIFF") && starts(8, "WEBP")) return Format::WebP;
    return Format::Unknown;
}

Status check_decode_budget(std::uint64_t width, std::uint64_t height, int channels, int depth) {
    // Sides are at most 32 bits wide in every format we read, so the product
    // of both sides and at most eight bytes a pixel cannot overflow 64 bits.
    std::uint64_t need = width * height * std::uint64_t(channels) * std::uint64_t(depth / 8);
    if (need > kDecodeByteLimit)
        return err(fmt::format("image of {}x{} pixels needs {} bytes to decode, over the limit of {} bytes", width,
                               height, need, kDecodeByteLimit));
    return {};
}

Result<Image> decode_image(ByteView bytes) {
    switch (guess_format(bytes)) {
        case Format::Png: return decode_png(bytes);
        case Format::Jpeg: return decode_jpeg(bytes);
        case Format::Gif: return decode_gif(bytes);
        case Format::WebP: return decode_webp(bytes);
        case Format::Unknown: break;
    }
    return err("the image format could not be determined");
}

Image to_rgb8(const Image& in) {
    Image out;
    out.width = in.width;
    out.height = in.height;
    out.channels = 3;
    out.depth = 8;
    out.allocate();
    const std::size_t pixels = std::size_t(in.width) * in.height;
    const int ch = in.channels;
    const bool grey = ch <= 2;
    auto sample = [&](std::size_t i) -> std::uint8_t {
        if (in.depth == 16) return std::uint8_t((std::uint32_t(in.samples16[i]) * 255 + 32767) / 65535);
        return in.samples8[i];
    };
    for (std::size_t p = 0; p < pixels; ++p) {
        std::size_t src = p * ch;
        std::uint8_t* dst = &out.samples8[p * 3];
        if (grey) {
            dst[0] = dst[1] = dst[2] = sample(src);
        } else {
            dst[0] = sample(src);
            dst[1] = sample(src + 1);
            dst[2] = sample(src + 2);
        }
    }
    return out;
}

namespace {

Result<Encoded> jpeg_path(const Image& image, int quality) {
    Bytes out;
    if (image.channels == 3 && image.depth == 8) out = QWL_TRY(encode_jpeg(image, quality));
    else out = QWL_TRY(encode_jpeg(to_rgb8(image), quality));
    return Encoded{std::move(out), "image/jpeg"};
}

}  // namespace

std::optional<Encoded> try_encode_image(const Image& image, int quality) {
    if (image.has_alpha()) {
        auto png = encode_png(image);
        if (png.ok()) return Encoded{std::move(png).take(), "image/png"};
    }
    auto jpeg = jpeg_path(image, quality);
    if (jpeg.ok()) return std::move(jpeg).take();
    return std::nullopt;
}

Encoded encode_image(const Image& image, int quality, Encoded fallback) {
    if (auto out = try_encode_image(image, quality)) return std::move(*out);
    return fallback;
}

}  // namespace qwl::images
