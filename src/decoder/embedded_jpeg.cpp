#include "decoder/embedded_jpeg.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace decoder {
namespace {

// One bit per byte of the scanned buffer, in pages allocated on first write, so a scan that walks
// little of a large buffer costs little memory.
class PagedBits {
public:
    explicit PagedBits(std::size_t bits) : pages_((bits >> kPageShift) + 1) {}

    bool test(std::size_t i) const {
        const auto& page = pages_[i >> kPageShift];
        if (!page) return false;
        const std::size_t o = i & kPageMask;
        return (page[o >> 6] >> (o & 63)) & 1u;
    }
    void set(std::size_t i) {
        const std::size_t o = i & kPageMask;
        page(i)[o >> 6] |= std::uint64_t{1} << (o & 63);
    }
    // Sets [first, end).
    void set_range(std::size_t first, std::size_t end) {
        while (first < end) {
            const std::size_t o = first & kPageMask;
            const unsigned bit = static_cast<unsigned>(o & 63);
            const std::size_t n = std::min<std::size_t>(64 - bit, end - first);
            const std::uint64_t ones = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
            page(first)[o >> 6] |= ones << bit;
            first += n;
        }
    }
    // The first set bit in [first, end), or `end`; [first, end) lies within one page.
    std::size_t first_set(std::size_t first, std::size_t end) const {
        const auto& page = pages_[first >> kPageShift];
        if (!page || first >= end) return end;
        const std::size_t base = first & ~kPageMask;
        std::size_t o = first - base;
        const std::size_t stop = end - base;
        while (o < stop) {
            std::uint64_t word = page[o >> 6] >> (o & 63);
            if (word) {
                const std::size_t hit = o + static_cast<std::size_t>(__builtin_ctzll(word));
                return hit < stop ? base + hit : end;
            }
            o = (o | 63) + 1;
        }
        return end;
    }

    static constexpr std::size_t kPageShift = 18;  // 256 Ki bits (32 KiB) a page
    static constexpr std::size_t kPageMask = (std::size_t{1} << kPageShift) - 1;

private:
    std::uint64_t* page(std::size_t i) {
        auto& p = pages_[i >> kPageShift];
        if (!p) p = std::make_unique<std::uint64_t[]>((kPageMask + 1) / 64);  // zeroed
        return p.get();
    }
    std::vector<std::unique_ptr<std::uint64_t[]>> pages_;
};

constexpr bool is_frame_header(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
// Bytes that may follow FF inside entropy-coded data: a stuffed zero or a restart marker.
constexpr bool continues_entropy_data(std::uint8_t m) { return m == 0x00 || (m >= 0xD0 && m <= 0xD7); }

class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> bytes)
        : b_(bytes.data()), n_(bytes.size()), markers_(bytes.size()), entropy_(bytes.size()) {}

    std::vector<EmbeddedJpeg> run(std::uint64_t base, std::size_t min_stream_bytes) {
        std::vector<EmbeddedJpeg> out;
        std::size_t i = 0;
        while (i + 3 < n_) {
            const void* ff = std::memchr(b_ + i, 0xFF, n_ - i);
            if (!ff) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b_);
            if (i + 3 >= n_) break;
            if (b_[i + 1] != 0xD8 || b_[i + 2] != 0xFF) {
                ++i;
                continue;
            }
            const Walk w = walk(i);
            if (!w.complete) {
                ++i;
                continue;
            }
            if (w.frame && w.end - i >= min_stream_bytes) out.push_back({base + i, base + w.end, w.long_edge});
            i = w.end;
        }
        return out;
    }

    std::uint64_t work = 0;

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kChunk = 4096;  // a power of two, at most a page of PagedBits

    struct Walk {
        bool complete = false;
        std::size_t end = 0;
        bool frame = false;
        bool scanned = false;
        std::uint32_t long_edge = 0;
    };

    std::uint32_t be16(std::size_t p) const { return std::uint32_t{b_[p]} << 8 | b_[p + 1]; }

    // The position of the FF that ends the entropy-coded data starting at `t`, or npos when the
    // data runs to the end of the buffer or into data an earlier walk scanned: that walk failed
    // (a successful one moves the scan past all it touched), and from any byte of its data the
    // next marker is the one it found, so this walk would fail the same way.
    std::size_t entropy_end(std::size_t t) {
        std::size_t pos = t;
        std::size_t chunk_end = 0, limit = 0;
        for (;;) {
            if (pos >= n_) {
                entropy_.set_range(t, n_);
                return npos;
            }
            if (pos >= chunk_end || pos > limit) {
                chunk_end = std::min(n_, (pos | (kChunk - 1)) + 1);
                limit = entropy_.first_set(pos, chunk_end);
            }
            const void* ff = std::memchr(b_ + pos, 0xFF, limit - pos);
            if (!ff) {
                work += limit - pos;
                if (limit < chunk_end) {
                    entropy_.set_range(t, limit);
                    return npos;
                }
                pos = chunk_end;
                continue;
            }
            const std::size_t y = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b_);
            work += y + 1 - pos;
            if (y + 1 >= n_) {
                entropy_.set_range(t, n_);
                return npos;
            }
            if (continues_entropy_data(b_[y + 1])) {
                pos = y + 2;
                continue;
            }
            entropy_.set_range(t, y);
            return y;
        }
    }

    // Walks the stream whose FF D8 FF is at `soi`. Every marker position is recorded; meeting one
    // an earlier walk recorded ends the walk as that one ended: in failure.
    Walk walk(std::size_t soi) {
        Walk w;
        std::size_t k = soi + 2;
        for (;;) {
            if (k >= n_ || b_[k] != 0xFF) return w;
            do {  // the marker's FF and any fill bytes before its code
                if (markers_.test(k)) return w;
                markers_.set(k);
                ++work;
                ++k;
            } while (k < n_ && b_[k] == 0xFF);
            if (k >= n_ || markers_.test(k)) return w;
            const std::size_t code_at = k;
            markers_.set(code_at);
            ++work;
            const std::uint8_t m = b_[code_at];
            if (m == 0xD9) {
                w.complete = true;
                w.end = code_at + 1;
                return w;
            }
            if (m == 0x00 || m == 0xD8) return w;  // no marker / a second start of image
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
                k = code_at + 1;
                continue;
            }
            if (code_at + 2 >= n_) return w;
            const std::size_t length = be16(code_at + 1);
            if (length < 2) return w;
            const std::size_t segment_end = code_at + 1 + length;
            if (segment_end > n_) return w;
            // Only a frame header before the first scan describes the stream's image.
            if (!w.frame && !w.scanned && is_frame_header(m) && length > 6) {
                w.frame = true;
                w.long_edge = std::max(be16(code_at + 4), be16(code_at + 6));
            }
            if (m == 0xDA) {  // start of scan: the entropy-coded data follows its header
                w.scanned = true;
                const std::size_t next = entropy_end(segment_end);
                if (next == npos) return w;
                k = next;
                continue;
            }
            k = segment_end;
        }
    }

    const std::uint8_t* b_;
    std::size_t n_;
    PagedBits markers_;  // marker positions (FF, fill bytes and codes) walked
    PagedBits entropy_;  // entropy-coded bytes scanned
};

}  // namespace

std::vector<EmbeddedJpeg> find_embedded_jpegs(std::span<const std::uint8_t> bytes, std::uint64_t base,
                                              const ScanOptions& options) {
    if (bytes.size() < 4) {
        if (options.work) *options.work = 0;
        return {};
    }
    Scanner scanner(bytes);
    auto out = scanner.run(base, options.min_stream_bytes);
    if (options.work) *options.work = scanner.work;
    return out;
}

}  // namespace decoder
