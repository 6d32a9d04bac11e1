/*
 * Builds the list of photos to compare and keeps the focused position and the first visible pane
 * consistent as the focus moves. Positions index the whole list, while the panes show a window of
 * it beginning at `first`.
 */
#include "work/compare.hpp"

#include <algorithm>

namespace work {

std::optional<CompareSet> enter_compare(const Path& current, std::span<const Path> burst,
                                        std::span<const Path> displayed, std::optional<std::size_t> current_index) {
    CompareSet set;
    std::size_t n = 0;
    if (burst.size() > 1) {
        set.list.assign(burst.begin(), burst.end());
        auto it = std::find(set.list.begin(), set.list.end(), current);
        n = it != set.list.end() ? static_cast<std::size_t>(it - set.list.begin()) : 0;
        set.panes = std::min(set.list.size(), kMaxComparePanes);
    } else {
        set.list.assign(displayed.begin(), displayed.end());
        n = current_index.value_or(0);
        set.panes = 2;
    }
    // Must precede the subtractions below: with at least two photos, neither unsigned difference
    // can go below zero.
    if (set.list.size() < 2) return std::nullopt;
    set.focused = std::min(set.list.size() - 1, n);
    // Keeps the last panes filled: with 10 photos, 2 panes and focus 9, `first` is 8.
    set.first = std::min(set.list.size() - set.panes, set.focused);
    return set;
}

std::size_t wrap_position(std::size_t position, std::int32_t delta, std::size_t length) {
    const auto len = static_cast<std::int64_t>(length);
    // The remainder takes the dividend's sign: position 0, delta -1, length 5 gives -1, then 4.
    std::int64_t p = (static_cast<std::int64_t>(position % length) + delta % len) % len;
    if (p < 0) p += len;
    return static_cast<std::size_t>(p);
}

void move_compare_focus(std::size_t& focused, std::size_t& first, std::size_t panes, std::size_t length,
                        std::int32_t delta) {
    if (length == 0) return;
    focused = wrap_position(focused, delta, length);
    if (focused < first)
        first = focused;
    else if (focused - first >= panes)
        first = focused + 1 >= panes ? focused + 1 - panes : 0;
}

}  // namespace work
