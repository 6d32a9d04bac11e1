// The Compare view: two to four photos of the compare list side by side, each with its preview
// (or its thumbnail while the preview loads), its stored crop and a caption line with its
// position, its file name, its stars and its tagged and rejected marks.
#include "app/views/compare.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/frame/previews.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/colors.hpp"
#include "app/views/caption.hpp"
#include "app/ui/stars.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.hpp"

namespace app {

namespace {

using orva::shell::Context;
using orva::shell::Rect;

constexpr float kPaneGap = 8.0f;
constexpr float kCaptionBand = 30.0f;  // below the pictures
constexpr float kCaptionMid = 14.0f;   // caption centre below the picture band
constexpr float kMarkIcon = 12.0f;
constexpr float kRadius = 4.0f;
constexpr float kMinZoom = 1.0f, kMaxZoom = 20.0f;
// Zoom above which a drag pans: at 1 the pictures fit their panes.
constexpr float kPanZoom = 1.001f;
// ImGui reports the wheel in steps; the zoom rate is per point of scroll, a step being 50.
constexpr float kPointsPerWheelStep = 50.0f;
constexpr float kZoomPerPoint = 0.005f;

ImU32 colour(ui::Slot slot) { return orva::slot_color(slot); }

// Draws `text` as it is (never a format string) centred on (cx, cy), wrapped at `wrap` when > 0.
void centred_text(ImDrawList* dl, std::string_view text, float cx, float cy, float wrap, ImU32 col) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrap);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(std::floor(cx - size.x * 0.5f), std::floor(cy - size.y * 0.5f)),
                col, begin, end, wrap);
}

// Zoom, pan and reset from this frame's input over the area item just added.
void navigate(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    const float dy = io.MouseWheel * kPointsPerWheelStep;
    if (ImGui::IsItemHovered() && dy != 0.0f)
        app.loupe_zoom = std::min(kMaxZoom, std::max(kMinZoom, app.loupe_zoom * std::exp(kZoomPerPoint * dy)));
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && app.loupe_zoom > kPanZoom) {
        app.loupe_pan[0] += io.MouseDelta.x;
        app.loupe_pan[1] += io.MouseDelta.y;
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        app.loupe_zoom = 1.0f;
        app.loupe_pan = {0.0f, 0.0f};
    }
}

// The photo's picture fitted into the pane, scaled by the zoom and moved by the pan on each
// axis where it overflows the pane; clipped to the pane.
void draw_picture(const App& app, ImDrawList* dl, const Path& photo, const orva::shell::Texture& texture, ImVec2 min,
                  ImVec2 max) {
    const model::CropRect crop = app.crop_for_path(photo);
    const float pane_w = max.x - min.x, pane_h = max.y - min.y;
    const float vis_w = (crop.right - crop.left) * static_cast<float>(texture.width());
    const float vis_h = (crop.bottom - crop.top) * static_cast<float>(texture.height());
    if (!(vis_w > 0.0f && vis_h > 0.0f) || pane_w <= 0.0f || pane_h <= 0.0f) return;
    float fit = pane_w / vis_w;
    if (const float by_height = pane_h / vis_h; by_height < fit) fit = by_height;
    const float draw_w = vis_w * fit * app.loupe_zoom, draw_h = vis_h * fit * app.loupe_zoom;
    const float off_x = draw_w > pane_w ? app.loupe_pan[0] : 0.0f;
    const float off_y = draw_h > pane_h ? app.loupe_pan[1] : 0.0f;
    const float cx = (min.x + max.x) * 0.5f + off_x, cy = (min.y + max.y) * 0.5f + off_y;
    dl->PushClipRect(min, max, true);
    dl->AddImage(texture.id(), ImVec2(cx - draw_w * 0.5f, cy - draw_h * 0.5f), ImVec2(cx + draw_w * 0.5f, cy + draw_h * 0.5f),
                 ImVec2(crop.left, crop.top), ImVec2(crop.right, crop.bottom));
    dl->PopClipRect();
}

// What stands in a pane without a picture: the decoder's error once the preview failed (there
// is then no thumbnail either, and nothing more will come until the file changes), else the
// loading text. True for the error.
bool draw_placeholder(const App& app, ImDrawList* dl, const Path& photo, ImVec2 min, ImVec2 max) {
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    orva::FontScope font("Geist", 12.0f);
    auto failure = app.preview_failures.find(photo);
    if (failure == app.preview_failures.end()) {
        centred_text(dl, orva::tr("Chargement…", "Loading…"), cx, cy, 0.0f, colour(ui::kSecondaryText));
        return false;
    }
    constexpr float kIcon = 22.0f, kIconGap = 8.0f;
    orva::draw_icon(dl, "triangle-alert", ImVec2(std::floor(cx - kIcon * 0.5f), std::floor(cy - kIcon - kIconGap * 0.5f)), kIcon,
                    colour(ui::kWarning));
    const float wrap = std::max(1.0f, max.x - min.x - 24.0f);
    const std::string text = base::to_valid_utf8(failure->second.error);
    const float text_h = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y;
    dl->PushClipRect(min, max, true);
    centred_text(dl, text, cx, cy + kIconGap * 0.5f + text_h * 0.5f, wrap, colour(ui::kSecondaryText));
    dl->PopClipRect();
    return true;
}

// Position and file name, then the stars and the tagged and rejected marks, centred as one
// line on (cx, cy).
void draw_caption(const App& app, ImDrawList* dl, const Path& photo, std::size_t j, bool focused, float cx, float cy) {
    orva::FontScope font("Geist", 11.5f);
    const std::string text = std::to_string(j + 1) + " / " + std::to_string(app.compare_list.size()) + "  " +
                             caption_file_name(photo);
    std::size_t stars = 0;
    bool tagged = false, rejected = false;
    if (auto it = app.catalog_entries.find(photo); it != app.catalog_entries.end()) {
        stars = it->second.stars;
        tagged = it->second.tagged;
        rejected = it->second.reject;
    }
    const float marks = 9.0f * static_cast<float>(stars) + (tagged ? 18.0f : 0.0f) + (rejected ? 18.0f : 0.0f);
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const float total = text_size.x + (marks > 0.0f ? marks + 8.0f : 0.0f);
    float x = cx - total * 0.5f;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, std::floor(cy - text_size.y * 0.5f)),
                colour(focused ? ui::kText : ui::kSecondaryText), text.data(), text.data() + text.size());
    x += text_size.x + 8.0f;
    for (std::size_t s = 0; s < stars; ++s) {
        ui::paint_star(dl, x + 4.0f, cy, 4.0f, true, colour(ui::kWarning));
        x += 9.0f;
    }
    const float icon_top = cy - kMarkIcon * 0.5f;
    if (tagged) {
        orva::draw_icon(dl, "check", ImVec2(x + 2.0f, icon_top), kMarkIcon, colour(ui::kAccent));
        x += 18.0f;
    }
    if (rejected) orva::draw_icon(dl, "x", ImVec2(x + 2.0f, icon_top), kMarkIcon, colour(ui::kDanger));
}

}  // namespace

void compare_view(App& app, Context& ctx, Rect area) {
    if (app.compare_list.size() < 2) {
        app.view_mode = model::ViewMode::Grid;
        return;
    }

    ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
    ImGui::InvisibleButton("compare_area", ImVec2(std::max(area.w, 1.0f), std::max(area.h, 1.0f)));
    ctx.note_item("compare/area");
    navigate(app);
    std::optional<ImVec2> click;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid()) click = ImGui::GetIO().MousePos;

    const std::size_t n = std::min(app.compare_panes, app.compare_list.size());
    if (n == 0) return;
    const float pane_w = (area.w - kPaneGap * static_cast<float>(n - 1)) / static_cast<float>(n);
    const float y_bottom = area.bottom() - kCaptionBand;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = app.compare_first + i;
        if (j >= app.compare_list.size()) continue;
        const Path photo = app.compare_list[j];
        const ImVec2 min(area.x + static_cast<float>(i) * (pane_w + kPaneGap), area.y);
        const ImVec2 max(min.x + pane_w, y_bottom);
        // Each pane as an item of its own (it senses nothing: the area does), for the shell's note.
        ImGui::ItemAdd(ImRect(min, max), 0);
        const std::string pane = std::to_string(i);
        ctx.note_item("compare/pane/" + pane);

        if (!app.preview_cache.contains(photo)) request_preview(app, photo);
        orva::shell::Texture texture = app.preview_cache.get(photo);
        if (!texture)
            if (const orva::shell::Texture* thumb = thumbnail_texture(app, photo)) texture = *thumb;

        dl->AddRectFilled(min, max, colour(ui::kFieldFill), kRadius);
        if (texture)
            draw_picture(app, dl, photo, texture, min, max);
        else
            ctx.note_item(std::string(draw_placeholder(app, dl, photo, min, max) ? "compare/failed/" : "compare/loading/") + pane);

        const bool focused = j == app.compare_focused;
        const float stroke = focused ? 2.0f : 1.0f;
        const float inset = stroke * 0.5f;
        dl->AddRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset),
                    colour(focused ? ui::kAccent : ui::kBorder), kRadius, 0, stroke);

        if (click && click->x >= min.x && click->x <= max.x && click->y >= area.y && click->y <= y_bottom)
            app.compare_focused = j;

        draw_caption(app, dl, photo, j, focused, min.x + pane_w * 0.5f, y_bottom + kCaptionMid);
    }
}

}  // namespace app
