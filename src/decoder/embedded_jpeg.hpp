#pragma once
// The byte scan for JPEG streams embedded in a RAW file (its previews).
//
// A stream starts at FF D8 FF. Its end is found by walking it as a decoder would: marker
// segments by their lengths up to each start of scan, then the entropy-coded data up to the next
// marker (FF followed by a byte other than 00 and the restart markers D0-D7), and so on up to
// the end-of-image marker. An FF D9 pair inside a segment (the EXIF thumbnail in the APP1
// segment of a preview) therefore does not end the preview. A walk that meets a malformed or
// cut-off structure yields no stream, and the scan goes on one byte after its start, so the
// streams nested inside a broken one are still found.
//
// The scan takes time linear in the number of bytes: a marker position or entropy-coded byte
// that an earlier, failed walk went through is never walked again (a walk reaching one ends the
// same way), and a successful walk moves the scan past its stream.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace decoder {

// One complete JPEG stream found by the scan.
struct EmbeddedJpeg {
    std::uint64_t start = 0;      // absolute offset of its FF D8
    std::uint64_t end = 0;        // absolute offset just after its FF D9
    std::uint32_t long_edge = 0;  // larger of the width and height of its first frame header
    bool operator==(const EmbeddedJpeg&) const = default;
};

// Streams shorter than this are no previews (EXIF thumbnails and stray byte patterns).
inline constexpr std::size_t kMinEmbeddedJpegBytes = 8192;

struct ScanOptions {
    std::size_t min_stream_bytes = kMinEmbeddedJpegBytes;
    // When set, receives the number of marker positions and entropy-coded bytes walked.
    std::uint64_t* work = nullptr;
};

// Every complete stream of at least `options.min_stream_bytes` bytes that holds a frame header
// (SOF0-SOF15 but DHT C4, JPG C8 and DAC CC) before its first start of scan, in file order; the
// offsets have `base` added. Streams inside a complete stream are not reported.
std::vector<EmbeddedJpeg> find_embedded_jpegs(std::span<const std::uint8_t> bytes, std::uint64_t base,
                                              const ScanOptions& options = {});

}  // namespace decoder
