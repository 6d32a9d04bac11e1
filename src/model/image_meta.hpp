#pragma once
// The per-photo record of the catalogue file and of the in-memory metadata map.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

struct IptcData {
    std::string creator;
    std::string copyright;
    std::string headline;
    std::string caption;
    std::vector<std::string> keywords;
    std::string city;
    std::string country;

    // No field set: the five texts empty and no keyword (an empty keyword counts as one).
    bool is_empty() const {
        return creator.empty() && copyright.empty() && headline.empty() && caption.empty() && keywords.empty() &&
               city.empty() && country.empty();
    }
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

    // Nothing to record: the entry says no more than a photo without one. A present option
    // counts whatever its value (an empty description, colour 0); an IPTC record counts only
    // when one of its fields is set. Every AI answer counts, the partial scores and the
    // comment included, since the catalogue file is their only store.
    bool is_empty() const {
        return stars == 0 && !color && !reject && !tagged && (!iptc || iptc->is_empty()) && !ai_description &&
               !ai_rating_artistic && !ai_rating_technical && !ai_rating_overall && !ai_rating_comment;
    }
    bool operator==(const ImageMeta&) const = default;
};

}  // namespace model
