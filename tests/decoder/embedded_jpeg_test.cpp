// The byte scan for embedded JPEG streams: where streams end, which ones count, and its cost on
// inputs built to make a naive scan quadratic.
#include <gtest/gtest.h>

#include "decoder/decoder_fixture.hpp"
#include "decoder/embedded_jpeg.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace decoder_embedded_jpeg_test {

namespace {

using decoder::EmbeddedJpeg;
using decoder::find_embedded_jpegs;
using namespace decoder_fixture;

std::vector<EmbeddedJpeg> scan(const Bytes& b, std::uint64_t base = 0) { return find_embedded_jpegs(b, base); }

TEST(EmbeddedJpegScan, PreviewHoldingAnExifThumbnailIsOneStream) {
    // The thumbnail inside the preview's APP1 segment has its own FF D9: the preview goes on.
    const Bytes thumb = padded(solid_jpeg(160, 120, {200, 30, 30}), 2000);
    const Bytes preview = with_exif(padded(quadrant_jpeg(1600, 1066), 9000), {orientation_entry(1)}, thumb);
    const Bytes file = layout(filler(1000), {{1000, preview}}, 1000 + preview.size() + 500);
    const auto found = scan(file);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (EmbeddedJpeg{1000, 1000 + preview.size(), 1600}));
}

TEST(EmbeddedJpegScan, FrameHeadersThatCount) {
    struct Case {
        std::uint8_t marker;
        bool counts;
    };
    const Case cases[] = {{0xC0, true}, {0xC1, true}, {0xC2, true},  {0xC3, true},  {0xCF, true},
                          {0xC4, false}, {0xC8, false}, {0xCC, false}, {0xE1, false}};
    for (const Case& c : cases) {
        const Bytes file = layout(filler(64), {{64, structural_jpeg(c.marker, 3000, 4000, 10000)}}, 10100);
        const auto found = scan(file);
        if (c.counts) {
            ASSERT_EQ(found.size(), 1u) << std::hex << int(c.marker);
            EXPECT_EQ(found[0], (EmbeddedJpeg{64, 10064, 4000}));
        } else {
            EXPECT_TRUE(found.empty()) << std::hex << int(c.marker);
        }
    }
}

TEST(EmbeddedJpegScan, StreamsShorterThan8192BytesAreSkippedAndOffsetsGetTheBase) {
    const Bytes s8191 = structural_jpeg(0xC0, 900, 600, 8191);
    const Bytes s8192 = structural_jpeg(0xC0, 1200, 800, 8192);
    ASSERT_EQ(s8191.size(), 8191u);
    ASSERT_EQ(s8192.size(), 8192u);
    const Bytes file = layout({}, {{10, s8191}, {9000, s8192}}, 20000);
    EXPECT_EQ(scan(file, 5000), (std::vector<EmbeddedJpeg>{{14000, 14000 + 8192, 1200}}));
}

TEST(EmbeddedJpegScan, FrameHeaderAfterTheFirstScanDoesNotCount) {
    Bytes s = structural_jpeg(0xC0, 3000, 2000, 10000);
    // Move the frame header behind the start of scan: SOI, fillers, SOS ... with SOF after it.
    Bytes late{0xFF, 0xD8};
    append(late, segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}));
    append(late, filler(100));
    append(late, segment(0xC0, Bytes{8, 0x07, 0xD0, 0x0B, 0xB8, 1, 1, 0x11, 0}));
    for (const Bytes& f : filler_segments(9000)) append(late, f);
    append(late, Bytes{0xFF, 0xD9});
    EXPECT_TRUE(scan(layout({}, {{0, late}}, late.size() + 10)).empty());
    EXPECT_EQ(scan(s).size(), 1u);
}

TEST(EmbeddedJpegScan, StreamsInsideABrokenStreamAreStillFound) {
    const Bytes inner = structural_jpeg(0xC0, 2000, 1000, 9000);
    const Bytes frame = segment(0xC0, Bytes{8, 0x0F, 0xA0, 0x17, 0x70, 1, 1, 0x11, 0});
    const Bytes trailing = structural_jpeg(0xC2, 4000, 3000, 12000);
    struct Case {
        const char* name;
        bool cut_off;  // runs to the end of the bytes, else meets a malformed marker
    };
    for (const Case c : {Case{"cut off", true}, Case{"malformed", false}}) {
        Bytes outer{0xFF, 0xD8};
        append(outer, segment(0xE1, inner));  // the inner stream lies in the outer one's segment
        append(outer, frame);
        append(outer, segment(0xDA, Bytes{1, 1, 0, 0, 63, 0}));
        Bytes file = outer;
        if (c.cut_off) {
            append(file, filler(30000));
        } else {
            // Entropy-coded data, then FF FF 00: a fill byte and no marker code after it.
            append(file, Bytes{0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xFF, 0x00, 0x11});
            append(file, filler(500));
            append(file, trailing);
        }
        const std::uint64_t inner_at = 2 + 4;
        std::vector<EmbeddedJpeg> want{{inner_at, inner_at + inner.size(), 2000}};
        if (!c.cut_off) {
            const std::uint64_t at = file.size() - trailing.size();
            want.push_back({at, at + trailing.size(), 4000});
        }
        EXPECT_EQ(scan(file), want) << c.name;
    }
}

// A naive scan (search each start of image to the end of the bytes, walk each stream from its
// start) does work quadratic in the size of these inputs. Each ends with one real stream.
TEST(EmbeddedJpegScan, WorkStaysLinearOnHostileInputs) {
    constexpr std::size_t kSize = 1 << 21;
    const Bytes tail = structural_jpeg(0xC0, 1600, 1200, 9000);

    auto starts_without_end = [&] {
        Bytes b;
        while (b.size() < kSize) append(b, Bytes{0xFF, 0xD8, 0xFF});
        return b;
    };
    // Each segment's payload holds a start of image whose walk joins the chain of segments.
    auto nested_chain = [&] {
        Bytes b{0xFF, 0xD8};
        while (b.size() < kSize) append(b, Bytes{0xFF, 0xE1, 0x00, 0x04, 0xFF, 0xD8});
        return b;
    };
    // Starts of image whose first segment lands at different points of one run of fill bytes.
    auto into_fill_run = [&] {
        Bytes b;
        const std::size_t units = 4000, run_at = units * 8;
        for (std::size_t j = 0; j < units; ++j) {
            const std::size_t code_at = 8 * j + 3;
            const std::size_t length = run_at + (units - j) - code_at - 1;
            append(b, Bytes{0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 0, 0});
        }
        b.resize(kSize, 0xFF);
        return b;
    };
    // Starts of scan whose entropy-coded data begins at different points of one long stretch.
    auto into_entropy = [&] {
        Bytes b;
        const std::size_t units = 4000, data_at = units * 8;
        for (std::size_t j = 0; j < units; ++j) {
            const std::size_t code_at = 8 * j + 3;
            const std::size_t length = data_at + (units - j) - code_at - 1;
            append(b, Bytes{0xFF, 0xD8, 0xFF, 0xDA, std::uint8_t(length >> 8), std::uint8_t(length), 0, 0});
        }
        append(b, filler(kSize - b.size()));
        return b;
    };
    // Restart markers outside entropy data, reached from many starts of image.
    auto restart_chain = [&] {
        Bytes b;
        const std::size_t units = 4000, chain_at = units * 8;
        for (std::size_t j = 0; j < units; ++j) {
            const std::size_t code_at = 8 * j + 3;
            const std::size_t length = chain_at + 2 * (units - j) - code_at - 1;
            append(b, Bytes{0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 0, 0});
        }
        while (b.size() < kSize) append(b, Bytes{0xFF, 0xD3});
        return b;
    };

    struct Case {
        const char* name;
        Bytes bytes;
    };
    Case cases[] = {{"starts without end", starts_without_end()}, {"nested chain", nested_chain()},
                    {"into a fill run", into_fill_run()},        {"into entropy data", into_entropy()},
                    {"restart chain", restart_chain()}};
    for (Case& c : cases) {
        const std::uint64_t tail_at = c.bytes.size();
        append(c.bytes, tail);
        std::uint64_t work = 0;
        decoder::ScanOptions options;
        options.work = &work;
        const auto found = find_embedded_jpegs(c.bytes, 0, options);
        EXPECT_EQ(found, (std::vector<EmbeddedJpeg>{{tail_at, tail_at + tail.size(), 1600}})) << c.name;
        EXPECT_LE(work, 4 * c.bytes.size()) << c.name;
    }
}

}  // namespace

}  // namespace decoder_embedded_jpeg_test
