#include "decoder/resample.hpp"

#include "decoder/raw_buffer.hpp"
#include "decoder/row_split.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>


namespace decoder {
namespace {

// The contributions of input pixels to each output pixel along one axis.
struct Taps {
    std::vector<std::uint32_t> first;  // first input index, per output index
    std::vector<std::uint32_t> count;  // number of input pixels, per output index
    std::vector<float> weights;        // `stride` slots per output index, normalised to sum 1
    std::uint32_t stride = 0;
};

double tent(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) { return x > -3.0 && x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

Taps make_taps(std::uint32_t in, std::uint32_t out, ResampleFilter filter) {
    const double radius = filter == ResampleFilter::tent ? 1.0 : 3.0;
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    // Downscaling stretches the filter over the input so that every input pixel is weighed.
    const double filter_scale = std::max(scale, 1.0);
    const double support = radius * filter_scale;

    Taps t;
    t.stride = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<std::size_t>(out) * t.stride, 0.f);
    std::vector<double> w(t.stride);
    for (std::uint32_t i = 0; i < out; ++i) {
        // Pixel centres sit at half-integer positions on both axes.
        const double center = (i + 0.5) * scale;
        std::int64_t lo = static_cast<std::int64_t>(std::floor(center - support + 0.5));
        std::int64_t hi = static_cast<std::int64_t>(std::floor(center + support + 0.5));
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min<std::int64_t>(hi, in);
        hi = std::min<std::int64_t>(hi, lo + t.stride);
        std::uint32_t n = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 0));
        double total = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double x = (static_cast<double>(lo + k) - center + 0.5) / filter_scale;
            w[k] = filter == ResampleFilter::tent ? tent(x) : lanczos3(x);
            total += w[k];
        }
        // Zero weights at either end cost time and change nothing.
        std::uint32_t skip = 0;
        while (skip < n && w[skip] == 0.0) ++skip;
        while (n > skip && w[n - 1] == 0.0) --n;
        if (n == skip || total == 0.0) {
            // Cannot happen with these filters (the pixel under the centre always weighs); keep
            // the nearest pixel rather than dividing by zero.
            const std::int64_t nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(center), 0, in - 1);
            t.first[i] = static_cast<std::uint32_t>(nearest);
            t.count[i] = 1;
            t.weights[static_cast<std::size_t>(i) * t.stride] = 1.f;
            continue;
        }
        t.first[i] = static_cast<std::uint32_t>(lo + skip);
        t.count[i] = n - skip;
        float* dst = &t.weights[static_cast<std::size_t>(i) * t.stride];
        for (std::uint32_t k = skip; k < n; ++k) dst[k - skip] = static_cast<float>(w[k] / total);
    }
    return t;
}

inline std::uint8_t to_byte(float v) {
    v += 0.5f;
    v = v < 0.f ? 0.f : (v > 255.f ? 255.f : v);
    return static_cast<std::uint8_t>(v);
}

struct Job {
    const std::uint8_t* src;
    std::size_t src_stride;  // bytes per input row
    std::uint32_t src_width;
    std::uint8_t* dst;
    std::uint32_t dst_width;
    const Taps* h;
    const Taps* v;
};

// GCC/Clang vector types: the inner loops are written over them so they are vectorised whatever
// the optimisation level (the arithmetic per element is the scalar one, in the same order).
using F4 = float __attribute__((vector_size(16)));
using F16 = float __attribute__((vector_size(64)));
using U8x16 = std::uint8_t __attribute__((vector_size(16)));

// acc[i] = w * row[i] (first) or acc[i] += w * row[i] over n elements.
template <bool First>
void weigh_row(float* acc, const std::uint8_t* row, float w, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        U8x16 b;
        std::memcpy(&b, row + i, sizeof b);
        F16 a = w * __builtin_convertvector(b, F16);
        if constexpr (!First) {
            F16 old;
            std::memcpy(&old, acc + i, sizeof old);
            a = old + a;
        }
        std::memcpy(acc + i, &a, sizeof a);
    }
    for (; i < n; ++i) acc[i] = First ? w * static_cast<float>(row[i]) : acc[i] + w * static_cast<float>(row[i]);
}

// Output rows [first, end): the weighed sum of the output row's input rows, then the horizontal
// filter over that sum, four channels at a time. A row's bytes depend on nothing but the input,
// so any split of the rows gives the same image.
void run_rows(const Job& job, std::uint32_t first, std::uint32_t end) {
    const std::size_t in_floats = static_cast<std::size_t>(job.src_width) * 4;
    std::vector<float> acc(in_floats);
    for (std::uint32_t y = first; y < end; ++y) {
        const float* wv = &job.v->weights[static_cast<std::size_t>(y) * job.v->stride];
        const std::uint32_t nv = job.v->count[y];
        const std::uint8_t* row = job.src + static_cast<std::size_t>(job.v->first[y]) * job.src_stride;
        weigh_row<true>(acc.data(), row, wv[0], in_floats);
        for (std::uint32_t k = 1; k < nv; ++k)
            weigh_row<false>(acc.data(), row + static_cast<std::size_t>(k) * job.src_stride, wv[k], in_floats);

        std::uint8_t* out = job.dst + static_cast<std::size_t>(y) * job.dst_width * 4;
        for (std::uint32_t x = 0; x < job.dst_width; ++x) {
            const float* wh = &job.h->weights[static_cast<std::size_t>(x) * job.h->stride];
            const std::uint32_t nh = job.h->count[x];
            const float* s = acc.data() + static_cast<std::size_t>(job.h->first[x]) * 4;
            F4 c = {0.f, 0.f, 0.f, 0.f};
            for (std::uint32_t k = 0; k < nh; ++k) {
                F4 px;
                std::memcpy(&px, s + 4 * k, sizeof px);
                c += wh[k] * px;
            }
            const std::uint8_t a = to_byte(c[3]);
            out[4 * x + 0] = std::min(to_byte(c[0]), a);
            out[4 * x + 1] = std::min(to_byte(c[1]), a);
            out[4 * x + 2] = std::min(to_byte(c[2]), a);
            out[4 * x + 3] = a;
        }
    }
}

// Below this many multiply-adds a resize stays on the calling thread.
constexpr std::uint64_t kSplitWork = std::uint64_t{1} << 22;
constexpr std::uint64_t kWorkPerTask = std::uint64_t{1} << 19;

}  // namespace

tbb::task_arena& pipeline_arena() {
    // Never destroyed: worker threads may still run in it while the process ends.
    static tbb::task_arena* arena = new tbb::task_arena();
    return *arena;
}

PixelImage resize(const PixelImage& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                  ResampleSplit split) {
    const std::size_t declared = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.pixels.size() < declared) return {};
    return resize(image.pixels.data(), image.width, image.height, width, height, filter, split);
}

PixelImage resize(const std::uint8_t* pixels, std::uint32_t source_width, std::uint32_t source_height,
                  std::uint32_t width, std::uint32_t height, ResampleFilter filter, ResampleSplit split) {
    PixelImage out;
    if (!pixels || source_width == 0 || source_height == 0 || width == 0 || height == 0) return out;
    out.width = width;
    out.height = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    out.pixels.reserve(bytes);
    prepare_pages(out.pixels.data(), bytes);
    out.pixels.resize(bytes);

    const Taps h = make_taps(source_width, width, filter);
    const Taps v = make_taps(source_height, height, filter);
    const Job job{pixels, static_cast<std::size_t>(source_width) * 4, source_width,
                  out.pixels.data(), width, &h, &v};

    // Work of one output row: the vertical sum over the input width and the horizontal pass.
    const std::uint64_t row_work = std::uint64_t{source_width} * 4 * v.stride + std::uint64_t{width} * 4 * h.stride;
    const bool threads = split == ResampleSplit::always ||
                         (split == ResampleSplit::automatic && row_work * height >= kSplitWork);
    if (!threads || height < 2) {
        run_rows(job, 0, height);
        return out;
    }
    const std::uint32_t grain = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kWorkPerTask / row_work));
    split_rows(height, grain, [&](std::uint32_t begin, std::uint32_t end) { run_rows(job, begin, end); });
    return out;
}

ImageSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t bound) {
    if (std::max(width, height) <= bound) return {width, height};
    const double factor = std::min(static_cast<double>(bound) / width, static_cast<double>(bound) / height);
    auto side = [factor](std::uint32_t s) {
        const double scaled = std::round(static_cast<double>(s) * factor);
        return static_cast<std::uint32_t>(std::max(scaled, 1.0));
    };
    return {side(width), side(height)};
}

}  // namespace decoder
