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

}  // namespace qwl::images
