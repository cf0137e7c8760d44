// PNG through libpng. libpng reports errors by long-jumping out of its own
// calls, so everything that must survive a jump (the decoded picture, the row
// pointers, the output buffer) lives in a state object created before setjmp,
// and no C++ object with a destructor is created between setjmp and the last
// libpng call.
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>

#include <png.h>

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
    Bytes output;
    // Decoding for a preview: one row at a time into the shrinker.
    std::vector<png_byte> row;
    std::optional<BoxShrinker> shrinker;
};

void on_error(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngState*>(png_get_error_ptr(png));
    st->error = msg ? msg : "PNG error";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    if (st->input.size() - st->pos < n) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, st->input.data() + st->pos, n);
    st->pos += n;
}

void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* st = static_cast<PngState*>(png_get_io_ptr(png));
    st->output.insert(st->output.end(), data, data + n);
}

void flush_fn(png_structp) {}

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
bool within_budget(PngState& st) {
    auto budget = check_decode_budget(st.image.width, st.image.height, st.image.channels, st.image.depth);
    if (budget.ok()) return true;
    st.error = budget.error();
    return false;
}

}  // namespace

Result<Image> decode_png(ByteView bytes, std::uint32_t box) {
    auto st = std::make_unique<PngState>();
    st->input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st.get(), on_error, on_warning);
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
    png_set_read_fn(png, st.get(), read_fn);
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
    png_read_update_info(png, info);

    st->image.width = width;
    st->image.height = height;
    st->image.channels = png_get_channels(png, info);
    st->image.depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    if (st->image.channels < 1 || st->image.channels > 4) png_error(png, "unsupported PNG pixel layout");
    if (!within_budget(*st)) png_longjmp(png, 1);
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

Result<Bytes> encode_png(const Rows& rows) {
    if (rows.channels < 1 || rows.channels > 4 || rows.width == 0 || rows.height == 0 ||
        (rows.depth != 8 && rows.depth != 16))
        return err("nothing to encode as PNG");
    static const int kColorType[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
    auto st = std::make_unique<PngState>();
    // One row at a time: the picture itself may exist only as its source.
    std::vector<png_byte> row(rows.row_bytes());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st.get(), on_error, on_warning);
    if (!png) return err("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return err("out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return err(st->error);
    }
    png_set_write_fn(png, st.get(), write_fn, flush_fn);
    // zlib's fastest level: a few percent larger files, but a picture of
    // half a gigabyte of even pixels (long runs, where the default level's
    // match search crawls) is written in a second or two instead of half a
    // minute, while the whole application waits for it.
    png_set_compression_level(png, 1);
    // One filter for every row: trying all five on each row (libpng's
    // default) costs more than the compression itself here, for files only a
    // little smaller.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, rows.width, rows.height, rows.depth, kColorType[rows.channels], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (rows.depth == 16 && little_endian()) png_set_swap(png);
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        rows.fill(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(st->output);
}

}  // namespace qwl::images
