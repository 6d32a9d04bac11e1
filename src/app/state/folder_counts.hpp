#pragma once
// The counts over the whole folder that panels show every frame: the quick collections of the
// sidebar and the tagged photos of the batch scopes.
#include <cstddef>

namespace app {

// Over every photo of the folder (not only the displayed ones).
struct QuickCounts {
    std::size_t keepers = 0;  // 4 stars or more
    std::size_t tagged = 0;
    std::size_t rejects = 0;
    std::size_t bursts = 0;   // groups of more than one photo
    std::size_t unrated = 0;  // no entry, or 0 stars (rejected or not)
    bool operator==(const QuickCounts&) const = default;
};

}  // namespace app
