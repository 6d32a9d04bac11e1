// The panels of the main window, in the order they claim space: one row each.
#include <algorithm>
#include <array>
#include <limits>

#include "app/app.hpp"
#include "app/panels/filter_bar.hpp"
#include "app/panels/panels.hpp"
#include "app/ui/colors.hpp"
#include "theme.hpp"

namespace app {

namespace {

using orva::shell::Context;
using orva::shell::Rect;
using orva::shell::Side;

enum class Place { Top, Bottom, Left, Right, Centre };

struct PanelRow {
    const char* id;  // the toolkit's id of the panel (none for the central area)
    Place place;
    float size;      // height of a top or bottom panel, start width of a side panel
    float min_size;  // side panels: the range their edge can be dragged in
    float max_size;
    ui::Slot fill;
    orva::shell::Margins margins;  // left, right, top, bottom
    void (*content)(App&, Rect);
};

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

const std::array<PanelRow, 7> kPanels{{
    {"orva_command_bar", Place::Top, 38, 0, 0, ui::kChromeBackground, {10, 10, 0, 0}, command_bar},
    {"orva_status_bar", Place::Bottom, 26, 0, 0, ui::kChromeBackground, {6, 6, 2, 2}, status_bar},
    {"filmstrip", Place::Bottom, 124, 0, 0, ui::kBaseBackground, {}, film_band},
    {"orva_sidebar", Place::Left, 224, 180, 480, ui::kChromeBackground, {6, 6, 6, 6}, sidebar},
    {"orva_inspector", Place::Right, 320, 96, kNoLimit, ui::kBaseBackground, {12, 12, 10, 10}, inspector_panel},
    {"orva_band##filtres", Place::Top, 30, 0, 0, ui::kChromeBackground, {6, 6, 0, 0}, filter_bar},
    {nullptr, Place::Centre, 0, 0, 0, ui::kBaseBackground, {}, central_view},
}};

// A narrow window (or a large zoom) keeps room for the central area and its filter band: the
// inspector gives way first, down to what its sections need, then the sidebar down to its
// minimum; below that the central area narrows (the filter band wraps onto more lines). The
// widths the user gave are kept for a wider window.
constexpr float kCentreMin = 280;
constexpr float kInspectorRoom = 240;

struct SideLimits {
    float left = kNoLimit, right = kNoLimit;
};

SideLimits side_limits(const Context& ctx, float width) {
    const PanelRow& left = kPanels[3];
    const PanelRow& right = kPanels[4];
    auto shown = [&](const PanelRow& row) {
        const float w = ctx.panel_width(row.id);
        return std::clamp(w > 0 ? w : row.size, row.min_size, std::max(row.min_size, row.max_size));
    };
    float l = shown(left), r = shown(right);
    float excess = l + r + kCentreMin - width;
    auto give = [&](float& w, float floor) {
        const float d = std::clamp(excess, 0.0f, std::max(0.0f, w - floor));
        w -= d;
        excess -= d;
    };
    give(r, std::max(right.min_size, kInspectorRoom));
    give(l, left.min_size);
    return {l, r};
}

}  // namespace

void show_panels(App& app, Context& ctx) {
    SideLimits limits;
    for (const PanelRow& row : kPanels) {
        const orva::shell::PanelFrame frame{orva::slot_color(row.fill), row.margins};
        auto content = [&](Rect r) { row.content(app, r); };
        switch (row.place) {
            case Place::Top: {
                // The filter band grows by a line for each line its controls wrap onto.
                const bool band = row.content == filter_bar;
                const float inner = ctx.available_rect().w - row.margins.left - row.margins.right;
                ctx.top_panel(row.id, band ? filter_band_height(app, inner) : row.size, frame, content);
                break;
            }
            case Place::Bottom: ctx.bottom_panel(row.id, row.size, frame, content); break;
            case Place::Left:
                limits = side_limits(ctx, ctx.available_rect().w);
                ctx.side_panel(row.id, Side::Left, row.size, row.min_size, row.max_size, true, frame, content,
                               limits.left);
                break;
            case Place::Right:
                ctx.side_panel(row.id, Side::Right, row.size, row.min_size, row.max_size, true, frame, content,
                               limits.right);
                break;
            case Place::Centre: ctx.central_panel(frame, content); break;
        }
    }
}

}  // namespace app
