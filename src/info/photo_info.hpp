#pragma once
// The EXIF summary of one photo; every field may be absent.
#include <cstdint>
#include <optional>
#include <string>

namespace info {

struct PhotoInfo {
    std::optional<std::string> camera;
    std::optional<std::string> lens;
    std::optional<std::uint32_t> iso;
    std::optional<float> f_number;
    std::optional<std::string> shutter;
    std::optional<float> focal_length;
    std::optional<std::string> date_time;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::int64_t> capture_time_ms;  // the camera's local clock read as UTC
    bool operator==(const PhotoInfo&) const = default;
};

}  // namespace info
