#include "app/views/grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app/views/context_menu.hpp"
#include "app/views/thumbnail_cell.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace app {

namespace {

// A non-negative float rounded down to a count, saturating (not-a-number and negatives give 0).
std::size_t floor_count(double v) {
    if (!(v > 0.0)) return 0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (v >= kMax) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

// The grid's clicks: the current photo; a double-click opens the loupe, with the photo's
// burst as the band when it has more than one member.
void take_clicks(App& app, const GridFrame& grid) {
    if (grid.clicked) app.current_index = *grid.clicked;
    if (!grid.double_clicked) return;
    app.band_list.reset();
    app.band_position = 0;
    if (grid.clicked && *grid.clicked < app.displayed.size()) {
        const Path& photo = app.displayed[*grid.clicked];
        if (auto b = app.burst_index.find(photo); b != app.burst_index.end() && b->second < app.bursts.size()) {
            const std::vector<Path>& members = app.bursts[b->second];
            if (members.size() > 1) {
                auto at = std::find(members.begin(), members.end(), photo);
                if (at != members.end()) {
                    app.band_position = static_cast<std::size_t>(at - members.begin());
                    app.band_list = members;
                }
            }
        }
    }
    app.view_mode = model::ViewMode::Loupe;
}

// The current photo's preview (the loupe's and the histogram's) and its summary.
void request_current(App& app) {
    if (!app.current_index || *app.current_index >= app.displayed.size()) return;
    const Path photo = app.displayed[*app.current_index];
    if (!app.preview_cache.contains(photo)) request_preview(app, photo);
    if (!app.photo_info.contains(photo)) request_info(app, photo);
}

}  // namespace

std::size_t grid_columns(float width, float size) {
    return std::max<std::size_t>(1, floor_count(std::floor(static_cast<double>(width) / (size + kGridGap))));
}

std::size_t grid_row_count(std::size_t count, std::size_t columns) {
    columns = std::max<std::size_t>(1, columns);
    return count / columns + (count % columns != 0 ? 1 : 0);
}

RowRange grid_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t rows) {
    if (!(pitch > 0.0f)) return {0, rows};
    std::size_t first = floor_count(std::floor(static_cast<double>(viewport_top) / pitch));
    std::size_t end = floor_count(std::ceil(static_cast<double>(viewport_bottom) / pitch));
    if (end < std::numeric_limits<std::size_t>::max()) ++end;
    first = std::min(first, end);
    if (end > rows) {
        const std::size_t span = end - first;
        end = rows;
        first = rows - std::min(rows, span);
    }
    return {first, end};
}

void grid_rows(App& app, orva::shell::Context& ctx, GridFrame& grid, std::size_t first_row, std::size_t end_row) {
    const std::uint64_t columns = grid.columns;
    grid.first = first_row * columns;
    grid.end = std::min<std::uint64_t>(end_row * columns, grid.count);
    for (std::size_t r = first_row; r < end_row; ++r) {
        ImGui::SetCursorScreenPos(
            ImVec2(grid.origin.x, grid.origin.y + static_cast<float>(r) * grid.pitch + grid.cell_offset));
        grid_row_cells(app, ctx, grid, r);
    }
}

void grid_row_cells(App& app, orva::shell::Context& ctx, GridFrame& grid, std::size_t row) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float step = app.thumbnail_size + kGridGap;
    for (std::size_t k = 0; k < grid.columns; ++k) {
        const std::size_t index = row * grid.columns + k;
        if (index >= grid.count) break;
        ImGui::SetCursorScreenPos(ImVec2(start.x + static_cast<float>(k) * step, start.y));
        const CellClicks clicks = thumbnail_cell(app, ctx, index);
        if (clicks.clicked || clicks.double_clicked) grid.clicked = index;
        if (clicks.double_clicked) grid.double_clicked = true;
    }
}

namespace {

// A folder just opened shows its current photo, or its first row when none is current: once
// its photos are listed, the grid is scrolled there, frame after frame until the scroll holds
// (the toolkit applies a scroll in the next frame, within the height of the content it last
// saw). The current photo's row comes to the middle of the view.
void scroll_to_current_once(App& app, orva::shell::Context& ctx, const GridFrame& grid, std::size_t rows,
                            float spacing) {
    if (!app.grid_scroll_due || grid.count == 0) return;
    const float view = ImGui::GetCurrentWindow()->InnerRect.GetHeight();
    const float content = std::max(0.0f, grid.pitch * static_cast<float>(rows) - spacing);
    const std::size_t current = app.current_index && *app.current_index < grid.count ? *app.current_index : 0;
    const float row_top = grid.pitch * static_cast<float>(current / std::max<std::uint64_t>(1, grid.columns));
    const float centred = current == 0 ? 0.0f : row_top - (view - grid.pitch) * 0.5f;
    const float wanted = std::clamp(centred, 0.0f, std::max(0.0f, content - view));
    if (std::fabs(ImGui::GetScrollY() - wanted) < 0.5f) {
        app.grid_scroll_due = false;
        return;
    }
    ImGui::SetScrollY(wanted);
    ctx.request_repaint();
}

}  // namespace

void grid_view(App& app, orva::shell::Context& ctx) {
    const float size = app.thumbnail_size;
    GridFrame grid;
    grid.count = app.displayed.size();
    grid.columns = grid_columns(ImGui::GetContentRegionAvail().x, size);
    const std::size_t rows = grid_row_count(grid.count, grid.columns);
    const float row_height = size + kGridRowExtra;

    if (ImGui::BeginChild("vs_grid", ImVec2(0, 0), false)) {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        grid.origin = ImGui::GetCursorScreenPos();
        grid.pitch = row_height + spacing;
        grid.cell_offset = (row_height - (size + kCaptionStrip)) * 0.5f;
        scroll_to_current_once(app, ctx, grid, rows, spacing);
        const float top = ImGui::GetScrollY();
        const float bottom = top + ImGui::GetCurrentWindow()->InnerRect.GetHeight();
        const RowRange range = grid_row_range(top, bottom, grid.pitch, rows);
        grid_rows(app, ctx, grid, range.first, range.end);
        // The whole grid's height, so that the scroll bar covers every row.
        ImGui::SetCursorPos(ImVec2(0, std::max(0.0f, grid.pitch * static_cast<float>(rows) - spacing)));
    }
    ImGui::EndChild();
    thumbnail_context_menu(app);

    take_clicks(app, grid);
    if (app.decode_queue) app.decode_queue->set_visible_range(grid.first, grid.end);
    request_current(app);
}

}  // namespace app
