/*
 * Tints a photo cell by cell from its analysis grids and runs the four toggles that decide which
 * tints appear. The caller first senses the buttons with overlay_strip_input, later paints them
 * with draw_overlay_strip, and finally flips the flags with apply_overlay_strip; the OverlayStrip
 * value carries the pointer results and the area between these steps. The flags live in
 * app.loupe_overlays, whose index order matches kToggles, swatch and the strip's arrays. The alpha
 * functions turn a cell's measured value into an opacity, where 0 means the cell is skipped.
 */
#include "app/views/loupe_overlays.hpp"

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/straight_alpha.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "theme.hpp"

namespace app {

namespace {

using orva::shell::Context;
using orva::shell::Rect;

// On the 0..255 scale 51 is one fifth, so a cell shows from 20 % clipped pixels up.
constexpr std::uint8_t kClipShareDrawn = 51;
constexpr float kBlurBelow = 0.28f;

// Strip geometry: buttons of 98 × 30, one every 38 px down from 16 px below the area's top,
// 16 px in from its right edge.
constexpr float kStripRight = 114.0f, kStripTop = 16.0f;
// kStripRight is kButtonW plus the 16 px margin, so the two must change together. The step leaves
// a gap of 8 px between buttons.
constexpr float kButtonW = 98.0f, kButtonH = 30.0f, kButtonStep = 38.0f;

// Picks the colours of a button that is on; both clipping toggles share one set.
enum class Kind { Blur, Clipping, Auto };

struct Toggle {
    // Serves both as the ImGui id of the button and as the name noted for it in the context.
    const char* id;
    const char* fr;
    const char* en;
    Kind kind;
};

// In the order of `loupe_overlays`.
constexpr Toggle kToggles[4] = {
    {"loupe_t_blur", "Flou", "Blur", Kind::Blur},
    {"loupe_t_over", "Hautes", "Highs", Kind::Clipping},
    {"loupe_t_under", "Basses", "Lows", Kind::Clipping},
    {"loupe_t_auto", "Auto", "Auto", Kind::Auto},
};

ImU32 colour(int slot) { return orva::slot_color(slot); }

// Keyed by the index in kToggles and not by Kind, because the two clipping toggles need different
// dots: white for highlights, black for shadows.
ImU32 swatch(std::size_t i) {
    switch (i) {
        case 0: return colour(ui::kDanger);
        case 1: return IM_COL32(255, 255, 255, 255);
        case 2: return IM_COL32(0, 0, 0, 255);
        default: return colour(ui::kAccent);
    }
}

// Used for sensing and for drawing, so the picture of a button cannot drift from its hit area.
// With a right edge at 1000 and a top at 50, button 2 starts at x = 886 and y = 50 + 16 + 76 =
// 142.
Rect button_rect(const Rect& area, std::size_t i) {
    return Rect{area.right() - kStripRight, area.y + kStripTop + kButtonStep * static_cast<float>(i), kButtonW, kButtonH};
}

// Cell (row, col) of a cols × rows grid laid over `image`.
ImVec2 cell_min(const Rect& image, float cw, float ch, std::uint32_t row, std::uint32_t col) {
    return ImVec2(image.x + static_cast<float>(col) * cw, image.y + static_cast<float>(row) * ch);
}

}  // namespace

std::uint8_t clipping_alpha(std::uint8_t share) {
    if (share < kClipShareDrawn) return 0;
    // 204 is 255 - 51, the span of drawn shares. Share 51 gives 60 and 153 gives 150; from 233 up
    // the line passes 220 and the clamp holds it there, so 255 gives 220 and not 240.
    const float a = 60.0f + 180.0f * static_cast<float>(share - kClipShareDrawn) / 204.0f;
    return static_cast<std::uint8_t>(std::clamp(a, 60.0f, 220.0f));
}

std::uint8_t blur_alpha(float sharpness) {
    if (!(sharpness < kBlurBelow)) return 0;  // NaN included
    // A sharpness of 0.14 gives t = 0.5 and alpha 90. Negative values clamp to t = 1, and values
    // just under the threshold can still truncate to alpha 0.
    const float t = std::clamp((kBlurBelow - sharpness) / kBlurBelow, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(180.0f * t);
}

void draw_loupe_overlays(const App& app, ImDrawList* dl, const std::filesystem::path& photo, Rect image, Rect area) {
    // The grids cover the whole frame: over a cropped picture they would be misplaced.
    if (!app.crop_mode && app.crops.contains(photo)) return;
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(image.w > 0.0f) || !(image.h > 0.0f)) return;
    const bool highs = app.loupe_overlays[1], lows = app.loupe_overlays[2], blur = app.loupe_overlays[0];
    // A zoomed image can reach past the area, so the cells are clipped to it. Every early return
    // stands before this push, which keeps it paired with the pop at the end.
    dl->PushClipRect(ImVec2(area.x, area.y), ImVec2(area.right(), area.bottom()), true);

    if (auto it = app.clipping_grids.find(photo); (highs || lows) && it != app.clipping_grids.end()) {
        const decoder::ClippingGrid& grid = it->second;
        // Widened before multiplying, so the product of two 32-bit counts is not cut to 32 bits.
        const std::size_t cells = std::size_t{grid.cols} * grid.rows;
        // Guards the divisions below against zero and every index against arrays shorter than the
        // stated dimensions.
        if (grid.cols > 0 && grid.rows > 0 && grid.highlights.size() >= cells && grid.shadows.size() >= cells) {
            const float cw = image.w / static_cast<float>(grid.cols), ch = image.h / static_cast<float>(grid.rows);
            for (std::uint32_t row = 0; row < grid.rows; ++row)
                for (std::uint32_t col = 0; col < grid.cols; ++col) {
                    const std::size_t i = std::size_t{row} * grid.cols + col;
                    ImU32 fill = 0;
                    // Shadows are looked at only when no highlight is drawn for the cell. With
                    // shares of 200 in both grids and both toggles on, the cell is white; with
                    // highlights switched off it turns black.
                    if (const std::uint8_t a = clipping_alpha(grid.highlights[i]); highs && a != 0)
                        fill = IM_COL32(255, 255, 255, a);
                    else if (const std::uint8_t b = clipping_alpha(grid.shadows[i]); lows && b != 0)
                        fill = IM_COL32(0, 0, 0, b);
                    if (fill == 0) continue;
                    const ImVec2 min = cell_min(image, cw, ch, row, col);
                    dl->AddRectFilled(min, ImVec2(min.x + cw, min.y + ch), fill);
                }
        }
    }

    if (auto it = app.sharpness_grids.find(photo); blur && it != app.sharpness_grids.end()) {
        const decoder::SharpnessGrid& grid = it->second;
        const std::size_t cells = std::size_t{grid.cols} * grid.rows;
        if (grid.cols > 0 && grid.rows > 0 && grid.values.size() >= cells) {
            const float cw = image.w / static_cast<float>(grid.cols), ch = image.h / static_cast<float>(grid.rows);
            const ImU32 danger = colour(ui::kDanger);
            for (std::uint32_t row = 0; row < grid.rows; ++row)
                for (std::uint32_t col = 0; col < grid.cols; ++col) {
                    // Unlike the clipping pass, this one adds its tint on top of whatever the cell
                    // already received.
                    const std::uint8_t a = blur_alpha(grid.values[std::size_t{row} * grid.cols + col]);
                    if (a == 0) continue;
                    const ImVec2 min = cell_min(image, cw, ch, row, col);
                    dl->AddRectFilled(min, ImVec2(min.x + cw, min.y + ch), ui::with_alpha(danger, a));
                }
        }
    }
    dl->PopClipRect();
}

OverlayStrip overlay_strip_input(Context& ctx, Rect area) {
    OverlayStrip strip;
    strip.area = area;
    for (std::size_t i = 0; i < 4; ++i) {
        const Rect r = button_rect(area, i);
        // Each button is placed absolutely, so this moves the ImGui cursor; whatever is laid out
        // next must set its own position.
        ImGui::SetCursorScreenPos(ImVec2(r.x, r.y));
        strip.clicked[i] = ImGui::InvisibleButton(kToggles[i].id, ImVec2(r.w, r.h));
        strip.hovered[i] = ImGui::IsItemHovered();
        ctx.note_item(kToggles[i].id);
    }
    return strip;
}

void draw_overlay_strip(const App& app, ImDrawList* dl, const OverlayStrip& strip) {
    for (std::size_t i = 0; i < 4; ++i) {
        const Toggle& t = kToggles[i];
        const bool on = app.loupe_overlays[i];
        int fill = ui::kRaisedBackground, outline = ui::kBorder, label = ui::kSecondaryText;
        // The state that is on is tested before hover, so an active button keeps its colours under
        // the pointer.
        if (on && t.kind == Kind::Blur) {
            fill = ui::kDangerSoftFill, outline = ui::kDanger, label = ui::kDanger;
        } else if (on && t.kind == Kind::Auto) {
            fill = ui::kAccentSoftFill, outline = ui::kAccent, label = ui::kAccent;
        } else if (on) {
            fill = ui::kPressedFill, outline = ui::kHoverBorder, label = ui::kText;
        } else if (strip.hovered[i]) {
            fill = ui::kHoverFill, outline = ui::kHoverBorder, label = ui::kText;
        }
        const Rect r = button_rect(strip.area, i);
        const ImVec2 min(r.x, r.y), max(r.right(), r.bottom());
        dl->AddRectFilled(min, max, colour(fill), 6.0f);
        dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), colour(outline), 6.0f, 0, 1.0f);
        const float cy = r.y + r.h * 0.5f;
        const ImVec2 dot(r.x + 14.0f, cy);
        // The dot shows the overlay's own colour only while the toggle is on, and a muted one
        // otherwise.
        dl->AddCircleFilled(dot, 5.0f, on ? swatch(i) : colour(ui::kMutedText));
        dl->AddCircle(dot, 5.0f, colour(ui::kHoverBorder), 0, 1.0f);
        orva::FontScope font("Geist-Medium", 12.0f);
        const char* text = orva::tr(t.fr, t.en);
        const ImVec2 size = ImGui::CalcTextSize(text);
        // Rounded down to a whole pixel so that the vertically centred label stays sharp.
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(r.x + 26.0f, std::floor(cy - size.y * 0.5f)), colour(label),
                    text);
    }
}

void apply_overlay_strip(App& app, const OverlayStrip& strip) {
    for (std::size_t i = 0; i < 4; ++i)
        if (strip.clicked[i]) app.loupe_overlays[i] = !app.loupe_overlays[i];
}

}  // namespace app
