#pragma once
// The compare set: two to four photos side by side, fixed when the view is entered, and the
// position arithmetic shared by the keyboard's moves.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace work {

using Path = std::filesystem::path;

inline constexpr std::size_t kMaxComparePanes = 4;

struct CompareSet {
    std::vector<Path> list;
    std::size_t panes = 2;
    std::size_t focused = 0;
    std::size_t first = 0;
    bool operator==(const CompareSet&) const = default;
};

// The set entered from `current` (the current photo): its burst when that burst holds more
// than one photo (`burst` is the current photo's group, empty when it has none), else the
// displayed list with the selection focused. Nothing when the list would hold fewer than two
// photos.
std::optional<CompareSet> enter_compare(const Path& current, std::span<const Path> burst,
                                        std::span<const Path> displayed, std::optional<std::size_t> current_index);

// (position + delta) mod length with a remainder that is never negative: moves wrap at both
// ends. `length` must not be 0.
std::size_t wrap_position(std::size_t position, std::int32_t delta, std::size_t length);

// Moves the focus of a compare list of `length` photos by `delta` (wrapping) and scrolls the
// `panes` panes so that it stays visible. An empty list is left alone.
void move_compare_focus(std::size_t& focused, std::size_t& first, std::size_t panes, std::size_t length,
                        std::int32_t delta);

}  // namespace work
