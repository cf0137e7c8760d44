// JPEG through libjpeg(-turbo). Its fatal errors long-jump back to the
// function that called setjmp; what must survive the jump lives in a state
// object made before it, and no C++ object with a destructor is alive between
// setjmp and the last libjpeg call. Warnings (a truncated scan, say) are not
// fatal and are not printed.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "images/codec.h"

namespace qwl::images {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void on_message(j_common_ptr) {}

struct DecodeState {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    Image image;
    std::vector<std::uint8_t> row;  // one row of CMYK samples
    std::string budget_error;
};

struct EncodeState {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    std::vector<std::uint8_t> row;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Judged on the picture's full size, whatever scale it is decoded at, so
// the same pictures are refused either way.
bool jpeg_within_budget(DecodeState& st) {
    auto budget = check_decode_budget(st.cinfo.image_width, st.cinfo.image_height, st.image.channels, 8);
    if (budget.ok()) return true;
    st.budget_error = budget.error();
    return false;
}

// CMYK as Adobe writes it stores every sample inverted; plain CMYK does not.
void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = std::uint8_t((c * k + 127) / 255);
        out[1] = std::uint8_t((m * k + 127) / 255);
        out[2] = std::uint8_t((y * k + 127) / 255);
    }
}

// The smallest n in 1..8 for which n/8 of the picture still covers what a
// box x box fit of its full size needs (a side of at least 1 pixel).
unsigned scale_for_box(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (box == 0 || (width <= box && height <= box)) return 8;
    const double factor = std::min(double(box) / double(width), double(box) / double(height));
    auto needed = [&](std::uint32_t side) { return std::max(1.0, std::round(double(side) * factor)); };
    for (unsigned n = 1; n < 8; ++n) {
        // libjpeg rounds a scaled side up: ceil(side * n / 8).
        auto scaled = [&](std::uint32_t side) { return double((std::uint64_t(side) * n + 7) / 8); };
        if (scaled(width) >= needed(width) && scaled(height) >= needed(height)) return n;
    }
    return 8;
}

}  // namespace

Result<Image> decode_jpeg(ByteView bytes, std::uint32_t box) {
    QWL_TRY(check_picture_header(bytes));
    auto st = std::make_unique<DecodeState>();
    st->cinfo.err = jpeg_std_error(&st->error.mgr);
    st->error.mgr.error_exit = jpeg_on_error;
    st->error.mgr.output_message = on_message;
    if (setjmp(st->error.jump)) {
        jpeg_destroy_decompress(&st->cinfo);
        if (!st->budget_error.empty()) return err(st->budget_error);
        return err(st->error.message);
    }
    jpeg_create_decompress(&st->cinfo);
    // libjpeg's own working memory (a progressive file keeps all of its
    // coefficients) stays within the same budget as the pixels.
    st->cinfo.mem->max_memory_to_use = long(kDecodeByteLimit);
    jpeg_mem_src(&st->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&st->cinfo, TRUE);

    bool cmyk = false;
    switch (st->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            st->cinfo.out_color_space = JCS_GRAYSCALE;
            st->image.channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            st->cinfo.out_color_space = JCS_CMYK;
            st->image.channels = 3;
            cmyk = true;
            break;
        default:
            st->cinfo.out_color_space = JCS_RGB;
            st->image.channels = 3;
            break;
    }
    st->cinfo.scale_num = scale_for_box(st->cinfo.image_width, st->cinfo.image_height, box);
    st->cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&st->cinfo);
    if (!jpeg_within_budget(*st)) std::longjmp(st->error.jump, 1);
    st->image.width = st->cinfo.output_width;
    st->image.height = st->cinfo.output_height;
    st->image.depth = 8;
    st->image.allocate();
    if (cmyk) st->row.resize(std::size_t(st->image.width) * 4);

    jpeg_start_decompress(&st->cinfo);
    const std::size_t stride = std::size_t(st->image.width) * st->image.channels;
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        std::uint8_t* dst = st->image.samples8.data() + stride * st->cinfo.output_scanline;
        JSAMPROW row = cmyk ? st->row.data() : dst;
        if (jpeg_read_scanlines(&st->cinfo, &row, 1) != 1) break;
        if (cmyk) cmyk_row_to_rgb(st->row.data(), dst, st->image.width, st->cinfo.saw_Adobe_marker);
    }
    // Rows the decoder did not deliver must not show whatever the memory held.
    if (st->cinfo.output_scanline < st->cinfo.output_height)
        std::fill(st->image.samples8.begin() + std::ptrdiff_t(stride * st->cinfo.output_scanline),
                  st->image.samples8.end(), std::uint8_t(0));
    jpeg_finish_decompress(&st->cinfo);
    jpeg_destroy_decompress(&st->cinfo);
    return std::move(st->image);
}

Result<Bytes> encode_jpeg(const Rows& rgb8, int quality) {
    if (rgb8.channels != 3 || rgb8.depth != 8 || rgb8.width == 0 || rgb8.height == 0)
        return err("JPEG needs 8-bit RGB pixels");
    auto st = std::make_unique<EncodeState>();
    st->row.resize(rgb8.row_bytes());
    st->cinfo.err = jpeg_std_error(&st->error.mgr);
    st->error.mgr.error_exit = jpeg_on_error;
    st->error.mgr.output_message = on_message;
    if (setjmp(st->error.jump)) {
        jpeg_destroy_compress(&st->cinfo);
        std::free(st->buffer);
        return err(st->error.message);
    }
    jpeg_create_compress(&st->cinfo);
    jpeg_mem_dest(&st->cinfo, &st->buffer, &st->size);
    st->cinfo.image_width = rgb8.width;
    st->cinfo.image_height = rgb8.height;
    st->cinfo.input_components = 3;
    st->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&st->cinfo);
    jpeg_set_quality(&st->cinfo, quality, TRUE);
    jpeg_start_compress(&st->cinfo, TRUE);
    while (st->cinfo.next_scanline < st->cinfo.image_height) {
        rgb8.fill(st->cinfo.next_scanline, st->row.data());
        JSAMPROW row = st->row.data();
        jpeg_write_scanlines(&st->cinfo, &row, 1);
    }
    jpeg_finish_compress(&st->cinfo);
    jpeg_destroy_compress(&st->cinfo);
    Bytes out(st->buffer, st->buffer + st->size);
    std::free(st->buffer);
    return out;
}

}  // namespace qwl::images
