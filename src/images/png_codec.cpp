// PNG decoded through libpng. libpng reports errors by long-jumping out of its own
// calls, so everything that must survive a jump (the decoded picture, the row
// pointers) lives in a state object created before setjmp,
// and no C++ object with a destructor is created between setjmp and the last
// libpng call.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <png.h>
#include <zlib.h>

#include "images/codec.h"
#include "images/resize.h"

namespace qwl::images {
namespace {

struct PngState {
    ByteView input;
    std::size_t pos = 0;
    std::string error;
    Image image;
    std::vector<png_bytep> rows;
    // Decoding for a preview: one row at a time into the shrinker.
    std::vector<png_byte> row;
    std::optional<BoxShrinker> shrinker;
};

void png_on_error(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    st->error = msg ? msg : "PNG error";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void png_read(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    if (st->input.size() - st->pos < n) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, st->input.data() + st->pos, n);
    st->pos += n;
}

bool little_endian() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

png_bytep row_start(Image& img, std::uint32_t y) {
    std::size_t stride = std::size_t(img.width) * img.channels;
    if (img.depth == 16) return reinterpret_cast<png_bytep>(img.samples16.data() + stride * y);
    return img.samples8.data() + stride * y;
}

// Called between setjmp and the jump, so its temporaries must be gone before
// the caller may jump: it only reports.
bool png_within_budget(PngState& st) {
    auto budget = check_decode_budget(st.image.width, st.image.height, st.image.channels, st.image.depth);
    if (budget.ok()) return true;
    st.error = budget.error();
    return false;
}

}  // namespace

Result<Image> decode_png(ByteView bytes, std::uint32_t box) {
    QWL_TRY(check_picture_header(bytes));
    auto st = std::make_unique<PngState>();
    st->input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st.get(), png_on_error, on_warning);
    if (!png) return err("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return err("out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return err(st->error);
    }
    png_set_read_fn(png, st.get(), png_read);
    // Our own budget decides what is too large, not libpng's default cap of a
    // million pixels a side.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    // Palettes become RGB, grey below 8 bits becomes 8 bits, and a transparency
    // key becomes a real alpha channel; 16-bit samples stay 16-bit.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16 && little_endian()) png_set_swap(png);
    png_set_interlace_handling(png);

    // Judged before png_read_update_info, which allocates row buffers of the
    // declared width: the layout those transformations give, worked out here.
    st->image.width = width;
    st->image.height = height;
    st->image.depth = bit_depth == 16 ? 16 : 8;
    const bool key = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: st->image.channels = key ? 2 : 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: st->image.channels = 2; break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_PALETTE: st->image.channels = key ? 4 : 3; break;
        default: st->image.channels = 4; break;
    }
    if (!png_within_budget(*st)) png_longjmp(png, 1);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != st->image.channels ||
        (png_get_bit_depth(png, info) == 16 ? 16 : 8) != st->image.depth)
        png_error(png, "unsupported PNG pixel layout");
    if (png_get_rowbytes(png, info) != std::size_t(width) * st->image.channels * (st->image.depth / 8))
        png_error(png, "unexpected PNG row size");
    if (box > 0 && interlace == PNG_INTERLACE_NONE) {
        const Size fit = fit_inside(width, height, box);
        const std::uint32_t factor = shrink_factor(width, height, fit.width, fit.height);
        if (factor > 1) {
            st->row.resize(png_get_rowbytes(png, info));
            st->shrinker.emplace(width, height, st->image.channels, st->image.depth, factor);
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, st->row.data(), nullptr);
                st->shrinker->add_row(st->row.data());
            }
            png_read_end(png, nullptr);
            png_destroy_read_struct(&png, &info, nullptr);
            return st->shrinker->take();
        }
    }
    st->image.allocate();
    st->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) st->rows[y] = row_start(st->image, y);
    png_read_image(png, st->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(st->image);
}

// PNG is written here rather than through libpng: the compressed stream is
// made in strips on several threads (each strip a raw deflate stream ended
// on a byte boundary, their checksums combined), so a huge picture, such as
// a turned upload of half a gigabyte, is written in a fraction of the time
// one thread needs, while the application waits for it.
namespace {

constexpr std::size_t kStripBytes = std::size_t(4) << 20;

void put32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put_chunk(Bytes& out, const char type[4], const std::uint8_t* head, std::size_t head_n, const std::uint8_t* body,
               std::size_t body_n, const std::uint8_t* tail, std::size_t tail_n) {
    put32(out, std::uint32_t(head_n + body_n + tail_n));
    const std::size_t crc_from = out.size();
    out.insert(out.end(), type, type + 4);
    if (head_n) out.insert(out.end(), head, head + head_n);
    if (body_n) out.insert(out.end(), body, body + body_n);
    if (tail_n) out.insert(out.end(), tail, tail + tail_n);
    put32(out, std::uint32_t(crc32(0, out.data() + crc_from, uInt(out.size() - crc_from))));
}

// One strip of rows: made (from the rows' source), filtered, each row given
// its filter byte, and deflated on its own.
struct Strip {
    std::uint32_t first = 0, count = 0;
    std::vector<std::uint8_t> raw;  // the rows as samples, one after another
    Bytes packed;
    std::size_t filtered_size = 0;
    uLong adler = 1;
    bool last = false;
    bool ok = true;
};

struct Layout {
    std::size_t row_bytes = 0, bpp = 0;
    bool swap16 = false;
};

void pack_strip_unguarded(Strip& s, const Rows& rows, const Layout& l) {
    if (s.raw.empty()) {
        s.raw.resize(l.row_bytes * s.count);
        rows.fill_block(s.first, s.first + s.count, s.raw.data());
    }
    const std::size_t stride = l.row_bytes + 1;
    std::vector<std::uint8_t> filtered(stride * s.count);
    for (std::size_t r = 0; r < s.count; ++r) {
        std::uint8_t* px = s.raw.data() + r * l.row_bytes;
        if (l.swap16)
            for (std::size_t i = 0; i + 1 < l.row_bytes; i += 2) std::swap(px[i], px[i + 1]);
        std::uint8_t* out = filtered.data() + r * stride;
        out[0] = 1;  // Sub: cheap and close to the best single filter for photographs
        std::memcpy(out + 1, px, std::min(l.bpp, l.row_bytes));
        for (std::size_t i = l.bpp; i < l.row_bytes; ++i) out[1 + i] = std::uint8_t(px[i] - px[i - l.bpp]);
    }
    std::vector<std::uint8_t>().swap(s.raw);
    s.filtered_size = filtered.size();
    s.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream z{};
    // zlib's fastest level: a picture of half a gigabyte of even pixels
    // (long runs, where the default level's match search crawls) is written
    // in a second instead of half a minute.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        s.ok = false;
        return;
    }
    s.packed.resize(deflateBound(&z, uLong(filtered.size())) + 16);
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    z.next_out = s.packed.data();
    z.avail_out = uInt(s.packed.size());
    // A strip that is not the last ends on a byte boundary with a non-final
    // block, so the strips' streams join into one.
    const int rc = deflate(&z, s.last ? Z_FINISH : Z_SYNC_FLUSH);
    s.ok = s.last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
    s.packed.resize(s.packed.size() - z.avail_out);
    deflateEnd(&z);
}

void pack_strip(Strip& s, const Rows& rows, const Layout& l) {
    try {
        pack_strip_unguarded(s, rows, l);
    } catch (const std::bad_alloc&) {
        s.ok = false;
    }
}

}  // namespace

Result<Bytes> encode_png(const Rows& rows) {
    if (rows.channels < 1 || rows.channels > 4 || rows.width == 0 || rows.height == 0 ||
        (rows.depth != 8 && rows.depth != 16) || rows.width > 0x7fffffffu || rows.height > 0x7fffffffu ||
        rows.row_bytes() > kStripBytes * 64)
        return err("nothing to encode as PNG");
    static const std::uint8_t kColorType[] = {0, 0, 4, 2, 6};
    const Layout layout{rows.row_bytes(), std::size_t(rows.channels) * std::size_t(rows.depth / 8),
                        rows.depth == 16 && little_endian()};
    const std::uint32_t strip_rows =
        std::uint32_t(std::clamp<std::size_t>(kStripBytes / (layout.row_bytes + 1), 1, rows.height));
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);

    Bytes out;
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    Bytes ihdr;
    put32(ihdr, rows.width);
    put32(ihdr, rows.height);
    ihdr.push_back(std::uint8_t(rows.depth));
    ihdr.push_back(kColorType[rows.channels]);
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // not interlaced
    put_chunk(out, "IHDR", nullptr, 0, ihdr.data(), ihdr.size(), nullptr, 0);

    // Strips go a batch at a time, one strip per thread. Rows that can be
    // made in blocks are made by those threads too; rows that must be read
    // in order are read here, the next batch while the last one compresses.
    std::uint32_t next_row = 0;
    auto plan = [&](std::vector<Strip>& batch) {
        batch.clear();
        while (batch.size() < workers && next_row < rows.height) {
            Strip& s = batch.emplace_back();
            s.first = next_row;
            s.count = std::min(strip_rows, rows.height - next_row);
            next_row += s.count;
            s.last = next_row == rows.height;
            if (!rows.fill_block) {
                s.raw.resize(layout.row_bytes * s.count);
                for (std::uint32_t r = 0; r < s.count; ++r)
                    rows.fill(s.first + r, s.raw.data() + std::size_t(r) * layout.row_bytes);
            }
        }
    };
    uLong adler = 1;
    bool first = true;
    std::vector<Strip> current, next;
    plan(current);
    while (!current.empty()) {
        std::vector<std::future<void>> jobs;
        for (Strip& s : current) {
            try {
                jobs.push_back(std::async(std::launch::async, [&s, &rows, &layout] { pack_strip(s, rows, layout); }));
            } catch (const std::system_error&) {
                pack_strip(s, rows, layout);  // no thread to be had
            }
        }
        plan(next);
        for (auto& j : jobs) j.get();
        for (Strip& s : current) {
            if (!s.ok) return err("out of memory");
            static const std::uint8_t kZlibHeader[] = {0x78, 0x01};
            adler = adler32_combine(adler, s.adler, z_off_t(s.filtered_size));
            const std::uint8_t tail[4] = {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
                                          std::uint8_t(adler)};
            put_chunk(out, "IDAT", first ? kZlibHeader : nullptr, first ? 2 : 0, s.packed.data(), s.packed.size(),
                      s.last ? tail : nullptr, s.last ? 4 : 0);
            first = false;
        }
        std::swap(current, next);
    }
    put_chunk(out, "IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    return out;
}

}  // namespace qwl::images
