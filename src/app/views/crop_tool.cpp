#include "app/views/crop_tool.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/app.hpp"
#include "app/ui/choice_list.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "app/views/crop_geometry.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

using orva::tr;
using orva::shell::Rect;

constexpr ImU32 kOutsideShade = IM_COL32(0, 0, 0, 150);
constexpr ImU32 kThirds = IM_COL32(255, 255, 255, 60);
constexpr float kHandleHalf = 4.5f;
constexpr float kPanelOffset = 18.0f;  // from the loupe area's top-left corner
constexpr const char* kPanelWindow = "orva_floating_vs_crop_tools";
constexpr const char* kPanelSizeKey = "vs_crop_tools/size";

enum class CropAction : std::uint8_t { Reset = 0, Apply = 1, Cancel = 2 };

bool has_area(const Rect& r) { return std::isfinite(r.w) && std::isfinite(r.h) && r.w > 0.0f && r.h > 0.0f; }

// The tool edits only the photo it was started on; for the frame in which another photo became
// current (before the frame's key step leaves crop mode) it shows nothing and edits nothing.
bool editing_current_photo(const App& app) {
    if (!app.crop_mode) return false;
    return !app.crop_photo || app.current_photo() == app.crop_photo;
}

// The press and drag over the photo: the handle is chosen where the button went down (ImGui
// reports a drag only once the pointer has left that point by its drag threshold), and the
// drag's first frame moves by everything since the press, so the grabbed point stays under the
// pointer.
void handle_drag(App& app, orva::shell::Context& ctx, Rect image) {
    ImGui::SetCursorScreenPos(ImVec2(image.x - kCropHandleRadius, image.y - kCropHandleRadius));
    // Other widgets over the photo (the loupe's bars), drawn before or after this area, keep
    // the pointer.
    ImGui::InvisibleButton("vs_crop_area",
                           ImVec2(image.w + 2.0f * kCropHandleRadius, image.h + 2.0f * kCropHandleRadius),
                           static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) |
                               static_cast<int>(ImGuiButtonFlags_AllowItemOverlap));
    ImGui::SetItemAllowOverlap();
    ctx.note_item("vs_crop_area");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID dragging_key = ImGui::GetID("vs_crop_dragging");  // a drag began on the area
    const bool dragging = storage->GetBool(dragging_key, false);
    const ImGuiIO& io = ImGui::GetIO();

    if (!ImGui::IsItemActive()) {
        if (dragging) {
            storage->SetBool(dragging_key, false);
            app.crop_handle = kCropNone;
        }
        return;
    }
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return;
    ImVec2 delta = io.MouseDelta;
    if (!dragging) {
        const ImVec2 press = io.MouseClickedPos[ImGuiMouseButton_Left];
        app.crop_handle = crop_handle_at(app.crop_rect, image, press.x, press.y);
        storage->SetBool(dragging_key, true);
        delta = ImVec2(io.MousePos.x - press.x, io.MousePos.y - press.y);
    }
    if (app.crop_handle == kCropNone || (delta.x == 0.0f && delta.y == 0.0f)) return;
    app.crop_rect = crop_drag(app.crop_rect, app.crop_handle, delta.x / image.w, delta.y / image.h, app.crop_ratio,
                              image.w, image.h);
}

void draw_rectangle(const App& app, Rect image) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const model::CropRect& c = app.crop_rect;
    const float x0 = image.x + image.w * c.left, y0 = image.y + image.h * c.top;
    const float x1 = image.x + image.w * c.right, y1 = image.y + image.h * c.bottom;
    const float right = image.right(), bottom = image.bottom();
    // The outside, darkened by four bands that do not overlap.
    dl->AddRectFilled(ImVec2(image.x, image.y), ImVec2(right, y0), kOutsideShade);
    dl->AddRectFilled(ImVec2(image.x, y1), ImVec2(right, bottom), kOutsideShade);
    dl->AddRectFilled(ImVec2(image.x, y0), ImVec2(x0, y1), kOutsideShade);
    dl->AddRectFilled(ImVec2(x1, y0), ImVec2(right, y1), kOutsideShade);

    const ImU32 accent = orva::slot_color(ui::kAccent);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), accent, 0.0f, 0, 1.5f);
    for (int i = 1; i <= 2; ++i) {
        const float t = static_cast<float>(i) / 3.0f;
        const float x = x0 + t * (x1 - x0), y = y0 + t * (y1 - y0);
        dl->AddLine(ImVec2(x, y0), ImVec2(x, y1), kThirds, 0.5f);
        dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), kThirds, 0.5f);
    }
    for (const ImVec2 corner : {ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x0, y1), ImVec2(x1, y1)})
        dl->AddRectFilled(ImVec2(corner.x - kHandleHalf, corner.y - kHandleHalf),
                          ImVec2(corner.x + kHandleHalf, corner.y + kHandleHalf), accent, 2.0f);
}

// A soft shadow under the panel (offset (0, 6), blurred over 20 px), drawn into the loupe's
// list so that it lies beneath the floating panel.
void draw_shadow(ImVec2 min, ImVec2 size) {
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 shadow = orva::slot_color(ui::kShadow);
    const float alpha = static_cast<float>((shadow >> IM_COL32_A_SHIFT) & 0xFF);
    constexpr int kLayers = 8;
    constexpr float kBlur = 20.0f;
    for (int i = kLayers; i >= 1; --i) {
        const float grow = kBlur * 0.5f * static_cast<float>(i) / kLayers;
        const auto a = static_cast<unsigned>(alpha / kLayers + 0.5f);
        const ImU32 colour = (shadow & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
        dl->AddRectFilled(ImVec2(min.x - grow, min.y + 6.0f - grow),
                          ImVec2(min.x + size.x + grow, min.y + 6.0f + size.y + grow), colour, 6.0f + grow);
    }
}

// The ratio choice, then Clear, Cancel and OK; returns the button pressed, if any.
std::optional<CropAction> crop_toolbar(std::optional<float>& ratio) {
    const Choice<std::optional<float>> ratios[] = {
        {std::nullopt, tr("Libre", "Free")}, {1.0f, "1:1"},          {1.5f, "3:2"},
        {2.0f / 3.0f, "2:3"},                {4.0f / 3.0f, "4:3"},   {16.0f / 9.0f, "16:9"},
    };
    std::optional<CropAction> action;
    // The framed ratio row is the tallest item: 24 px buttons in a 2 px margin.
    const float height = std::max(ImGui::GetFrameHeight(), 28.0f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ui::Row row(start.x, start.y + height * 0.5f, 6.0f);
    row.item("ratio", [&] {
        const ui::FrameLook look{.stroke = orva::slot_color(ui::kBorder), .stroke_width = 1, .radius = 4,
                                 .left = 2, .right = 2, .top = 2, .bottom = 2};
        ui::framed(look, [&] {
            bool changed = false;
            choice_row<std::optional<float>>(ratios, ratio, changed);
        });
    });
    row.item("sep", [] { orva::toolbar_separator(); });
    row.item("clear", [&] {
        if (orva::button("undo-2", tr("Effacer", "Clear")).clicked) action = CropAction::Reset;
    });
    row.item("cancel", [&] {
        if (orva::secondary_button(std::nullopt, tr("Annuler", "Cancel")).clicked) action = CropAction::Cancel;
    });
    row.item("ok", [&] {
        if (orva::primary_button("check", "OK").clicked) action = CropAction::Apply;
    });
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    return action;
}

}  // namespace

void crop_overlay(App& app, orva::shell::Context& ctx, Rect image) {
    if (!editing_current_photo(app) || !has_area(image)) return;
    handle_drag(app, ctx, image);
    draw_rectangle(app, image);
}

void crop_tools(App& app, orva::shell::Context& ctx, Rect area, Rect image) {
    if (!editing_current_photo(app)) return;
    std::optional<float> ratio = app.crop_ratio;
    std::optional<CropAction> action;

    const ImVec2 pos(area.x + kPanelOffset, area.y + kPanelOffset);
    ImVec2 last_size(0.0f, 0.0f);
    if (const std::any* kept = ctx.memory(kPanelSizeKey))
        if (const ImVec2* s = std::any_cast<ImVec2>(kept)) last_size = *s;
    draw_shadow(pos, last_size);

    ImGui::SetNextWindowPos(pos);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, orva::slot_color(ui::kRaisedBackground));
    ImGui::PushStyleColor(ImGuiCol_Border, orva::slot_color(ui::kBorder));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(kPanelWindow, nullptr, flags)) {
        action = crop_toolbar(ratio);
        ui::label(tr("Glisser les angles ou l'intérieur · R/Entrée valider · Échap annuler",
                     "Drag the corners or the inside · R/Enter apply · Esc cancel"),
                  orva::slot_color(ui::kMutedText));
        ctx.set_memory(kPanelSizeKey, ImGui::GetWindowSize());
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);

    if (ratio && ratio != app.crop_ratio) {
        app.crop_ratio = ratio;
        if (has_area(image)) app.crop_rect = crop_pick_ratio(app.crop_rect, *ratio, image.w, image.h);
    } else if (!ratio && app.crop_ratio) {
        app.crop_ratio.reset();
    }
    if (!action) return;
    switch (*action) {
        case CropAction::Reset: app.crop_rect = model::CropRect{}; break;
        case CropAction::Apply: app.apply_crop(); break;
        case CropAction::Cancel: app.cancel_crop(); break;
    }
}

}  // namespace app
