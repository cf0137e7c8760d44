// Small files that declare huge pictures, for the image store's tests and its
// benchmark: a complete PNG of zero pixels (a few hundred kilobytes for half
// a gigabyte of pixels), a JPEG whose frame header claims far more than its
// scan holds (either may carry an EXIF orientation), and files of every
// format that are little more than a header declaring more pixels than any
// decoder may take.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "images/codec.h"

namespace qwl::testing {

inline void bomb_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

inline Bytes bomb_png_chunk(const char* type, const Bytes& payload) {
    Bytes body(type, type + 4);
    body.insert(body.end(), payload.begin(), payload.end());
    std::uint32_t crc = 0xffffffffu;
    for (auto b : body) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    Bytes c;
    bomb_be32(c, std::uint32_t(payload.size()));
    c.insert(c.end(), body.begin(), body.end());
    bomb_be32(c, crc ^ 0xffffffffu);
    return c;
}

// A TIFF structure whose first directory holds only an orientation.
inline Bytes bomb_exif(int orientation) {
    return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                 0, std::uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0, 0};
}

// A valid PNG of `w` x `h` zero pixels with `channels` 8-bit samples each,
// encoded a row at a time (the pixels never exist whole); with an eXIf chunk
// when `orientation` is not 1.
inline Bytes png_bomb(std::uint32_t w, std::uint32_t h, int channels, int orientation) {
    images::Rows rows{w, h, channels, 8, {}};
    const std::size_t row_bytes = rows.row_bytes();
    rows.fill = [row_bytes](std::uint32_t, void* out) { std::memset(out, 0, row_bytes); };
    Bytes png = images::encode_png(rows).take();
    if (orientation == 1) return png;
    Bytes exif = bomb_png_chunk("eXIf", bomb_exif(orientation));
    png.insert(png.begin() + 33, exif.begin(), exif.end());  // after the signature and IHDR
    return png;
}

// A JPEG whose frame header declares `w` x `h` pixels over the scan of a
// 16 x 16 picture: decoders fill in the rest. Comment segments pad it to
// `size` bytes, and an EXIF segment carries `orientation` when it is not 1.
inline Bytes jpeg_bomb(std::uint32_t w, std::uint32_t h, int orientation, std::size_t size) {
    images::Image small;
    small.width = small.height = 16;
    small.channels = 3;
    small.depth = 8;
    small.allocate();
    for (std::size_t i = 0; i < small.samples8.size(); ++i) small.samples8[i] = std::uint8_t(i * 7);
    Bytes jpeg = images::encode_jpeg(small, 90).take();
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(h >> 8);
            jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8);
            jpeg[i + 8] = std::uint8_t(w);
            break;
        }
    Bytes head;
    if (orientation != 1) {
        Bytes tiff = bomb_exif(orientation);
        std::size_t length = 2 + 6 + tiff.size();
        head = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
        head.insert(head.end(), tiff.begin(), tiff.end());
    }
    while (jpeg.size() + head.size() < size) {
        std::size_t want = size - jpeg.size() - head.size();
        std::size_t length = want < 4 ? 2 : std::min<std::size_t>(want - 2, 65535);
        head.insert(head.end(), {0xFF, 0xFE, std::uint8_t(length >> 8), std::uint8_t(length)});
        head.insert(head.end(), length - 2, ' ');
    }
    jpeg.insert(jpeg.begin() + 2, head.begin(), head.end());
    return jpeg;
}

// ---- files that are little more than a header ----------------------------------
// Each declares a picture no decoder may set up for; what follows the header
// is too short to hold it. Padding (a PNG text chunk, JPEG comments) takes a
// file to `size` bytes, so the image store decodes it for a preview.

inline void bomb_le16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void bomb_le32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(v >> s));
}

// A PNG header of `w` x `h` of the colour type, with a transparency chunk
// when `key` (which adds an alpha channel), an animation control chunk when
// `frames` is above 1, a token data chunk and the end.
inline Bytes png_declaring(std::uint32_t w, std::uint32_t h, std::uint8_t color_type, bool key = false,
                           std::uint32_t frames = 1, std::size_t size = 0) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    bomb_be32(ihdr, w);
    bomb_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, color_type, 0, 0, 0});
    auto add = [&](const Bytes& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    add(bomb_png_chunk("IHDR", ihdr));
    if (frames > 1) {
        Bytes actl;
        bomb_be32(actl, frames);
        bomb_be32(actl, 0);
        add(bomb_png_chunk("acTL", actl));
    }
    if (color_type == 3) add(bomb_png_chunk("PLTE", Bytes{0, 0, 0, 255, 255, 255}));
    if (key) add(bomb_png_chunk("tRNS", color_type == 3 ? Bytes{0} : color_type == 0 ? Bytes{0, 0} : Bytes(6, 0)));
    const std::size_t tail = 12 + 8 + 12;  // IDAT with 8 bytes, IEND
    if (size > out.size() + tail + 12 + 8) {
        Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        text.resize(size - out.size() - tail - 12, 'x');
        add(bomb_png_chunk("tEXt", text));
    }
    add(bomb_png_chunk("IDAT", Bytes{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    add(bomb_png_chunk("IEND", {}));
    return out;
}

// A GIF whose logical screen is `sw` x `sh`, holding `frames` frames of
// `fw` x `fh` pixels each (one pixel of data apiece).
inline Bytes gif_declaring(std::uint32_t sw, std::uint32_t sh, std::uint32_t fw, std::uint32_t fh,
                           std::uint32_t frames = 1, std::size_t size = 0) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    bomb_le16(out, sw);
    bomb_le16(out, sh);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a two-colour table
    if (size > out.size() + 32) {
        // A comment extension of 255-byte sub-blocks pads the file.
        out.insert(out.end(), {0x21, 0xFE});
        while (out.size() + 256 + 16 * frames + 8 < size) {
            out.push_back(255);
            out.insert(out.end(), 255, 'x');
        }
        out.push_back(0);
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        out.push_back(0x2C);
        bomb_le16(out, 0);
        bomb_le16(out, 0);
        bomb_le16(out, fw);
        bomb_le16(out, fh);
        out.push_back(0);
        out.insert(out.end(), {0x02, 0x02, 0x44, 0x01, 0x00});
    }
    out.push_back(0x3B);
    return out;
}

// A WebP file of one chunk.
inline Bytes webp_of(const char* tag, const Bytes& payload) {
    Bytes out{'R', 'I', 'F', 'F'};
    bomb_le32(out, std::uint32_t(4 + 8 + payload.size() + (payload.size() & 1)));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), tag, tag + 4);
    bomb_le32(out, std::uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
    return out;
}

// A lossless WebP header of `w` x `h` (at most 16384 a side), with alpha or
// not, then `size` bytes of nothing in all.
inline Bytes webp_lossless_declaring(std::uint32_t w, std::uint32_t h, bool alpha, std::size_t size = 64) {
    Bytes payload{0x2f};
    bomb_le32(payload, (w - 1) | (h - 1) << 14 | std::uint32_t(alpha) << 28);
    payload.resize(std::max<std::size_t>(size, 32) - 20, 0);
    return webp_of("VP8L", payload);
}

// A lossy WebP key frame header of `w` x `h` (at most 16383 a side).
inline Bytes webp_lossy_declaring(std::uint32_t w, std::uint32_t h, std::size_t size = 64) {
    Bytes payload{0x10, 0, 0, 0x9d, 0x01, 0x2a};
    bomb_le16(payload, w);
    bomb_le16(payload, h);
    payload.resize(std::max<std::size_t>(size, 32) - 20, 0);
    return webp_of("VP8 ", payload);
}

// An animated WebP: an extended header of a `w` x `h` canvas (up to 2^24 a
// side) with alpha, then `frames` frame chunks.
inline Bytes webp_animation_declaring(std::uint32_t w, std::uint32_t h, std::uint32_t frames) {
    Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    auto chunk = [&](const char* tag, const Bytes& payload) {
        out.insert(out.end(), tag, tag + 4);
        bomb_le32(out, std::uint32_t(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    Bytes vp8x{0x12, 0, 0, 0};  // animation and alpha
    for (std::uint32_t v : {w - 1, h - 1})
        for (int s = 0; s < 24; s += 8) vp8x.push_back(std::uint8_t(v >> s));
    chunk("VP8X", vp8x);
    chunk("ANIM", Bytes(6, 0));
    for (std::uint32_t i = 0; i < frames; ++i) chunk("ANMF", Bytes(16, 0));
    const std::uint32_t riff = std::uint32_t(out.size() - 8);
    for (int s = 0; s < 4; ++s) out[4 + s] = std::uint8_t(riff >> (8 * s));
    return out;
}

// The size a PNG's header or a baseline JPEG's frame header declares.
inline std::pair<std::uint32_t, std::uint32_t> declared_size(const Bytes& b) {
    if (b.size() > 24 && b[0] == 0x89) {
        auto be = [&](std::size_t at) {
            return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
        };
        return {be(16), be(20)};
    }
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0)
            return {std::uint32_t(b[i + 7]) << 8 | b[i + 8], std::uint32_t(b[i + 5]) << 8 | b[i + 6]};
    return {0, 0};
}

}  // namespace qwl::testing
