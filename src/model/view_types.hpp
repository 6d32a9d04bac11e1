#pragma once
// View state of the open folder: the central area's mode, the displayed list's criteria and
// order, and the crop rectangle.
#include <cstdint>
#include <optional>

namespace model {

enum class ViewMode : std::uint8_t { Grid = 0, Loupe = 1, Compare = 2 };
enum class RejectMode : std::uint8_t { ShowAll = 0, HideRejects = 1, RejectsOnly = 2 };
enum class SortKey : std::uint8_t { FileName = 0, Rating = 1 };

struct PhotoFilter {
    std::optional<std::uint8_t> min_rating;
    std::optional<std::uint8_t> label;
    bool tagged_only = false;
    RejectMode reject_mode = RejectMode::ShowAll;
    bool operator==(const PhotoFilter&) const = default;
};

// Normalised [left, top, right, bottom] in 0..1.
struct CropRect {
    float left = 0, top = 0, right = 1, bottom = 1;
    bool operator==(const CropRect&) const = default;
};

}  // namespace model
