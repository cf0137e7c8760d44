// Separable triangle-filter resampling: one pass along the side that leaves
// the smaller intermediate buffer, then the other, both in single-precision
// floats with premultiplied alpha.
#include "images/resize.h"

#include <algorithm>
#include <cmath>

namespace qwl::images {
namespace {

// For each output position along one side: the first source position it
// reads and the weights of the consecutive source positions from there.
struct Weights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::size_t> offset;
    std::vector<float> w;
};

Weights triangle_weights(std::uint32_t in, std::uint32_t out) {
    Weights ws;
    ws.first.resize(out);
    ws.count.resize(out);
    ws.offset.resize(out);
    const double scale = double(in) / double(out);
    const double support = std::max(1.0, scale);
    for (std::uint32_t o = 0; o < out; ++o) {
        const double center = (o + 0.5) * scale;  // in source coordinates, pixel centres at i + 0.5
        double lo_d = std::floor(center - support);
        double hi_d = std::ceil(center + support);
        std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(lo_d));
        std::int64_t hi = std::min<std::int64_t>(std::int64_t(in) - 1, std::int64_t(hi_d));
        ws.offset[o] = ws.w.size();
        double sum = 0;
        std::size_t start = ws.w.size();
        for (std::int64_t i = lo; i <= hi; ++i) {
            double t = std::fabs((double(i) + 0.5 - center) / support);
            double v = t < 1.0 ? 1.0 - t : 0.0;
            ws.w.push_back(float(v));
            sum += v;
        }
        if (sum <= 0) {  // cannot happen for a sane size, but never divide by zero
            std::fill(ws.w.begin() + std::ptrdiff_t(start), ws.w.end(), 0.0f);
            ws.w[start] = 1.0f;
            sum = 1.0;
        }
        for (std::size_t k = start; k < ws.w.size(); ++k) ws.w[k] = float(ws.w[k] / sum);
        ws.first[o] = std::uint32_t(lo);
        ws.count[o] = std::uint32_t(hi - lo + 1);
    }
    return ws;
}

// Premultiplied float samples of the source, one pixel at a time.
template <class T>
struct SourcePixels {
    const std::vector<T>& s;
    std::uint32_t width;
    int ch;
    float max;
    void load(std::uint32_t x, std::uint32_t y, float* px) const {
        const T* p = &s[(std::size_t(y) * width + x) * ch];
        if (ch == 2 || ch == 4) {
            float a = float(p[ch - 1]) / max;
            for (int c = 0; c < ch - 1; ++c) px[c] = float(p[c]) * a;
            px[ch - 1] = float(p[ch - 1]);
        } else {
            for (int c = 0; c < ch; ++c) px[c] = float(p[c]);
        }
    }
};

struct FloatPixels {
    const std::vector<float>& s;
    std::uint32_t width;
    int ch;
    void load(std::uint32_t x, std::uint32_t y, float* px) const {
        const float* p = &s[(std::size_t(y) * width + x) * ch];
        for (int c = 0; c < ch; ++c) px[c] = p[c];
    }
};

// Along x: `in_w` x `h` source to `ws.first.size()` x `h`.
template <class Src>
std::vector<float> pass_x(const Src& src, std::uint32_t h, int ch, const Weights& ws) {
    const std::uint32_t out_w = std::uint32_t(ws.first.size());
    std::vector<float> out(std::size_t(out_w) * h * ch, 0.0f);
    float px[4];
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t o = 0; o < out_w; ++o) {
            float* acc = &out[(std::size_t(y) * out_w + o) * ch];
            const float* w = &ws.w[ws.offset[o]];
            for (std::uint32_t k = 0; k < ws.count[o]; ++k) {
                src.load(ws.first[o] + k, y, px);
                for (int c = 0; c < ch; ++c) acc[c] += w[k] * px[c];
            }
        }
    return out;
}

// Along y: `w` x `in_h` source to `w` x `ws.first.size()`.
template <class Src>
std::vector<float> pass_y(const Src& src, std::uint32_t w, int ch, const Weights& ws) {
    const std::uint32_t out_h = std::uint32_t(ws.first.size());
    std::vector<float> out(std::size_t(w) * out_h * ch, 0.0f);
    float px[4];
    for (std::uint32_t o = 0; o < out_h; ++o) {
        const float* wt = &ws.w[ws.offset[o]];
        for (std::uint32_t k = 0; k < ws.count[o]; ++k) {
            std::uint32_t y = ws.first[o] + k;
            for (std::uint32_t x = 0; x < w; ++x) {
                src.load(x, y, px);
                float* acc = &out[(std::size_t(o) * w + x) * ch];
                for (int c = 0; c < ch; ++c) acc[c] += wt[k] * px[c];
            }
        }
    }
    return out;
}

template <class T>
void store(const std::vector<float>& f, std::vector<T>& out, int ch, float max) {
    const std::size_t pixels = f.size() / ch;
    auto clamp = [&](float v) { return T(std::lround(std::clamp(v, 0.0f, max))); };
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* s = &f[p * ch];
        T* d = &out[p * ch];
        if (ch == 2 || ch == 4) {
            float a = std::clamp(s[ch - 1], 0.0f, max);
            for (int c = 0; c < ch - 1; ++c) d[c] = a > 0 ? clamp(s[c] * max / a) : T(0);
            d[ch - 1] = clamp(a);
        } else {
            for (int c = 0; c < ch; ++c) d[c] = clamp(s[c]);
        }
    }
}

template <class T>
std::vector<float> resample(const std::vector<T>& samples, const Image& in, std::uint32_t ow, std::uint32_t oh,
                            float max) {
    const int ch = in.channels;
    SourcePixels<T> src{samples, in.width, ch, max};
    Weights wx = triangle_weights(in.width, ow);
    Weights wy = triangle_weights(in.height, oh);
    // Filter first along the side whose pass leaves the smaller buffer.
    if (std::uint64_t(ow) * in.height <= std::uint64_t(in.width) * oh) {
        std::vector<float> mid = pass_x(src, in.height, ch, wx);
        return pass_y(FloatPixels{mid, ow, ch}, ow, ch, wy);
    }
    std::vector<float> mid = pass_y(src, in.width, ch, wy);
    return pass_x(FloatPixels{mid, in.width, ch}, oh, ch, wx);
}

}  // namespace

Size fit_inside(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (width == 0 || height == 0) return {width, height};
    const double factor = std::min(double(box) / double(width), double(box) / double(height));
    auto side = [&](std::uint32_t v) {
        double scaled = std::round(double(v) * factor);
        return scaled < 1.0 ? std::uint32_t(1) : std::uint32_t(scaled);
    };
    return {side(width), side(height)};
}

Image resize_triangle(const Image& in, std::uint32_t width, std::uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.channels = in.channels;
    out.depth = in.depth;
    out.allocate();
    if (in.width == 0 || in.height == 0 || width == 0 || height == 0) return out;
    if (in.depth == 16) store(resample(in.samples16, in, width, height, 65535.0f), out.samples16, in.channels, 65535.0f);
    else store(resample(in.samples8, in, width, height, 255.0f), out.samples8, in.channels, 255.0f);
    return out;
}

}  // namespace qwl::images
