#pragma once
// Photo files built in code for the decoder's tests and benchmarks: real JPEG streams made with
// TurboJPEG (with and without an EXIF block and thumbnail), stand-in streams that only have the
// structure of a JPEG, and TIFF-style RAW files holding them at chosen offsets.
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "decoder/image_types.hpp"
#include "../info/exif_fixture.hpp"

namespace decoder_fixture {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;
using exif_fixture::append;
using exif_fixture::segment;

// A JPEG of the given size whose pixel (x, y) has the colour `at(x, y)`.
inline Bytes encode_jpeg(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& at,
                         int quality = 92, int subsamp = TJSAMP_444) {
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            std::memcpy(&rgb[(std::size_t{y} * w + x) * 3], c.data(), 3);
        }
    tjhandle t = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tjCompress2(t, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &buf, &size, subsamp,
                    quality, 0) != 0) {
        tjDestroy(t);
        throw std::runtime_error("tjCompress2 failed");
    }
    Bytes out(buf, buf + size);
    tjFree(buf);
    tjDestroy(t);
    return out;
}

inline Bytes solid_jpeg(std::uint32_t w, std::uint32_t h, Rgb c, int quality = 92) {
    return encode_jpeg(w, h, [c](std::uint32_t, std::uint32_t) { return c; }, quality);
}

// Four quadrants: red top left, green top right, blue bottom left, white bottom right.
inline Rgb quadrant_colour(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!right && !bottom) return {255, 0, 0};
    if (right && !bottom) return {0, 255, 0};
    if (!right && bottom) return {0, 0, 255};
    return {255, 255, 255};
}
inline Bytes quadrant_jpeg(std::uint32_t w, std::uint32_t h) {
    return encode_jpeg(w, h, [w, h](std::uint32_t x, std::uint32_t y) { return quadrant_colour(x, y, w, h); });
}

// Where segments may go after SOI: past a leading JFIF APP0 segment.
inline std::size_t after_app0(const Bytes& j) {
    if (j.size() > 6 && j[2] == 0xFF && j[3] == 0xE0) return 4 + (std::size_t{j[4]} << 8 | j[5]);
    return 2;
}

inline Bytes insert_segments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
    const std::size_t at = after_app0(jpeg);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (const Bytes& s : segments) append(out, s);
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

// APP2 segments of filler that make a stream exactly `extra` bytes longer (extra 0 or ≥ 4).
inline std::vector<Bytes> filler_segments(std::size_t extra) {
    std::vector<Bytes> out;
    while (extra > 0) {
        std::size_t seg = std::min<std::size_t>(extra, 65537);
        if (extra - seg > 0 && extra - seg < 4) seg -= 4;  // leave room for a last whole segment
        if (seg < 4) throw std::logic_error("filler shorter than a segment");
        out.push_back(segment(0xE2, Bytes(seg - 4, 'P')));
        extra -= seg;
    }
    return out;
}

// The stream padded to at least `min_size` bytes.
inline Bytes padded(const Bytes& jpeg, std::size_t min_size) {
    if (jpeg.size() >= min_size) return jpeg;
    std::size_t extra = std::max<std::size_t>(min_size - jpeg.size(), 4);
    return insert_segments(jpeg, filler_segments(extra));
}

// A TIFF block: IFD0 with the given entries, then IFD1 pointing at `thumbnail` (when given), which
// follows the directories; offsets from the start of the block. `declared_length` replaces the
// thumbnail's length as written, `offset_shift` is added to its offset as written.
inline Bytes tiff_with_thumbnail(std::vector<exif_fixture::Entry> ifd0, const std::optional<Bytes>& thumbnail,
                                 std::optional<std::uint32_t> declared_length = {}, std::uint32_t offset_shift = 0,
                                 bool big_endian = false) {
    using namespace exif_fixture;
    auto build_with = [&](std::uint32_t offset) {
        Tiff t;
        t.big_endian = big_endian;
        Ifd i0{ifd0, thumbnail ? 1 : -1, {}, 0, {}};
        t.ifds.push_back(i0);
        if (thumbnail) {
            const std::uint32_t length = declared_length ? *declared_length : static_cast<std::uint32_t>(thumbnail->size());
            t.ifds.push_back(Ifd{{longs(0x0201, {offset}), longs(0x0202, {length})}, -1, {}, 0, {}});
        }
        return build(t);
    };
    Bytes tiff = build_with(0);
    if (!thumbnail) return tiff;
    tiff = build_with(static_cast<std::uint32_t>(tiff.size()) + offset_shift);
    append(tiff, *thumbnail);
    return tiff;
}

inline exif_fixture::Entry orientation_entry(std::uint16_t value) { return exif_fixture::shorts(0x0112, {value}); }

// A JPEG with an APP1 EXIF block (IFD0 entries, and an IFD1 thumbnail inside the block).
inline Bytes with_exif(const Bytes& jpeg, std::vector<exif_fixture::Entry> ifd0,
                       const std::optional<Bytes>& thumbnail = {}) {
    return insert_segments(jpeg, {exif_fixture::app1_exif(tiff_with_thumbnail(std::move(ifd0), thumbnail))});
}

// Bytes that hold no FF at all (so no marker), like undistinguished sensor data.
inline Bytes filler(std::size_t n, std::uint32_t seed = 1) {
    Bytes out(n);
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const std::uint8_t b = static_cast<std::uint8_t>(s >> 24);
        out[i] = b == 0xFF ? 0xFE : b;
    }
    return out;
}

// A file made of `head`, then each block at its offset, filler between and up to `total` bytes.
inline Bytes layout(const Bytes& head, const std::vector<std::pair<std::size_t, Bytes>>& blocks, std::size_t total = 0) {
    Bytes out = head;
    for (const auto& [offset, block] : blocks) {
        if (offset < out.size()) throw std::logic_error("overlapping blocks");
        append(out, filler(offset - out.size(), static_cast<std::uint32_t>(offset)));
        append(out, block);
    }
    if (out.size() < total) append(out, filler(total - out.size(), 7));
    return out;
}

// A stream with only the structure of a JPEG, exactly `total` bytes long: SOI, filler segments, a
// frame header of marker `sof` and the given size, a start of scan, entropy-coded bytes (with
// stuffed zeros and restart markers) and EOI. The codec cannot decode it.
inline Bytes structural_jpeg(std::uint8_t sof, std::uint16_t width, std::uint16_t height, std::size_t total) {
    const Bytes frame = segment(sof, Bytes{8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
                                           std::uint8_t(width), 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    const Bytes scan = segment(0xDA, Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    const std::size_t fixed = 2 + frame.size() + scan.size() + 2;
    if (total < fixed + 64) throw std::logic_error("structural stream too short");
    std::size_t entropy = 64;
    std::size_t pad = total - fixed - entropy;
    if (pad > 0 && pad < 4) {
        entropy += pad;
        pad = 0;
    }
    Bytes out{0xFF, 0xD8};
    for (const Bytes& s : filler_segments(pad)) append(out, s);
    append(out, frame);
    append(out, scan);
    Bytes data = filler(entropy, 3);
    for (std::size_t i = 10; i + 1 < data.size(); i += 25) {
        data[i] = 0xFF;
        data[i + 1] = (i / 25) % 2 ? 0x00 : static_cast<std::uint8_t>(0xD0 + (i / 50) % 8);
    }
    append(out, data);
    append(out, Bytes{0xFF, 0xD9});
    return out;
}

inline void write_file(const std::filesystem::path& p, const Bytes& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::array<std::uint8_t, 4> pixel(const decoder::PixelImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * img.width + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

// Whether the pixel is within `tolerance` of the colour on each of red, green and blue.
inline bool near(const std::array<std::uint8_t, 4>& p, Rgb c, int tolerance = 12) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - int(c[i])) > tolerance) return false;
    return true;
}

}  // namespace decoder_fixture
