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

// The burst-grouping chip (its short label "Rafales" / "Bursts" when `short_label`), then
// the framed sort choice, as items of `row` (the filter bar ends its row with them). Either
// change rebuilds the displayed list at once.
void sort_group_row(App& app, ui::Row& row, bool short_label = false);

// Height of one line of the filter band, and the search field's widths.
inline constexpr float kFilterBandLine = 30;
inline constexpr float kSearchWidth = 200;
inline constexpr float kSearchMinWidth = 90;

// Where the filter band's controls go in a band `width` wide: on one line while the search
// field, at its narrowest, leaves room for the rest; else on further lines.
struct FilterBandLayout {
    int lines = 1;
    float search_width = kSearchWidth;
    bool separator = true;            // the separator after the search field
    bool short_group = false;         // the grouping chip's short label
    std::vector<int> chip_lines;      // the line of each chip of `filter_chips`
    int tail_line = 0, sort_line = 0;  // the lines of the grouping chip and of the sort choice
};
FilterBandLayout filter_band_layout(const App& app, float width);
// The band's height for that layout (a line of 30 per line).
float filter_band_height(const App& app, float width);

}  // namespace app
