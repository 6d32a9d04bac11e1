#pragma once
// The per-photo record of the catalogue file and of the in-memory metadata map.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace work {

struct IptcData {
    std::string creator;
    std::string copyright;
    std::string headline;
    std::string caption;
    std::vector<std::string> keywords;
    std::string city;
    std::string country;
    bool operator==(const IptcData&) const = default;
};

struct ImageMeta {
    std::uint8_t stars = 0;              // 0 none, 1..5
    std::optional<std::uint8_t> color;   // colour label 1..5
    bool reject = false;
    bool tagged = false;
    std::optional<IptcData> iptc;
    std::optional<std::string> ai_description;
    std::optional<std::uint8_t> ai_rating_artistic;
    std::optional<std::uint8_t> ai_rating_technical;
    std::optional<std::uint8_t> ai_rating_overall;
    std::optional<std::string> ai_rating_comment;
    bool operator==(const ImageMeta&) const = default;
};

}  // namespace work
