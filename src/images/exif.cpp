// Finding the EXIF block in a JPEG, PNG or WebP file, reading the orientation
// tag from it, and turning pixels upright. The walkers only look; a damaged
// container ends the search without a block.
#include "images/exif.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>

namespace qwl::images {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

bool has_prefix(ByteView b, std::size_t at, const char* text, std::size_t n) {
    return b.size() >= at && b.size() - at >= n && std::memcmp(b.data() + at, text, n) == 0;
}

// Some writers keep the "Exif\0\0" header of the JPEG segment in PNG and
// WebP chunks too.
ByteView without_exif_header(ByteView b) {
    if (has_prefix(b, 0, "Exif\0\0", 6)) return b.subspan(6);
    return b;
}

std::optional<ByteView> jpeg_exif(ByteView b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return std::nullopt;
        std::uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or the pixel data begins
        std::size_t length = be16(&b[pos + 2]);
        if (length < 2 || pos + 2 + length > b.size()) return std::nullopt;
        ByteView segment = b.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && has_prefix(segment, 0, "Exif\0\0", 6)) return segment.subspan(6);
        pos += 2 + length;
    }
    return std::nullopt;
}

std::optional<ByteView> png_exif(ByteView b) {
    std::size_t pos = 8;
    while (pos + 12 <= b.size()) {
        std::size_t length = be32(&b[pos]);
        const std::uint8_t* type = &b[pos + 4];
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
        if (length > b.size() - pos - 12) return std::nullopt;
        if (std::memcmp(type, "eXIf", 4) == 0) return without_exif_header(b.subspan(pos + 8, length));
        pos += 12 + length;
    }
    return std::nullopt;
}

std::optional<ByteView> webp_exif(ByteView b) {
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        std::size_t length = le32(&b[pos + 4]);
        if (length > b.size() - pos - 8) return std::nullopt;
        if (std::memcmp(&b[pos], "EXIF", 4) == 0) return without_exif_header(b.subspan(pos + 8, length));
        pos += 8 + length + (length & 1);
    }
    return std::nullopt;
}

// Output pixel (x, y) reads source pixel base + x * dx + y * dy (in pixels):
// every orientation is an affine walk over the source. The output is filled
// in tiles so that the turned orientations, which walk the source down its
// columns, stay within the cache.
// Rows `y0` to `y1` (exclusive) of the upright picture into `out`, whose
// first row is row `y0`. Copied in tiles, so the reads of a turned picture
// (down the source's columns) stay within a few cache lines at a time.
template <int ch, class T>
void orient_rows(const T* in, T* out, std::uint32_t w, std::uint32_t h, int o, std::uint32_t y0, std::uint32_t y1) {
    const std::int64_t W = w, H = h;
    std::int64_t base = 0, dx = 1, dy = W;
    switch (o) {
        case 2: base = W - 1; dx = -1; dy = W; break;
        case 3: base = (H - 1) * W + W - 1; dx = -1; dy = -W; break;
        case 4: base = (H - 1) * W; dx = 1; dy = -W; break;
        case 5: base = 0; dx = W; dy = 1; break;
        case 6: base = (H - 1) * W; dx = -W; dy = 1; break;
        case 7: base = (H - 1) * W + W - 1; dx = -W; dy = -1; break;
        case 8: base = W - 1; dx = W; dy = -1; break;
        default: break;
    }
    const std::uint32_t ow = o >= 5 ? h : w;
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t ty = y0; ty < y1; ty += kTile)
        for (std::uint32_t tx = 0; tx < ow; tx += kTile) {
            const std::uint32_t ey = std::min(y1, ty + kTile), ex = std::min(ow, tx + kTile);
            for (std::uint32_t y = ty; y < ey; ++y) {
                std::int64_t src = base + std::int64_t(y) * dy + std::int64_t(tx) * dx;
                T* dst = out + (std::size_t(y - y0) * ow + tx) * ch;
                for (std::uint32_t x = tx; x < ex; ++x, src += dx, dst += ch) {
                    const T* p = in + std::size_t(src) * ch;
                    for (int c = 0; c < ch; ++c) dst[c] = p[c];
                }
            }
        }
}

template <class T>
void orient_any(const Image& image, const T* in, T* out, int o, std::uint32_t y0, std::uint32_t y1) {
    switch (image.channels) {
        case 1: orient_rows<1>(in, out, image.width, image.height, o, y0, y1); break;
        case 2: orient_rows<2>(in, out, image.width, image.height, o, y0, y1); break;
        case 3: orient_rows<3>(in, out, image.width, image.height, o, y0, y1); break;
        default: orient_rows<4>(in, out, image.width, image.height, o, y0, y1); break;
    }
}

}  // namespace

std::optional<ByteView> find_exif_block(ByteView picture) {
    switch (guess_format(picture)) {
        case Format::Jpeg: return jpeg_exif(picture);
        case Format::Png: return png_exif(picture);
        case Format::WebP: return webp_exif(picture);
        default: return std::nullopt;
    }
}

Result<std::optional<int>> read_exif_orientation(ByteView t) {
    if (t.size() < 8) return err("EXIF data too short");
    bool little;
    if (t[0] == 'I' && t[1] == 'I') little = true;
    else if (t[0] == 'M' && t[1] == 'M') little = false;
    else return err("EXIF data has no byte order mark");
    auto u16 = [&](std::size_t at) -> std::uint16_t {
        return little ? std::uint16_t(t[at] | t[at + 1] << 8) : std::uint16_t(t[at] << 8 | t[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? le32(&t[at]) : be32(&t[at]);
    };
    if (u16(2) != 42) return err("EXIF data is not a TIFF structure");
    std::size_t ifd = u32(4);
    if (ifd > t.size() || t.size() - ifd < 2) return err("EXIF directory lies outside the data");
    std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = ifd + 2 + 12 * i;
        if (entry + 12 > t.size()) return err("EXIF directory is cut short");
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kTypeShort || u32(entry + 4) < 1) return std::optional<int>{};
        return std::optional<int>(u16(entry + 8));
    }
    return std::optional<int>{};
}

int picture_orientation(ByteView picture) {
    auto block = find_exif_block(picture);
    if (!block) return 1;
    auto o = read_exif_orientation(*block);
    if (!o.ok() || !o.value()) return 1;
    int v = *o.value();
    return v >= 2 && v <= 8 ? v : 1;
}

Image apply_orientation(const Image& image, int o) {
    if (o < 2 || o > 8) return image;
    Image out;
    out.width = o >= 5 ? image.height : image.width;
    out.height = o >= 5 ? image.width : image.height;
    out.channels = image.channels;
    out.depth = image.depth;
    out.allocate();
    if (image.depth == 16) orient_any(image, image.samples16.data(), out.samples16.data(), o, 0, out.height);
    else orient_any(image, image.samples8.data(), out.samples8.data(), o, 0, out.height);
    return out;
}

Rows upright_rows(const Image& image, int o) {
    if (o < 2 || o > 8) return rows_of(image);
    Rows rows{o >= 5 ? image.height : image.width, o >= 5 ? image.width : image.height, image.channels, image.depth,
              {}};
    // Rows are made a band at a time: one band of a turned picture costs about
    // the same reads of the source as one of its rows would. While the encoder
    // takes the rows of one band, the next is made on a second thread, so
    // turning and encoding a huge picture overlap instead of adding up.
    constexpr std::uint32_t kBand = 64;
    struct Bands {
        const Image* img = nullptr;
        int o = 1;
        std::uint32_t height = 0;
        std::size_t row_bytes = 0;
        std::uint32_t first = 0, end = 0;  // the band in `current`
        std::vector<std::uint8_t> current, next;
        std::uint32_t next_first = 0;  // the band being made into `next`
        // Declared last, so a band still being made is waited for before
        // its buffer goes.
        std::future<void> making;

        void make(std::uint32_t from, std::vector<std::uint8_t>& into) const {
            const std::uint32_t to = std::min(height, from + kBand);
            into.resize(row_bytes * (to - from));
            if (img->depth == 16)
                orient_any(*img, img->samples16.data(), reinterpret_cast<std::uint16_t*>(into.data()), o, from, to);
            else
                orient_any(*img, img->samples8.data(), into.data(), o, from, to);
        }

        void start_next() {
            next_first = end;
            if (next_first >= height) return;
            try {
                making = std::async(std::launch::async, [this, from = next_first] { make(from, next); });
            } catch (const std::system_error&) {
                // No thread to be had: the band is made when it is asked for.
            }
        }

        void move_to(std::uint32_t y) {
            const std::uint32_t from = y - y % kBand;
            const bool ahead = making.valid();
            if (ahead) making.get();
            if (ahead && next_first == from) {
                current.swap(next);
            } else {
                make(from, current);
            }
            first = from;
            end = std::min(height, from + kBand);
            start_next();
        }
    };
    auto bands = std::make_shared<Bands>();
    bands->img = &image;
    bands->o = o;
    bands->height = rows.height;
    bands->row_bytes = rows.row_bytes();
    bands->first = bands->end = 0;
    rows.fill = [bands](std::uint32_t y, void* out) {
        if (y < bands->first || y >= bands->end || bands->end == 0) bands->move_to(y);
        std::memcpy(out, bands->current.data() + bands->row_bytes * (y - bands->first), bands->row_bytes);
    };
    // Any band can be made from the source alone: writers that take rows in
    // blocks make several at once.
    const Image* img = &image;
    rows.fill_block = [img, o](std::uint32_t from, std::uint32_t to, void* out) {
        if (img->depth == 16)
            orient_any(*img, img->samples16.data(), static_cast<std::uint16_t*>(out), o, from, to);
        else
            orient_any(*img, img->samples8.data(), static_cast<std::uint8_t*>(out), o, from, to);
    };
    return rows;
}

}  // namespace qwl::images
