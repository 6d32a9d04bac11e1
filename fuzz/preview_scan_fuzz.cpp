// The embedded-JPEG scan on arbitrary bytes: never crash or read outside the input, report only
// whole, ordered, disjoint streams, stay within linear work, and find exactly what a plain walk
// of every start of image (without the scan's memory of failed walks) finds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decoder/embedded_jpeg.hpp"
#include "info/exif.hpp"

namespace {

using decoder::EmbeddedJpeg;

struct RefWalk {
    bool complete = false;
    std::size_t end = 0;
    bool frame = false;
    std::uint32_t long_edge = 0;
};

// The same stream grammar, walked from scratch from one start of image.
RefWalk ref_walk(std::span<const std::uint8_t> b, std::size_t soi) {
    const std::size_t n = b.size();
    RefWalk w;
    bool scanned = false;
    std::size_t k = soi + 2;
    for (;;) {
        if (k >= n || b[k] != 0xFF) return w;
        while (k < n && b[k] == 0xFF) ++k;
        if (k >= n) return w;
        const std::uint8_t m = b[k];
        if (m == 0xD9) {
            w.complete = true;
            w.end = k + 1;
            return w;
        }
        if (m == 0x00 || m == 0xD8) return w;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            ++k;
            continue;
        }
        if (k + 2 >= n) return w;
        const std::size_t d = std::size_t{b[k + 1]} << 8 | b[k + 2];
        if (d < 2 || k + 1 + d > n) return w;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!w.frame && !scanned && sof && d > 6) {
            w.frame = true;
            const std::uint32_t h = std::uint32_t{b[k + 4]} << 8 | b[k + 5];
            const std::uint32_t wd = std::uint32_t{b[k + 6]} << 8 | b[k + 7];
            w.long_edge = h > wd ? h : wd;
        }
        const std::size_t seg_end = k + 1 + d;
        if (m != 0xDA) {
            k = seg_end;
            continue;
        }
        scanned = true;
        std::size_t t = seg_end;
        for (;;) {
            while (t < n && b[t] != 0xFF) ++t;
            if (t + 1 >= n) return w;
            const std::uint8_t c = b[t + 1];
            if (c == 0x00 || (c >= 0xD0 && c <= 0xD7)) {
                t += 2;
                continue;
            }
            break;
        }
        k = t;
    }
}

std::vector<EmbeddedJpeg> ref_scan(std::span<const std::uint8_t> b, std::size_t min_len) {
    std::vector<EmbeddedJpeg> out;
    std::size_t i = 0;
    while (i + 3 < b.size()) {
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) {
            const RefWalk w = ref_walk(b, i);
            if (w.complete) {
                if (w.frame && w.end - i >= min_len) out.push_back({i, w.end, w.long_edge});
                i = w.end;
                continue;
            }
        }
        ++i;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A small minimum length lets short inputs hold streams that count.
    for (std::size_t min_len : {std::size_t{16}, decoder::kMinEmbeddedJpegBytes}) {
        std::uint64_t work = 0;
        decoder::ScanOptions options;
        options.min_stream_bytes = min_len;
        options.work = &work;
        const auto found = decoder::find_embedded_jpegs(bytes, 1000, options);
        if (work > 4 * std::uint64_t{size} + 64) std::abort();
        std::uint64_t last_end = 1000;
        for (const EmbeddedJpeg& e : found) {
            if (e.start < last_end || e.end > 1000 + size || e.end - e.start < min_len) std::abort();
            const std::size_t s = static_cast<std::size_t>(e.start - 1000), t = static_cast<std::size_t>(e.end - 1000);
            if (data[s] != 0xFF || data[s + 1] != 0xD8 || data[s + 2] != 0xFF || data[t - 2] != 0xFF || data[t - 1] != 0xD9)
                std::abort();
            last_end = e.end;
            // What the decoder does next with a candidate: its own EXIF orientation.
            (void)exif::Exif::parse(bytes.subspan(s, t - s));
        }
        auto want = ref_scan(bytes, min_len);
        for (auto& e : want) {
            e.start += 1000;
            e.end += 1000;
        }
        if (found != want) std::abort();
    }
    return 0;
}
