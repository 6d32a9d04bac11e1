#pragma once
// The thumbnail grid of the central area: a vertically scrolling grid of cells over the
// displayed list that lays out only the rows in view (and one more), writes the range of
// photos in view into the decode queue, and turns a click into the current photo and a
// double-click into the loupe.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shell/context.hpp"

namespace app {

class App;

// Gap between two cells of a row, and what a row adds to the cell height (caption strip
// included) as the height handed to the scroll area.
inline constexpr float kGridGap = 8.0f;
inline constexpr float kGridRowExtra = 28.0f;

// Columns that fit in `width` at cell side `size`: floor(width / (size + 8)), at least 1
// (a negative or not-a-number quotient counts as 0).
std::size_t grid_columns(float width, float size);
// Rows for `count` photos in `columns` columns.
std::size_t grid_row_count(std::size_t count, std::size_t columns);

// Rows [first, end) laid out for a viewport [top, bottom) of the content, rows `pitch` apart:
// the rows it touches and one more below; past the last row the range keeps its length by
// starting earlier (never before row 0).
struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const RowRange&) const = default;
};
RowRange grid_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t rows);

// What the frame's grid gathered: the visible range of positions in `displayed` (half-open,
// (0, 0) until rows are laid out) and the clicks of its cells.
struct GridFrame {
    std::size_t columns = 1;
    std::size_t count = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::optional<std::size_t> clicked;
    bool double_clicked = false;
    // Where the rows go: the content's top-left corner on screen, the distance between two
    // rows and the offset that centres a cell vertically in its row.
    ImVec2 origin{0, 0};
    float pitch = 0;
    float cell_offset = 0;
};

// The rows [first_row, end_row): sets the visible range (first_row × columns up to
// min(end_row × columns, count)) and lays out each row.
void grid_rows(App& app, orva::shell::Context& ctx, GridFrame& grid, std::size_t first_row, std::size_t end_row);
// One row at the cursor: its cells 8 apart, the last row possibly short; a later click of the
// frame wins over an earlier one.
void grid_row_cells(App& app, orva::shell::Context& ctx, GridFrame& grid, std::size_t row);

// The grid over the whole of the window's remaining area, then the clicks, the decode
// queue's visible range and the current photo's preview and summary requests.
void grid_view(App& app, orva::shell::Context& ctx);

}  // namespace app
