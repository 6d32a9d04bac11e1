#pragma once
// The EXIF summary of one photo; every field may be absent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace info {

struct PhotoInfo {
    std::optional<std::string> camera;
    std::optional<std::string> lens;
    std::optional<std::uint32_t> iso;
    std::optional<double> f_number;
    std::optional<std::string> shutter;
    std::optional<double> focal_length;  // millimetres
    std::optional<std::string> date_time;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::int64_t> captured_ms;  // the camera's local clock read as UTC
    bool operator==(const PhotoInfo&) const = default;
};

// At most this many bytes of a photo file are read for its summary.
inline constexpr std::size_t kPhotoInfoReadLimit = 1u << 20;

// Reads the first MiB of the file and summarises its EXIF data. Never fails: an unreadable file
// or one without usable EXIF gives the summary with every field absent. Safe on any thread.
PhotoInfo read_photo_info(const std::filesystem::path& path);

// The same summary from bytes holding the start of a photo file.
PhotoInfo photo_info_from_bytes(std::span<const std::uint8_t> bytes);

// Sub-second text to milliseconds: its digits, wherever they stand, the first three of them
// padded on the right with '0' ("5" → 500, "12" → 120, "1.5" → 150); none without a digit.
std::optional<std::uint32_t> parse_subsec_millis(std::string_view text);

}  // namespace info
