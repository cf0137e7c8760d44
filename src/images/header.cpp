// What a picture declares about itself, read from its own header bytes with no
// codec library involved: libpng, for one, sizes its row buffers from the
// declared width as soon as it is asked to set up its transformations, so a
// file of a few kilobytes declaring a width of a billion pixels costs
// gigabytes before any budget check inside the decoder could run. Every
// decoder asks this first.
#include <webp/decode.h>

#include <cstring>

#include "images/codec.h"

namespace qwl::images {
namespace {

std::uint32_t be32_at(ByteView b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t be16_at(ByteView b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t le16_at(ByteView b, std::size_t at) { return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t le32_at(ByteView b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
// Frames of every format but GIF are the canvas's size.
PictureHeader with_frame_size(PictureHeader h) {
    h.frame_width = h.width;
    h.frame_height = h.height;
    return h;
}
bool tag_is(ByteView b, std::size_t at, const char* tag) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, tag, 4) == 0;
}

// IHDR, then the chunks up to the first IDAT: a transparency chunk adds the
// alpha channel the decoder makes of it, an animation control chunk the
// frame count.
std::optional<PictureHeader> png_header(ByteView b) {
    if (b.size() < 33 || !tag_is(b, 12, "IHDR") || be32_at(b, 8) != 13) return std::nullopt;
    PictureHeader h{Format::Png, be32_at(b, 16), be32_at(b, 20), 0, 8, 1, 0, 0};
    const int bit_depth = b[24], color_type = b[25];
    bool alpha_key = false;
    for (std::size_t at = 33; at + 8 <= b.size();) {
        const std::uint64_t length = be32_at(b, at);
        if (tag_is(b, at + 4, "IDAT") || tag_is(b, at + 4, "IEND")) break;
        if (tag_is(b, at + 4, "tRNS")) alpha_key = true;
        if (tag_is(b, at + 4, "acTL") && length >= 8 && at + 12 <= b.size()) h.frames = be32_at(b, at + 8);
        at += 12 + length;
    }
    switch (color_type) {
        case 0: h.channels = alpha_key ? 2 : 1; break;      // grey
        case 2: h.channels = alpha_key ? 4 : 3; break;      // RGB
        case 3: h.channels = alpha_key ? 4 : 3; break;      // palette, expanded
        case 4: h.channels = 2; break;                      // grey and alpha
        case 6: h.channels = 4; break;                      // RGBA
        default: return std::nullopt;                       // the decoder names the fault
    }
    h.depth = bit_depth == 16 && color_type != 3 ? 16 : 8;
    if (h.frames == 0) h.frames = 1;
    return with_frame_size(h);
}

// The first start-of-frame segment: grey stays one channel, everything else
// decodes to three. A file may hold more frames only in the hierarchical
// mode, which the decoder does not read.
std::optional<PictureHeader> jpeg_header(ByteView b) {
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan or end before any frame
        const std::size_t length = be16_at(b, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || at + 10 > b.size()) return std::nullopt;
            PictureHeader h{Format::Jpeg, be16_at(b, at + 7), be16_at(b, at + 5), b[at + 9] == 1 ? 1 : 3, 8, 1, 0, 0};
            return with_frame_size(h);
        }
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// The logical screen, then every block: each frame's own rectangle counts
// (the decoder holds one frame's colour indices whole), and so do the frames.
// Sub-blocks are skipped by their lengths, so the walk costs a step per 255
// bytes at most.
std::optional<PictureHeader> gif_header(ByteView b) {
    if (b.size() < 13) return std::nullopt;
    PictureHeader h{Format::Gif, le16_at(b, 6), le16_at(b, 8), 4, 8, 0, 0, 0};
    std::size_t at = 13;
    if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
    auto skip_sub_blocks = [&](std::size_t& p) {
        while (p < b.size()) {
            const std::size_t n = b[p];
            p += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    while (at < b.size()) {
        const std::uint8_t kind = b[at];
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {       // extension: label, then sub-blocks
            at += 2;
            if (!skip_sub_blocks(at)) break;
        } else if (kind == 0x2C) {  // image descriptor
            if (at + 10 > b.size()) break;
            const std::uint64_t left = le16_at(b, at + 1), top = le16_at(b, at + 3);
            const std::uint64_t w = le16_at(b, at + 5), fh = le16_at(b, at + 7);
            const std::uint8_t packed = b[at + 9];
            if (h.frames == 0) {
                // A screen of zero size (some writers leave it out) is the first frame's.
                if (h.width == 0) h.width = left + w;
                if (h.height == 0) h.height = top + fh;
            }
            if (w * fh > h.frame_width * h.frame_height) {
                h.frame_width = w;
                h.frame_height = fh;
            }
            ++h.frames;
            at += 10;
            if (packed & 0x80) at += 3u << ((packed & 7) + 1);
            at += 1;  // LZW minimum code size
            if (!skip_sub_blocks(at)) break;
        } else {
            break;  // not a block: the decoder names the fault
        }
    }
    return h;
}

// libwebp's own header reader, which allocates nothing; an animation's frames
// are counted from its chunks.
std::optional<PictureHeader> webp_header(ByteView b) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(b.data(), b.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    if (features.width <= 0 || features.height <= 0) return std::nullopt;
    PictureHeader h{Format::WebP, std::uint64_t(features.width), std::uint64_t(features.height),
                    features.has_alpha ? 4 : 3, 8, 1, 0, 0};
    if (features.has_animation) {
        h.frames = 0;
        for (std::size_t at = 12; at + 8 <= b.size();) {
            if (tag_is(b, at, "ANMF")) ++h.frames;
            const std::uint64_t length = le32_at(b, at + 4);
            at += 8 + length + (length & 1);
        }
    }
    return with_frame_size(h);
}

}  // namespace

std::optional<PictureHeader> read_picture_header(ByteView bytes) {
    switch (guess_format(bytes)) {
        case Format::Png: return png_header(bytes);
        case Format::Jpeg: return jpeg_header(bytes);
        case Format::Gif: return gif_header(bytes);
        case Format::WebP: return webp_header(bytes);
        case Format::Unknown: break;
    }
    return std::nullopt;
}

Status check_picture_header(ByteView bytes) {
    auto header = read_picture_header(bytes);
    if (!header) return {};
    QWL_TRY(check_decode_budget(header->width, header->height, header->channels, header->depth));
    // A GIF decoder holds a frame's colour indices, one byte a pixel, beside
    // the canvas; a frame may claim more than the screen it is drawn on.
    if (header->format == Format::Gif) QWL_TRY(check_decode_budget(header->frame_width, header->frame_height, 1, 8));
    return {};
}

}  // namespace qwl::images
