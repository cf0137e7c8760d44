// Scaling pictures down, for previews and for books.
#pragma once

#include <cstdint>

#include "images/codec.h"

namespace qwl::images {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size that fits `width` x `height` inside `box` x `box` keeping its
// aspect: factor = the smaller of box/width and box/height (double precision),
// each side = old side x factor rounded to the nearest integer, at least 1.
Size fit_inside(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// Resamples with a triangle (bilinear) filter whose reach grows with the
// reduction, so every source pixel counts when shrinking. Alpha is
// premultiplied while filtering, so transparent pixels lend no colour.
// The result keeps the channels and the bit depth.
Image resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height);

// The same with a Lanczos filter of window 3 (sharper; its negative lobes are
// clamped to the sample range), for pictures that go into a book.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

// The whole factor a picture may be averaged down by before it is resampled
// to `width` x `height`: the largest that leaves at least twice the target on
// both sides, so the resampling still does the last, finer part; 1 when the
// picture is too small for that.
std::uint32_t shrink_factor(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t width, std::uint32_t height);

// Averages blocks of `factor` x `factor` pixels into one, fed one source row
// at a time, so a huge picture can be shrunk as it is decoded without ever
// being whole in memory. Blocks at the right and bottom edges average the
// pixels they have. Alpha is premultiplied while averaging, as in
// `resize_triangle`.
class BoxShrinker {
public:
    BoxShrinker(std::uint32_t width, std::uint32_t height, int channels, int depth, std::uint32_t factor);
    // Row y of the source (width x channels samples of `depth` bits, native
    // order), in order from row 0.
    void add_row(const void* row);
    // The shrunk picture, once every row was added.
    Image take() { return std::move(out_); }

private:
    void flush_band();

    std::uint32_t width_, height_, factor_;
    int channels_, depth_;
    std::uint32_t rows_in_band_ = 0, next_out_row_ = 0;
    std::vector<std::uint64_t> sums_;   // per output pixel of the band: channels (colours premultiplied)
    std::vector<std::uint32_t> counts_; // pixels summed per output pixel
    Image out_;
};

// `image` averaged down by `factor` (see BoxShrinker); a copy when 1.
Image shrink_box(const Image& image, std::uint32_t factor);

}  // namespace qwl::images
