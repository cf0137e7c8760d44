// Format recognition, the decoding budget and the encoding rule shared by the
// canonical form and the preview.
#include "images/codec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

namespace qwl::images {

// Moves pictures between encoded bytes and pixels in memory. Decoding picks a codec from the
// leading bytes. Encoding works on Rows, so an Image is first wrapped by rows_of, which reads its
// samples in place. The channel count then decides whether PNG is tried before JPEG, and layouts
// other than 8-bit RGB are narrowed row by row on the way to JPEG. When no encoder succeeds, the
// caller gets nothing or the fallback it passed in.
void prefer_huge_pages(void* data, std::size_t bytes) {
    // Only buffers that span many huge pages gain; a small one would just
    // take a whole huge page for itself.
    constexpr std::size_t kFrom = 16u << 20;
    if (bytes < kFrom) return;
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned address, so the start is rounded up: with 4096-byte pages,
    // 0x1010 becomes 0x2000.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    // Advice only: where the kernel has no huge pages the buffer is as before.
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void Image::allocate() {
    // Both vectors are emptied, so after a change of depth only the matching one holds samples.
    samples8 = {};
    samples16 = {};
    if (depth == 16) samples16.resize(sample_count());
    else samples8.resize(sample_count());
}

void Image::allocate_zeroed() {
    samples8 = {};
    samples16 = {};
    // assign passes a value to the allocator's construct, so zeros are written; resize would leave
    // the samples uninitialised.
    if (depth == 16) samples16.assign(sample_count(), 0);
    else samples8.assign(sample_count(), 0);
}

Format guess_format(ByteView b) {
    auto starts = [&](std::size_t at, const char* magic) {
        // strlen gives the full length because no signature below contains a zero byte.
        std::size_t n = std::strlen(magic);
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (starts(0, "\x89PNG\r\n\x1a\n")) return Format::Png;
    if (starts(0, "\xff\xd8\xff")) return Format::Jpeg;
    if (starts(0, "GIF87a") || starts(0, "GIF89a")) return Format::Gif;
    // Bytes 4 to 7 hold the RIFF size and are skipped; other file types also start with RIFF, so
    // both tags must match.
    if (starts(0, "RIFF") && starts(8, "WEBP")) return Format::WebP;
    return Format::Unknown;
}

Status check_decode_budget(std::uint64_t width, std::uint64_t height, int channels, int depth) {
    // Sides are at most 32 bits wide in every format we read, so the product
    // of both sides and at most eight bytes a pixel cannot overflow 64 bits.
    std::uint64_t need = width * height * std::uint64_t(channels) * std::uint64_t(depth / 8);
    // A need equal to the limit passes. For example, 10000 x 10000 RGBA takes 400,000,000 bytes at
    // depth 8 and fits, but 800,000,000 at depth 16 and is refused.
    if (need > kDecodeByteLimit)
        return err(fmt::format("image of {}x{} pixels needs {} bytes to decode, over the limit of {} bytes", width,
                               height, need, kDecodeByteLimit));
    return {};
}

Result<Image> decode_image(ByteView bytes, std::uint32_t box) {
    switch (guess_format(bytes)) {
        case Format::Png: return decode_png(bytes, box);
        case Format::Jpeg: return decode_jpeg(bytes, box);
        // GIF and WebP take no box, so a caller that passed one must still expect a full-size
        // picture.
        case Format::Gif: return decode_gif(bytes);
        case Format::WebP: return decode_webp(bytes);
        case Format::Unknown: break;
    }
    return err("the image format could not be determined");
}

Rows rows_of(const Image& image) {
    Rows rows{image.width, image.height, image.channels, image.depth, {}};
    // The callbacks keep this pointer and look up the sample vectors on each call. They hold no
    // state of their own, so rows can be asked for in any order.
    const Image* img = &image;
    const std::size_t bytes = rows.row_bytes();
    rows.fill = [img, bytes](std::uint32_t y, void* out) {
        // Counted in samples, since the typed pointers below scale it: 100 RGB pixels at depth 16
        // give a stride of 300 but 600 bytes to copy.
        const std::size_t stride = std::size_t(img->width) * img->channels;
        const void* src = img->depth == 16 ? static_cast<const void*>(img->samples16.data() + stride * y)
                                           : static_cast<const void*>(img->samples8.data() + stride * y);
        std::memcpy(out, src, bytes);
    };
    rows.fill_block = [img, bytes](std::uint32_t from, std::uint32_t to, void* out) {
        const std::size_t stride = std::size_t(img->width) * img->channels;
        const void* src = img->depth == 16 ? static_cast<const void*>(img->samples16.data() + stride * from)
                                           : static_cast<const void*>(img->samples8.data() + stride * from);
        std::memcpy(out, src, bytes * (to - from));
    };
    return rows;
}

Result<Bytes> encode_png(const Image& image) { return encode_png(rows_of(image)); }
Result<Bytes> encode_jpeg(const Image& rgb8, int quality) { return encode_jpeg(rows_of(rgb8), quality); }

namespace {

// One row of any of our layouts as 8-bit RGB: alpha dropped, 16-bit samples
// scaled down, grey repeated into the three channels.
void row_to_rgb8(const void* row, std::uint32_t width, int ch, int depth, std::uint8_t* dst) {
    const auto* s8 = static_cast<const std::uint8_t*>(row);
    const auto* s16 = static_cast<const std::uint16_t*>(row);
    auto sample = [&](std::size_t i) -> std::uint8_t {
        // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
        // The largest product still fits 32 bits.
        if (depth == 16) return std::uint8_t((std::uint32_t(s16[i]) * 255 + 32767) / 65535);
        return s8[i];
    };
    const bool grey = ch <= 2;
    for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
        // Stepping by ch passes over the alpha sample, which is never read.
        std::size_t src = std::size_t(x) * ch;
        if (grey) {
            dst[0] = dst[1] = dst[2] = sample(src);
        } else {
            dst[0] = sample(src);
            dst[1] = sample(src + 1);
            dst[2] = sample(src + 2);
        }
    }
}

}  // namespace

Image to_rgb8(const Image& in) {
    Image out;
    out.width = in.width;
    out.height = in.height;
    out.channels = 3;
    out.depth = 8;
    out.allocate();
    const std::size_t stride = std::size_t(in.width) * in.channels;
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const void* row = in.depth == 16 ? static_cast<const void*>(in.samples16.data() + stride * y)
                                         : static_cast<const void*>(in.samples8.data() + stride * y);
        row_to_rgb8(row, in.width, in.channels, in.depth, out.samples8.data() + std::size_t(in.width) * 3 * y);
    }
    return out;
}

namespace {

Result<Encoded> jpeg_path(const Rows& rows, int quality) {
    Bytes out;
    // These rows already have the layout JPEG needs and go through unchanged, with fill_block
    // still available to the encoder.
    if (rows.channels == 3 && rows.depth == 8) {
        out = QWL_TRY(encode_jpeg(rows, quality));
    } else {
        // Converted a row at a time, so no second copy of the picture exists.
        auto source = std::make_shared<std::vector<std::uint8_t>>(rows.row_bytes());
        // fill_block stays empty because the one source buffer is overwritten for each row, so
        // rows cannot be made in parallel.
        Rows rgb{rows.width, rows.height, 3, 8, {}};
        rgb.fill = [&rows, source](std::uint32_t y, void* dst) {
            rows.fill(y, source->data());
            row_to_rgb8(source->data(), rows.width, rows.channels, rows.depth, static_cast<std::uint8_t*>(dst));
        };
        out = QWL_TRY(encode_jpeg(rgb, quality));
    }
    return Encoded{std::move(out), "image/jpeg"};
}

}  // namespace

std::optional<Encoded> try_encode_image(const Rows& rows, int quality) {
    // Decided by layout alone: a fully opaque RGBA picture also becomes PNG.
    if (rows.has_alpha()) {
        auto png = encode_png(rows);
        if (png.ok()) return Encoded{std::move(png).take(), "image/png"};
    }
    // Also reached when PNG failed, in which case the rows are asked for again from the top and
    // the alpha is lost.
    auto jpeg = jpeg_path(rows, quality);
    if (jpeg.ok()) return std::move(jpeg).take();
    return std::nullopt;
}

std::optional<Encoded> try_encode_image(const Image& image, int quality) {
    return try_encode_image(rows_of(image), quality);
}

Encoded encode_image(const Rows& rows, int quality, Encoded fallback) {
    if (auto out = try_encode_image(rows, quality)) return std::move(*out);
    return fallback;
}

Encoded encode_image(const Image& image, int quality, Encoded fallback) {
    return encode_image(rows_of(image), quality, std::move(fallback));
}

}  // namespace qwl::images
