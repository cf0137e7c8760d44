// Separable resampling (triangle or Lanczos-3 filter): along x, then along y,
// in single-precision floats with premultiplied alpha.
#include "images/resize.h"

#include <algorithm>
#include <cmath>

namespace qwl::images {
namespace {

// For each output position along one side: the first source position it
// reads and the weights of the consecutive source positions from there.
struct Weights {
    // These three vectors hold one entry per output position and are indexed together.
    std::vector<std::uint32_t> first;
    // Varies by position: windows cut off at the picture's edge hold fewer weights than those in
    // the middle.
    std::vector<std::uint32_t> count;
    // Where a position's weights begin in `w`; its `count` weights follow from there without a
    // gap.
    std::vector<std::size_t> offset;
    // The weights of all output positions back to back, in output order. Those of one position add
    // up to 1, apart from rounding.
    std::vector<float> w;
};

enum class Filter { triangle, lanczos3 };

// At 0 the quotient would be 0/0, so its limit, 1, is returned directly.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

// The filter's value at `t` source pixels (scaled to the reduction) from the
// centre, and how far it reaches.
double filter_at(Filter f, double t) {
    t = std::fabs(t);
    if (f == Filter::triangle) return t < 1.0 ? 1.0 - t : 0.0;
    // Goes negative between 1 and 3: at t = 1.5 it is about -0.212 * 0.637 = -0.135. Results can
    // therefore leave the sample range, which is why `store` clamps.
    return t < 3.0 ? sinc(t) * sinc(t / 3.0) : 0.0;
}
// Has to agree with the cut-offs in `filter_at`: a smaller radius would drop source pixels that
// still have weight, a larger one would only add zeros.
double filter_radius(Filter f) { return f == Filter::triangle ? 1.0 : 3.0; }

// Works on one side at a time, so the same function serves width and height. Both `in` and `out`
// must be above 0; `resize_with` handles empty sizes before coming here. For in = 8, out = 4 and
// the triangle, scale and support are 2; position 0 has its centre at 1.0 and reads sources 0 to 3
// with raw weights 0.75, 0.75, 0.25 and 0, which are then divided by their sum, 1.75.
Weights filter_weights(std::uint32_t in, std::uint32_t out, Filter filter) {
    Weights ws;
    ws.first.resize(out);
    ws.count.resize(out);
    ws.offset.resize(out);
    const double scale = double(in) / double(out);
    // When shrinking, the filter widens with the reduction. When enlarging, it stays at its own
    // width, since a narrower one could fall between source pixels.
    const double stretch = std::max(1.0, scale);
    const double support = stretch * filter_radius(filter);
    for (std::uint32_t o = 0; o < out; ++o) {
        const double center = (o + 0.5) * scale;  // in source coordinates, pixel centres at i + 0.5
        double lo_d = std::floor(center - support);
        double hi_d = std::ceil(center + support);
        // Signed, because the window of the first positions starts before pixel 0 (at -1 in the
        // example above). Positions outside the picture are left out, not replaced by repeated
        // edge pixels.
        std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(lo_d));
        std::int64_t hi = std::min<std::int64_t>(std::int64_t(in) - 1, std::int64_t(hi_d));
        ws.offset[o] = ws.w.size();
        double sum = 0;
        std::size_t start = ws.w.size();
        for (std::int64_t i = lo; i <= hi; ++i) {
            double v = filter_at(filter, (double(i) + 0.5 - center) / stretch);
            ws.w.push_back(float(v));
            sum += v;
        }
        if (sum == 0) {  // cannot happen for a sane size, but never divide by zero
            std::fill(ws.w.begin() + std::ptrdiff_t(start), ws.w.end(), 0.0f);
            ws.w[start] = 1.0f;
            sum = 1.0;
        }
        // Dividing by the sum of the weights really used makes up for windows cut at the edges and
        // for sampling the filter at discrete points, so an area of one colour keeps its value.
        for (std::size_t k = start; k < ws.w.size(); ++k) ws.w[k] = float(ws.w[k] / sum);
        ws.first[o] = std::uint32_t(lo);
        ws.count[o] = std::uint32_t(hi - lo + 1);
    }
    return ws;
}

// One source row as premultiplied float samples.
template <int ch, class T>
void load_row(const SampleVector<T>& s, std::uint32_t width, std::uint32_t y, float max, float* out) {
    const T* p = &s[std::size_t(y) * width * ch];
    const std::size_t n = std::size_t(width) * ch;
    if (ch == 2 || ch == 4) {
        for (std::size_t i = 0; i < n; i += ch) {
            // Only the colours are scaled, by alpha as a fraction of `max`; alpha itself stays in
            // sample units. With 8 bits, colour 200 at alpha 128 becomes 200 * 128 / 255 = 100.4,
            // and `store` undoes this with the same `max`.
            const float a = float(p[i + ch - 1]) / max;
            for (int c = 0; c < ch - 1; ++c) out[i + c] = float(p[i + c]) * a;
            out[i + ch - 1] = float(p[i + ch - 1]);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = float(p[i]);
    }
}

// Along x: each source row, made float once, to `ws.first.size()` samples.
template <int ch, class T>
SampleVector<float> pass_x(const SampleVector<T>& s, std::uint32_t in_w, std::uint32_t h, float max,
                           const Weights& ws) {
    const std::uint32_t out_w = std::uint32_t(ws.first.size());
    SampleVector<float> out(std::size_t(out_w) * h * ch);
    // A scratch buffer for a single source row, overwritten for each y, so the float copy of the
    // source never grows beyond one row.
    SampleVector<float> row(std::size_t(in_w) * ch);
    for (std::uint32_t y = 0; y < h; ++y) {
        load_row<ch>(s, in_w, y, max, row.data());
        float* dst = &out[std::size_t(y) * out_w * ch];
        for (std::uint32_t o = 0; o < out_w; ++o, dst += ch) {
            const float* w = &ws.w[ws.offset[o]];
            const float* src = &row[std::size_t(ws.first[o]) * ch];
            float acc[ch] = {};
            for (std::uint32_t k = 0; k < ws.count[o]; ++k, src += ch)
                for (int c = 0; c < ch; ++c) acc[c] += w[k] * src[c];
            for (int c = 0; c < ch; ++c) dst[c] = acc[c];
        }
    }
    return out;
}

// Along y over float rows of `w` pixels: whole rows are weighted and added.
SampleVector<float> pass_y(const SampleVector<float>& in, std::uint32_t w, int ch, const Weights& ws) {
    // The height of the result comes from the weights alone; `in` must have as many rows as the
    // `in` side they were built for.
    const std::uint32_t out_h = std::uint32_t(ws.first.size());
    const std::size_t stride = std::size_t(w) * ch;
    SampleVector<float> out(stride * out_h);
    for (std::uint32_t o = 0; o < out_h; ++o) {
        float* dst = &out[std::size_t(o) * stride];
        const float* wt = &ws.w[ws.offset[o]];
        for (std::uint32_t k = 0; k < ws.count[o]; ++k) {
            const float* src = &in[std::size_t(ws.first[o] + k) * stride];
            const float wk = wt[k];
            // The first row is assigned, not added, so the result does not depend on what `out`
            // held before. This relies on each position having at least one weight, which
            // `filter_weights` ensures for a non-empty side.
            if (k == 0) {
                for (std::size_t i = 0; i < stride; ++i) dst[i] = wk * src[i];
            } else {
                for (std::size_t i = 0; i < stride; ++i) dst[i] += wk * src[i];
            }
        }
    }
    return out;
}

// Turns filtered floats back into samples of type T, dividing the colours by alpha again. `out`
// must already be allocated with as many samples as `f` has.
template <class T>
void store(const SampleVector<float>& f, SampleVector<T>& out, int ch, float max) {
    const std::size_t pixels = f.size() / ch;
    // Clamps before rounding, so an overshoot such as 260.3 or -4 becomes 255 or 0 and does not
    // wrap in the narrower type.
    auto clamp = [&](float v) { return T(std::lround(std::clamp(v, 0.0f, max))); };
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* s = &f[p * ch];
        T* d = &out[p * ch];
        if (ch == 2 || ch == 4) {
            float a = std::clamp(s[ch - 1], 0.0f, max);
            // Divides by the clamped alpha, the same value that is stored below. Where alpha is 0
            // there is no colour to recover, so the colours become 0 and the division is skipped.
            for (int c = 0; c < ch - 1; ++c) d[c] = a > 0 ? clamp(s[c] * max / a) : T(0);
            d[ch - 1] = clamp(a);
        } else {
            for (int c = 0; c < ch; ++c) d[c] = clamp(s[c]);
        }
    }
}

template <class T>
SampleVector<float> resample(const SampleVector<T>& samples, const Image& in, std::uint32_t ow, std::uint32_t oh,
                            float max, Filter filter) {
    // Previews keep the aspect, so filtering along x first leaves an
    // intermediate no larger than the other order would.
    const Weights wx = filter_weights(in.width, ow, filter);
    SampleVector<float> mid;
    // The channel count is a constant inside each pass, so the per-pixel
    // loops unroll.
    switch (in.channels) {
        case 1: mid = pass_x<1>(samples, in.width, in.height, max, wx); break;
        case 2: mid = pass_x<2>(samples, in.width, in.height, max, wx); break;
        case 3: mid = pass_x<3>(samples, in.width, in.height, max, wx); break;
        default: mid = pass_x<4>(samples, in.width, in.height, max, wx); break;
    }
    // The second pass runs over rows already `ow` pixels wide, while still `in.height` of them, so
    // its weights depend only on the heights.
    return pass_y(mid, ow, in.channels, filter_weights(in.height, oh, filter));
}

}  // namespace

// Also enlarges: 100 x 50 in a box of 400 gives 400 x 200, so a caller that wants small pictures
// left alone must check first. A side of 0 is returned unchanged, before it could be divided by.
Size fit_inside(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (width == 0 || height == 0) return {width, height};
    const double factor = std::min(double(box) / double(width), double(box) / double(height));
    auto side = [&](std::uint32_t v) {
        double scaled = std::round(double(v) * factor);
        // Keeps very long pictures from losing a side: 4000 x 3 in a box of 400 has factor 0.1,
        // and 0.3 would round to 0.
        return scaled < 1.0 ? std::uint32_t(1) : std::uint32_t(scaled);
    };
    return {side(width), side(height)};
}

namespace {

Image resize_with(const Image& in, std::uint32_t width, std::uint32_t height, Filter filter) {
    Image out;
    out.width = width;
    out.height = height;
    out.channels = in.channels;
    out.depth = in.depth;
    if (in.width == 0 || in.height == 0 || width == 0 || height == 0) {
        // With no source pixels or no target pixels there is nothing to weight, and
        // `filter_weights` would divide by a zero `out`. The result still carries the requested
        // size, channels and depth.
        out.allocate_zeroed();
        return out;
    }
    // Has to come before `store`, which writes into the existing samples and does not grow them.
    out.allocate();
    if (in.depth == 16)
        store(resample(in.samples16, in, width, height, 65535.0f, filter), out.samples16, in.channels, 65535.0f);
    else
        store(resample(in.samples8, in, width, height, 255.0f, filter), out.samples8, in.channels, 255.0f);
    return out;
}

}  // namespace

std::uint32_t shrink_factor(std::uint32_t from_w, std::uint32_t from_h, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 1;
    // The doubling is done in 64 bits so that a large target cannot wrap. From 4000 x 3000 to 400
    // x 300 both quotients are 5, which leaves 800 x 600 for the resampling.
    const std::uint32_t f = std::min(from_w / (2 * std::uint64_t(width)), from_h / (2 * std::uint64_t(height)));
    // The quotient is 0 when a side is less than twice its target; 1 then means no averaging.
    return std::max<std::uint32_t>(1, f);
}

// Uses `factor_`, already raised to at least 1, for the divisions below. Sizes round up, so a
// width of 10 with factor 4 gives 3 columns, the last averaging 2 source columns. The sums cover a
// single output row and are reused for each band.
BoxShrinker::BoxShrinker(std::uint32_t width, std::uint32_t height, int channels, int depth, std::uint32_t factor)
    : width_(width), height_(height), factor_(std::max<std::uint32_t>(1, factor)), channels_(channels), depth_(depth) {
    out_.width = (width + factor_ - 1) / factor_;
    out_.height = (height + factor_ - 1) / factor_;
    out_.channels = channels;
    out_.depth = depth;
    out_.allocate();
    sums_.assign(std::size_t(out_.width) * channels, 0);
    counts_.assign(out_.width, 0);
}

namespace {

// Adds one row into the per-block sums; colours weighted by alpha.
template <class T, int ch>
void sum_row(const T* p, std::uint32_t width, std::uint32_t factor, std::uint64_t* sums, std::uint32_t* counts) {
    constexpr bool alpha = ch == 2 || ch == 4;
    for (std::uint32_t x0 = 0, ox = 0; x0 < width; x0 += factor, ++ox) {
        // The last block stops at the picture's edge; `counts` then receives the smaller number of
        // pixels.
        const std::uint32_t x1 = std::min(width, x0 + factor);
        std::uint64_t acc[ch] = {};
        for (std::uint32_t x = x0; x < x1; ++x) {
            const T* px = p + std::size_t(x) * ch;
            if constexpr (alpha) {
                const std::uint64_t a = px[ch - 1];
                // Widened before multiplying: with 16-bit samples one product can reach 65535 *
                // 65535 = 4294836225, so the sum of two would no longer fit in 32 bits.
                for (int c = 0; c < ch - 1; ++c) acc[c] += std::uint64_t(px[c]) * a;
                acc[ch - 1] += a;
            } else {
                for (int c = 0; c < ch; ++c) acc[c] += px[c];
            }
        }
        std::uint64_t* sum = sums + std::size_t(ox) * ch;
        for (int c = 0; c < ch; ++c) sum[c] += acc[c];
        counts[ox] += x1 - x0;
    }
}

// Picks the instance for a channel count known only at run time, so that the inner loops of
// `sum_row` have a constant bound.
template <class T>
void sum_row_any(const T* p, int ch, std::uint32_t width, std::uint32_t factor, std::uint64_t* sums,
                 std::uint32_t* counts) {
    switch (ch) {
        case 1: return sum_row<T, 1>(p, width, factor, sums, counts);
        case 2: return sum_row<T, 2>(p, width, factor, sums, counts);
        case 3: return sum_row<T, 3>(p, width, factor, sums, counts);
        default: return sum_row<T, 4>(p, width, factor, sums, counts);
    }
}

}  // namespace

// Accumulates the row and writes an output row whenever a band is complete. With height 10 and
// factor 4, bands close after rows 4 and 8, and the last after 2 * 4 + 2 = 10. Rows beyond the
// picture's height are ignored.
void BoxShrinker::add_row(const void* row) {
    if (next_out_row_ >= out_.height) return;
    if (depth_ == 16)
        sum_row_any(static_cast<const std::uint16_t*>(row), channels_, width_, factor_, sums_.data(), counts_.data());
    else
        sum_row_any(static_cast<const std::uint8_t*>(row), channels_, width_, factor_, sums_.data(), counts_.data());
    // A band is done after `factor` rows, or at the last row of the picture.
    if (++rows_in_band_ == factor_ || std::uint64_t(next_out_row_) * factor_ + rows_in_band_ == height_) flush_band();
}

void BoxShrinker::flush_band() {
    if (rows_in_band_ == 0 || next_out_row_ >= out_.height) return;
    const int ch = channels_;
    const bool alpha = ch == 2 || ch == 4;
    const std::size_t base = std::size_t(next_out_row_) * out_.width * ch;
    for (std::uint32_t ox = 0; ox < out_.width; ++ox) {
        const std::uint64_t n = counts_[ox];
        const std::uint64_t* sum = &sums_[std::size_t(ox) * ch];
        for (int c = 0; c < ch; ++c) {
            std::uint64_t v;
            // Alpha and plain channels are averaged over all pixels of the block, colours over the
            // sum of alpha; adding half the divisor rounds to nearest. For colour 200 at alpha 255
            // beside a fully transparent pixel, the colour is 51000 / 255 = 200 and alpha (255 +
            // 1) / 2 = 128.
            if (!alpha || c == ch - 1) v = n ? (sum[c] + n / 2) / n : 0;
            else v = sum[ch - 1] ? (sum[c] + sum[ch - 1] / 2) / sum[ch - 1] : 0;  // unpremultiplied
            const std::size_t i = base + std::size_t(ox) * ch + c;
            // The narrowing loses nothing, since a rounded average cannot exceed the largest
            // sample that went into it.
            if (depth_ == 16) out_.samples16[i] = std::uint16_t(v);
            else out_.samples8[i] = std::uint8_t(v);
        }
    }
    // The sums must start from zero for the next band, or its averages would include this one's
    // pixels.
    std::fill(sums_.begin(), sums_.end(), 0);
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_in_band_ = 0;
    ++next_out_row_;
}

Image shrink_box(const Image& image, std::uint32_t factor) {
    BoxShrinker shrinker(image.width, image.height, image.channels, image.depth, factor);
    // Counted in samples, not bytes: it is added to typed pointers before `add_row` takes them as
    // void.
    const std::size_t stride = std::size_t(image.width) * image.channels;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (image.depth == 16) shrinker.add_row(image.samples16.data() + stride * y);
        else shrinker.add_row(image.samples8.data() + stride * y);
    }
    return shrinker.take();
}

Image resize_triangle(const Image& in, std::uint32_t width, std::uint32_t height) {
    return resize_with(in, width, height, Filter::triangle);
}

Image resize_lanczos3(const Image& in, std::uint32_t width, std::uint32_t height) {
    return resize_with(in, width, height, Filter::lanczos3);
}

}  // namespace qwl::images
