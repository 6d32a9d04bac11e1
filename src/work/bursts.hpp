#pragma once
// Bursts: runs of photos whose capture times follow each other by less than a second, found
// from the EXIF summaries alone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "base/path_map.hpp"
#include "info/photo_info.hpp"

namespace work {

using Path = std::filesystem::path;

// Two shots closer than this belong to one burst.
inline constexpr std::int64_t kBurstGapMs = 1000;
// Regrouping is not done more often than this while summaries keep arriving.
inline constexpr std::chrono::milliseconds kGroupingSpacing{500};

struct BurstGroups {
    // Groups in the order of their first photo's capture time, each in capture-time order;
    // a photo alone forms a group of one.
    std::vector<std::vector<Path>> bursts;
    // Position in `bursts` of the group of each photo that has a capture time.
    base::PathMap<std::size_t> index;
};

// Stable sort by capture time ascending: pairs with equal times keep their order.
void sort_by_capture_time(std::vector<std::pair<Path, std::int64_t>>& pairs);

// Groups the photos of `photos` (in folder order) that have a summary with a capture time.
// Each photo is compared with the one before it in time, not with the group's first photo,
// so a group may last longer than a second.
BurstGroups group_by_capture_time(std::span<const Path> photos, const base::PathMap<info::PhotoInfo>& infos);

// The grouping is out of date and the spacing since the last one has passed (exactly the
// spacing is enough).
inline bool grouping_due(bool info_arrived, std::chrono::steady_clock::time_point last,
                         std::chrono::steady_clock::time_point now) {
    return info_arrived && now - last >= kGroupingSpacing;
}

}  // namespace work
