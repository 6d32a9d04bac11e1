#pragma once
// What the left sidebar shows besides its controls: the folder row's text and the counters of
// its quick collections.
#include <cstddef>
#include <optional>
#include <string>

#include "app/state/common.hpp"

namespace app {

class App;

// The counters of the quick collections, over every photo of the folder (not only the
// displayed ones).
struct QuickCounts {
    std::size_t keepers = 0;  // 4 stars or more
    std::size_t tagged = 0;
    std::size_t rejects = 0;
    std::size_t bursts = 0;   // groups of more than one photo
    std::size_t unrated = 0;  // no entry, or 0 stars (rejected or not)
    bool operator==(const QuickCounts&) const = default;
};

QuickCounts quick_counts(const App& app);

// The folder's last component when it has one that is valid UTF-8 (a trailing separator does
// not count as a component); nothing for no folder, a root, or a name that is not text.
std::optional<std::string> folder_display_name(const std::optional<Path>& folder);

}  // namespace app
