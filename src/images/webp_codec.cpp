// WebP through libwebp: still pictures as RGB, or RGBA when the file has an
// alpha channel. Animations are not decoded.
#include <webp/decode.h>

#include "images/codec.h"

namespace qwl::images {

// Settles the size and channel count from the header before allocating, so that libwebp can write
// straight into the picture's own buffer without a copy afterwards.
Result<Image> decode_webp(ByteView bytes) {
    QWL_TRY(check_picture_header(bytes));
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return err("invalid WebP data");
    if (features.has_animation) return err("animated WebP is not supported");
    if (features.width <= 0 || features.height <= 0) return err("WebP picture has no pixels");
    Image img;
    img.width = std::uint32_t(features.width);
    img.height = std::uint32_t(features.height);
    img.channels = features.has_alpha ? 4 : 3;
    img.depth = 8;
    // Has to stay before `allocate()`: the dimensions come from the file, so the memory they call
    // for is checked before it is claimed.
    QWL_TRY(check_decode_budget(img.width, img.height, img.channels, 8));
    img.allocate();
    // Bytes per row, with no padding between rows: a picture 100 pixels wide with alpha has a
    // stride of 400.
    const int stride = features.width * img.channels;
    const std::size_t size = img.samples8.size();
    std::uint8_t* done = features.has_alpha
                             ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.samples8.data(), size, stride)
                             : WebPDecodeRGBInto(bytes.data(), bytes.size(), img.samples8.data(), size, stride);
    if (!done) return err("WebP decoding failed");
    return img;
}

}  // namespace qwl::images
