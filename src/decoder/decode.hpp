#pragma once
// Photo files to upright RGBA images: JPEG files whole, RAW files through the JPEG previews the
// camera embedded in them (the EXIF thumbnail, or a stream found by scanning the bytes).
//
// Every function here reads one file, allocates and returns; nothing is shared, so any number of
// threads may call them at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "decoder/embedded_jpeg.hpp"
#include "decoder/image_types.hpp"
#include "info/exif.hpp"

namespace decoder {

// A decoded image (premultiplied RGBA, rows from the top), or the text of what went wrong.
using ImageResult = std::variant<PixelImage, std::string>;

// The error of a RAW file in which no embedded JPEG preview was found, in the interface's
// language now.
std::string no_embedded_preview();

// The eight EXIF orientations as transforms that make the stored image upright.
enum class Orientation : std::uint8_t {
    identity,           // 1
    mirror_horizontal,  // 2
    rotate_180,         // 3
    mirror_vertical,    // 4
    transpose,          // 5: rotate 90° clockwise, then mirror horizontally
    rotate_90,          // 6: clockwise
    transverse,         // 7: rotate 270° clockwise, then mirror horizontally
    rotate_270,         // 8: clockwise
};

// The transform of an EXIF orientation value; none outside 1-8.
std::optional<Orientation> orientation_from_exif(std::uint32_t value);
// Tag 0x0112 of the primary image directory (IFD0), BYTE, SHORT or LONG, first value, mapped.
std::optional<Orientation> exif_orientation(const exif::Exif& exif);
// The image with the transform applied (rotations swap width and height).
PixelImage apply_orientation(PixelImage image, Orientation orientation);

// Long edge of the smallest embedded preview a thumbnail is made from, when there is one.
inline constexpr std::uint32_t kThumbnailSourceEdge = 768;
// Bound of the long edge of previews (and of the preview a large decode keeps reading for).
inline constexpr std::uint32_t kPreviewEdge = 2400;
// The first part of a RAW file scanned before reading on, and the most one decode reads.
inline constexpr std::uint64_t kFirstScanBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kReadLimit = std::uint64_t{256} << 20;

// `large` false: the small image a thumbnail is made from (a RAW's EXIF thumbnail when usable,
// else its smallest embedded preview of at least 768 pixels on the long edge); true: the largest
// preview. JPEG files, and files without an extension, are decoded whole. The EXIF orientation is
// applied.
//
// A RAW is scanned in its first 8 MiB, and read on (up to kReadLimit bytes in all) when nothing
// there of at least 768 pixels (small) or 2400 pixels (large) decodes; a preview that does not
// decode gives way to the next best. Errors: the system's text for a file that cannot be read,
// no_embedded_preview(), or the codec's text for the best preview that failed.
ImageResult decode_photo(const std::filesystem::path& path, bool large);

// decode_photo in its large mode, fitted into 2400 × 2400 with the tent filter. The codec decodes
// at the smallest DCT scale that still covers the fitted size.
ImageResult load_preview(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// The same decode for a caller that fits the result into a bound itself.

struct DecodeOptions {
    // When set, the codec may downscale in the DCT domain as long as the image stays at least
    // fit_multiple times, on both sides, the size it will be fitted to within
    // fit_bound × fit_bound: twice for thumbnails, once for previews.
    std::uint32_t fit_bound = 0;
    std::uint32_t fit_multiple = 2;
    // When set (with fit_bound), the image comes back already fitted into fit_bound × fit_bound
    // with the tent filter (the sizes of fit_within, computed from the full size), resampled
    // from the decoded pixels before the orientation is applied; `split_rows` spreads that
    // resampling over the pipeline's arena.
    bool fit = false;
    bool split_rows = false;
    // The most bytes of a file read (a larger RAW is scanned in its first part only).
    std::uint64_t read_limit = kReadLimit;
};

struct DecodedPhoto {
    PixelImage image;         // upright; smaller than full size after DCT-domain downscaling or fitting
    std::uint32_t width = 0;  // the upright full size
    std::uint32_t height = 0;
};

std::variant<DecodedPhoto, std::string> decode_photo_scaled(const std::filesystem::path& path, bool large,
                                                           const DecodeOptions& options);

// The upright image fitted into bound × bound (the sizes of fit_within, computed from the full
// size) with the tent filter; the image itself when it already is that size.
PixelImage fit_decoded(DecodedPhoto photo, std::uint32_t bound, bool split_rows);

}  // namespace decoder
