// Helpers for the image-store tests: fixture files, argument texts carrying
// bytes, PNG surgery (padding a file to an exact size, forging a header) and
// comparing decoded pixels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "images/codec.h"
#include "util/json.h"

namespace qwl::testing {

inline std::filesystem::path image_fixture_path(const std::string& name) {
    return std::filesystem::path(QWL_FIXTURES_DIR) / "images" / name;
}

inline Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << p;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes image_fixture(const std::string& name) { return read_bytes(image_fixture_path(name)); }

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// {"bytes": [...], "mime": ...} and the same under other keys.
inline std::string bytes_args(const Bytes& bytes, const std::string& mime, const char* bytes_key = "bytes",
                              const char* mime_key = "mime") {
    Json a = Json::object();
    a[bytes_key] = Json::array();
    for (auto b : bytes) a[bytes_key].push_back(int(b));
    a[mime_key] = mime;
    return a.dump();
}

inline Bytes json_to_bytes(const JsonIn& v) {
    Bytes out;
    for (const auto& e : v) out.push_back(static_cast<std::uint8_t>(e.get<int>()));
    return out;
}

// The SHA-256 that the system's sha256sum prints for these bytes.
inline std::string sha256sum_of(const Bytes& bytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qwl-sha-XXXXXX").string();
    int fd = mkstemp(tmpl.data());
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string cmd = "sha256sum '" + tmpl + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[128] = {0};
    std::string out;
    if (p && std::fgets(buf, sizeof buf, p)) out = buf;
    if (p) pclose(p);
    std::filesystem::remove(tmpl);
    return out.substr(0, out.find(' '));
}

// ---- PNG surgery ------------------------------------------------------------------

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0xffffffffu) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

inline void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

inline Bytes png_chunk(const char* type, const Bytes& payload) {
    Bytes c;
    put_be32(c, std::uint32_t(payload.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), payload.begin(), payload.end());
    c.insert(c.end(), body.begin(), body.end());
    put_be32(c, crc32_of(body.data(), body.size()) ^ 0xffffffffu);
    return c;
}

// Inserts `chunk` right after IHDR (signature 8 bytes + IHDR 25 bytes).
inline Bytes png_insert_after_ihdr(const Bytes& png, const Bytes& chunk) {
    Bytes out(png.begin(), png.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// The PNG grown to exactly `size` bytes by a text chunk that decoders skip.
inline Bytes pad_png(const Bytes& png, std::size_t size) {
    EXPECT_GE(size, png.size() + 12 + 8);
    Bytes text = to_bytes(std::string("Comment") + '\0');
    text.resize(size - png.size() - 12, 'x');
    return png_insert_after_ihdr(png, png_chunk("tEXt", text));
}

// A TIFF structure whose first directory holds only an orientation.
inline Bytes exif_with_orientation(int o) {
    return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, std::uint8_t(o), 0, 0, 0, 0, 0, 0, 0, 0};
}

// A PNG signature and header for a picture of the given size, then a tiny
// (wrong) data chunk and the end: enough for a decoder to learn the size.
inline Bytes forged_png_header(std::uint32_t w, std::uint32_t h, std::uint8_t color_type) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, color_type, 0, 0, 0});
    Bytes c = png_chunk("IHDR", ihdr);
    out.insert(out.end(), c.begin(), c.end());
    c = png_chunk("IDAT", Bytes{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    out.insert(out.end(), c.begin(), c.end());
    c = png_chunk("IEND", {});
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// ---- pixels -------------------------------------------------------------------------

inline images::Image decode_ok(const Bytes& bytes) {
    auto r = images::decode_image(bytes);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r).take() : images::Image{};
}

// RGBA of one pixel (grey repeated, alpha 255 when there is none), 8-bit.
inline std::array<int, 4> pixel(const images::Image& img, std::uint32_t x, std::uint32_t y) {
    std::array<int, 4> px{0, 0, 0, 255};
    const std::size_t at = (std::size_t(y) * img.width + x) * img.channels;
    auto s = [&](int c) { return img.depth == 16 ? int(img.samples16[at + c] >> 8) : int(img.samples8[at + c]); };
    if (img.channels <= 2) px[0] = px[1] = px[2] = s(0);
    else px = {s(0), s(1), s(2), 255};
    if (img.channels == 2) px[3] = s(1);
    if (img.channels == 4) px[3] = s(3);
    return px;
}

inline int max_channel_difference(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    int d = 0;
    for (int i = 0; i < 4; ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The mean absolute difference of every sample of two same-sized pictures.
inline double mean_difference(const images::Image& a, const images::Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            auto pa = pixel(a, x, y), pb = pixel(b, x, y);
            for (int c = 0; c < 4; ++c) sum += std::abs(pa[c] - pb[c]);
        }
    return sum / (double(a.width) * a.height * 4);
}

}  // namespace qwl::testing
