// Pixels in memory and the codecs that produce and consume them.
//
// Decoding recognises the format from the content, never from a MIME type, and
// refuses a picture whose decoded pixels would take more than the decoding
// budget before it allocates anything for them: the size comes from the
// header. Encoding produces PNG (any of our pixel layouts) or baseline JPEG
// (8-bit RGB). Every failure is a message; nothing here throws or aborts on bad
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace qwl::images {

using ByteView = std::span<const std::uint8_t>;

// What a decoded picture may take in memory (512 MiB).
inline constexpr std::uint64_t kDecodeByteLimit = 512ull * 1024 * 1024;

// Asks the kernel to back a large buffer with huge pages where it can: a
// picture of half a gigabyte is otherwise first touched in some 130,000 page
// faults, which cost more than writing its pixels.
void prefer_huge_pages(void* data, std::size_t bytes);

// Leaves new elements uninitialised: pixel buffers are tens of megabytes and
// every producer writes all of them, so zero-filling first only costs time.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* p = std::allocator<T>::allocate(n);
        prefer_huge_pages(p, n * sizeof(T));
        return p;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        if constexpr (sizeof...(A) == 0) ::new (static_cast<void*>(p)) U;
        else ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

template <class T>
using SampleVector = std::vector<T, UninitAllocator<T>>;

// A decoded picture: rows top to bottom, samples interleaved per pixel. One
// channel is grey, two grey and alpha, three RGB, four RGBA. Eight-bit samples
// live in `samples8`, sixteen-bit ones (native byte order) in `samples16`.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int depth = 8;
    SampleVector<std::uint8_t> samples8;
    SampleVector<std::uint16_t> samples16;

    bool has_alpha() const { return channels == 2 || channels == 4; }
    std::size_t sample_count() const { return std::size_t(width) * height * std::size_t(channels); }
    // Sizes the samples for the current size, layout and depth; their values
    // are unspecified until written.
    void allocate();
    // The same, with every sample zero.
    void allocate_zeroed();
};

enum class Format { Unknown, Png, Jpeg, Gif, WebP };

// Recognises the four formats we decode by their leading bytes.
Format guess_format(ByteView bytes);

// The bytes `width` x `height` pixels of `channels` samples of `depth` bits
// take; the error names the picture when that exceeds the decoding budget.
Status check_decode_budget(std::uint64_t width, std::uint64_t height, int channels, int depth);

// What a picture's header declares: the canvas, the layout its decoder makes
// of it, and how many frames it holds. `frame_width` x `frame_height` is the
// largest single frame: the canvas, except in a GIF, whose frames each carry
// a size of their own. Only the first frame of an animation is ever decoded,
// so each frame, never their sum, is what the decoding budget judges.
struct PictureHeader {
    Format format = Format::Unknown;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int channels = 0;
    int depth = 8;
    std::uint64_t frames = 1;
    std::uint64_t frame_width = 0;
    std::uint64_t frame_height = 0;
};

// Reads the header of a PNG, JPEG, GIF or WebP from the bytes alone, without
// any codec library allocating for it. None for other content or a header
// that cannot be found (the decoder then reports its own error).
std::optional<PictureHeader> read_picture_header(ByteView bytes);

// `check_decode_budget` for what the header declares, so a picture too large
// to decode is refused before any decoder sets up for it; succeeds when no
// header can be read. Every decoder below calls it first.
Status check_picture_header(ByteView bytes);

// Decodes a whole picture (the first frame of an animation). PNG keeps 16-bit
// samples and turns palettes and transparency keys into RGB(A); JPEG gives
// grey or RGB; GIF gives RGBA on its logical screen; WebP gives RGB or RGBA.
//
// With a `box` above zero the caller only wants a picture to scale down into
// `box` x `box`: a JPEG is then decoded at the smallest of libjpeg's scales
// (n/8) that still covers that size, far faster and smaller than the whole,
// and a PNG that is not interlaced is averaged down by whole blocks row by
// row as it is decoded (see BoxShrinker), never whole in memory.
// Whether a picture is within the decoding budget is judged on its full size
// either way.
Result<Image> decode_image(ByteView bytes, std::uint32_t box = 0);

Result<Image> decode_png(ByteView bytes, std::uint32_t box = 0);
Result<Image> decode_jpeg(ByteView bytes, std::uint32_t box = 0);
Result<Image> decode_gif(ByteView bytes);
Result<Image> decode_webp(ByteView bytes);

// The rows of a picture, handed out top to bottom, for encoders that never
// need the whole picture at once. `fill(y, out)` writes row y (width x
// channels samples of `depth` bits, sixteen-bit ones in native order) to
// `out`; it is called for y = 0, 1, ... height - 1 in that order (an encoder
// that gives up may start a second pass from row 0).
struct Rows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int depth = 8;
    std::function<void(std::uint32_t y, void* out)> fill;
    // Rows [from, to) one after another into `out`. Unlike `fill`, it may be
    // called from several threads at once (for different rows); empty when
    // the rows can only be made in order.
    std::function<void(std::uint32_t from, std::uint32_t to, void* out)> fill_block;

    bool has_alpha() const { return channels == 2 || channels == 4; }
    std::size_t row_bytes() const { return std::size_t(width) * std::size_t(channels) * std::size_t(depth / 8); }
};

// The rows of a decoded picture (which must outlive them).
Rows rows_of(const Image& image);

// PNG of the picture as it is (bit depth and channels kept).
Result<Bytes> encode_png(const Image& image);
Result<Bytes> encode_png(const Rows& rows);
// JPEG of 8-bit RGB pixels (three channels, depth 8) at the given quality.
Result<Bytes> encode_jpeg(const Image& rgb8, int quality);
Result<Bytes> encode_jpeg(const Rows& rgb8, int quality);

// The same picture as 8-bit RGB: alpha dropped, 16-bit samples scaled down,
// grey repeated into the three channels.
Image to_rgb8(const Image& image);

// An encoded picture and its MIME type.
struct Encoded {
    Bytes bytes;
    std::string mime;
};

// Pictures with alpha become PNG, with the JPEG path as the second try; the
// others go the JPEG path (8-bit RGB at `quality`). None when both fail (a
// side longer than JPEG can hold, for one).
std::optional<Encoded> try_encode_image(const Image& image, int quality);
std::optional<Encoded> try_encode_image(const Rows& rows, int quality);

// The same, with `fallback` as the result when both encoders fail.
Encoded encode_image(const Image& image, int quality, Encoded fallback);
Encoded encode_image(const Rows& rows, int quality, Encoded fallback);

}  // namespace qwl::images
