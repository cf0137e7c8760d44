// Small files that declare huge pictures, for the image store's tests and its
// benchmark: a complete PNG of zero pixels (a few hundred kilobytes for half
// a gigabyte of pixels), and a JPEG whose frame header claims far more than
// its scan holds. Either may carry an EXIF orientation.
#pragma once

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
