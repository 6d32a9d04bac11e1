#pragma once
// Pieces of the filter bar: the chips of the active filters and the sort and grouping row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/layout.hpp"
#include "imgui.h"
#include "model/view_types.hpp"

namespace app {

class App;

// The field of the filter a chip stands for.
enum class FilterField : std::uint8_t { MinRating, Label, RejectMode, TaggedOnly };

struct FilterChip {
    FilterField field;
    std::string text;
    std::optional<std::uint8_t> dot_label;  // the colour label shown as a dot before the text
};

// One chip per active filter, in the bar's order: rating, label, rejects, tagged.
std::vector<FilterChip> filter_chips(const model::PhotoFilter& filter);
// Removes the chip's filter: the field back to "no filter".
void clear_filter_field(model::PhotoFilter& filter, FilterField field);

// A chip with its text, an optional dot and a remove mark; true when it was clicked. It is
// noted under its text.
bool filter_chip(std::string_view text, std::optional<ImU32> dot);

// The burst-grouping chip, then the framed sort choice, as items of `row` (the filter bar
// ends its row with them). Either change rebuilds the displayed list at once.
void sort_group_row(App& app, ui::Row& row);

}  // namespace app
