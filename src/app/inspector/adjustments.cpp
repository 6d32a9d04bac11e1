// The adjustments section: the thirteen develop sliders of the current photo in three groups,
// the small adjusted preview while the grid is shown, and the Reset button. A change is
// stored at once in `develop_values` and reaches the photo's sidecar at the next save.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "app/app.hpp"
#include "app/frame/previews.hpp"
#include "app/inspector/controls.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "app/views/cell_texture.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui_internal.h"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

// Smallest magnitude treated as a non-zero value, both for the double-click reset and for the
// colour of the value text.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kRowHeight = 22.0f;
constexpr float kLabelWidth = 78.0f;
constexpr float kValueWidth = 44.0f;

// One row of the panel. The member pointer lets one loop edit every develop value, and `max` must
// exceed `min` because the track divides by their difference.
struct SliderDef {
    const char* key;  // the value's name, for the slider's id
    const char* label_fr;
    const char* label_en;
    float model::AdjustParams::*value;
    float min, max;
};

// A caption and the run of rows below it. `first + count` must stay within `kSliders`, since the
// drawing loop does not check it.
struct SliderGroup {
    const char* caption_fr;
    const char* caption_en;
    std::size_t first, count;  // into kSliders
};

// The order matters: `kGroups` picks rows by position, so a row added or moved here needs the
// groups' `first` and `count` adjusted too. Ranges also set the step: -1..1 moves by 0.01,
// -100..100 by whole units.
const SliderDef kSliders[] = {
    {"brightness", "Exposition", "Exposure", &model::AdjustParams::brightness, -1, 1},
    {"highlights", "H. lumières", "Highlights", &model::AdjustParams::highlights, -100, 100},
    {"shadows", "Ombres", "Shadows", &model::AdjustParams::shadows, -100, 100},
    {"whites", "Blancs", "Whites", &model::AdjustParams::whites, -100, 100},
    {"blacks", "Noirs", "Blacks", &model::AdjustParams::blacks, -100, 100},
    {"contrast", "Contraste", "Contrast", &model::AdjustParams::contrast, -100, 100},
    {"temperature", "Température", "Temperature", &model::AdjustParams::temperature, -100, 100},
    {"tint", "Teinte", "Tint", &model::AdjustParams::tint, -100, 100},
    {"vibrance", "Vibrance", "Vibrance", &model::AdjustParams::vibrance, -100, 100},
    {"saturation", "Saturation", "Saturation", &model::AdjustParams::saturation, -100, 100},
    {"texture", "Texture", "Texture", &model::AdjustParams::texture, -100, 100},
    {"clarity", "Clarté", "Clarity", &model::AdjustParams::clarity, -100, 100},
    {"dehaze", "Brume", "Dehaze", &model::AdjustParams::dehaze, -100, 100},
};

// The runs are contiguous and cover the table once: rows 0 to 5, 6 to 9 and 10 to 12.
const SliderGroup kGroups[] = {
    {"Lumière", "Light", 0, 6},
    {"Couleur", "Colour", 6, 4},
    {"Présence", "Presence", 10, 3},
};

// Passes both ends of the text, because a `string_view` need not end in a null character.
void draw_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text) {
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour, text.data(), text.data() + text.size());
}

// Stores the edited values of the photo: the entry goes when all are zero (with its
// full-size render); the sidecar is marked for the next save, the catalogue is not.
void store_develop(App& app, const Path& photo, const model::AdjustParams& params) {
    // Restarts the quiet time that `start_hi_render_if_due` waits for, so a full-size render does
    // not start between two quick edits.
    app.last_develop_change = std::chrono::steady_clock::now();
    app.mark_sidecar_dirty(photo);
    if (params == model::AdjustParams{}) {
        app.develop_values.erase(photo);
        app.adjusted_hi.erase(photo);
        app.adjusted_hi_recent.erase(photo);
    } else {
        // The old full-size render may stay in `adjusted_hi`: it is kept with its own values, and
        // `hi_render_wanted` sees that they differ and asks for a new one.
        app.develop_values[photo] = params;
    }
}

// The small adjusted render of the grid, else the full-size one, the preview or the
// thumbnail; none while nothing of the photo is loaded.
orva::shell::Texture grid_preview_texture(App& app, orva::shell::Context& ctx, const Path& photo) {
    const orva::shell::Texture* plain = thumbnail_texture(app, photo);
    const orva::shell::Texture* shown = small_cell_texture(app, ctx, photo);
    // The cell texture can be the plain thumbnail itself, recognised by its address. It is then
    // passed over, so that a cached preview is chosen before it.
    if (shown && shown != plain && *shown) return *shown;
    if (orva::shell::Texture preview = app.preview_cache.get(photo)) return preview;
    return plain ? *plain : orva::shell::Texture{};
}

void grid_preview(App& app, orva::shell::Context& ctx, const Path& photo) {
    const orva::shell::Texture texture = grid_preview_texture(app, ctx, photo);
    if (!texture) return;
    const PreviewBox box = grid_preview_box(ImGui::GetContentRegionAvail().x, static_cast<float>(texture.width()),
                                            static_cast<float>(texture.height()));
    // Reserves the box in the layout. The noted item and the corner read below both refer to this
    // item, so nothing may be submitted in between.
    ImGui::Dummy(ImVec2(box.width, box.height));
    ctx.note_item("inspector/grid_preview");
    const ImVec2 a = ImGui::GetItemRectMin();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The fill stays visible beside or above and below an image whose shape differs from the box.
    dl->AddRectFilled(a, ImVec2(a.x + box.width, a.y + box.height), orva::slot_color(ui::kFieldFill), 4.0f);
    dl->AddImage(texture.id(), ImVec2(a.x + box.image_min.x, a.y + box.image_min.y),
                 ImVec2(a.x + box.image_max.x, a.y + box.image_max.y));
    ui::gap(6);
}

}  // namespace

float slider_step(float min, float max) { return max - min <= 50 ? 0.01f : 1.0f; }

// Uses the same limit of 50 as `slider_step`; keep them equal so that the text shows each step:
// 0.01 needs two decimals, 1 needs none.
unsigned slider_decimals(float min, float max) { return max - min <= 50 ? 2 : 0; }

// Zero is formatted apart from the other values, which go through the signed format.
std::string slider_value_text(float value, float min, float max) {
    const unsigned decimals = slider_decimals(min, max);
    return value != 0 ? orva::format_signed(value, decimals) : orva::format_decimals(0, decimals);
}

// Draws one row and applies the pointer to `value`. `changed` and `dragging` are only ever raised
// here, never cleared, so the caller sets their starting state.
void adjust_slider_body(std::string_view label, const std::string& note_key, float min, float max, float& value,
                        bool& changed, bool& dragging) {
    orva::shell::Context* ctx = orva::shell::Context::current();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();

    // Label.
    ImGui::Dummy(ImVec2(kLabelWidth, kRowHeight));
    {
        const ImVec2 a = ImGui::GetItemRectMin();
        // The font must be current before the text is measured, as `draw_text` draws with the
        // current font; the block ends its use before the track.
        orva::FontScope font("Geist", 11.5f);
        const float h = ImGui::CalcTextSize(label.data(), label.data() + label.size()).y;
        draw_text(dl, ImVec2(a.x, std::floor(a.y + (kRowHeight - h) * 0.5f)), orva::slot_color(ui::kSecondaryText),
                  label);
    }

    // Track, painted with the value the frame began with.
    ImGui::SameLine();
    // The track takes what the value column and one spacing leave: 300 available with a spacing of
    // 8 gives 248. In a very narrow panel it keeps 60 and the row overflows.
    const float track_w = std::max(ImGui::GetContentRegionAvail().x - kValueWidth - style.ItemSpacing.x, 60.0f);
    // The id "track" is the same in each row; the id pushed by `adjust_slider` keeps the rows
    // apart.
    ImGui::InvisibleButton("track", ImVec2(track_w, kRowHeight));
    if (ctx) ctx->note_item(note_key);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float left = a.x, right = b.x, cy = (a.y + b.y) * 0.5f, span = max - min;
    // The accent line runs from the zero mark to the value, so negative values extend to its left.
    // On a -100..100 track from x = 100 to 300, zero is at 200 and a value of 50 at 250.
    const float x0 = left + (0 - min) / span * (right - left);
    const float xv = left + (value - min) / span * (right - left);
    dl->AddLine(ImVec2(left, cy), ImVec2(right, cy), orva::slot_color(ui::kBorder), 2.0f);
    dl->AddLine(ImVec2(x0, cy - 4), ImVec2(x0, cy + 4), orva::slot_color(ui::kHoverBorder), 1.0f);
    dl->AddLine(ImVec2(x0, cy), ImVec2(xv, cy), orva::slot_color(ui::kAccent), 2.0f);
    dl->AddCircleFilled(ImVec2(xv, cy), 5, orva::slot_color(ui::kAccent));
    dl->AddCircle(ImVec2(xv, cy), 5, orva::slot_color(ui::kBaseBackground), 0, 1.5f);

    // Pointer input: the press jumps to the pointer, a drag follows it. A held button that
    // does not move changes nothing, so the second press of a double-click stays at 0.
    const ImGuiIO& io = ImGui::GetIO();
    const bool active = ImGui::IsItemActive();
    const bool moved = active && (ImGui::IsItemActivated() || io.MouseDelta.x != 0.0f);
    // The width test also protects the division below.
    if (moved && ImGui::IsMousePosValid() && right > left) {
        const float fraction = std::clamp((io.MousePos.x - left) / (right - left), 0.0f, 1.0f);
        const float step = slider_step(min, max);
        // Snaps to multiples of the step counted from zero. For -1..1, a fraction of 0.623 gives
        // 0.246, which becomes 0.25.
        const float snapped = step * std::round((min + fraction * span) / step);
        // A difference of at most half a step is ignored, so rounding noise is not stored as an
        // edit. With a step of 1, a stored 24.4 stays when the pointer snaps to 24.
        if (std::fabs(snapped - value) > step * 0.5f) {
            value = snapped;
            changed = true;
        }
    }
    // True only once the pointer has passed ImGui's drag distance, so a plain click does not
    // count. While the flag is set, `start_hi_render_if_due` starts nothing.
    if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) dragging = true;
    // Must come after the jump above: the second press also activates the track and may move the
    // value to the pointer, and this puts it back to 0 in the same frame.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && std::fabs(value) > kEpsilon) {
        value = 0;
        changed = true;
    }
    if (ImGui::IsItemHovered() || active) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    // Value text, right-aligned.
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(kValueWidth, kRowHeight));
    {
        const ImVec2 v = ImGui::GetItemRectMin(), w = ImGui::GetItemRectMax();
        orva::FontScope mono("GeistMono", 11.5f);
        // Reads the value after the input step, so during a drag the number is one frame ahead of
        // the knob painted above.
        const std::string text = slider_value_text(value, min, max);
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        draw_text(dl, ImVec2(w.x - size.x, std::floor(v.y + (kRowHeight - size.y) * 0.5f)),
                  orva::slot_color(std::fabs(value) >= kEpsilon ? ui::kText : ui::kMutedText), text);
    }
}

// Returns whether the value was edited in this frame. The id comes from `note_key`, not from the
// label, so changing the language leaves it alone.
bool adjust_slider(App& app, std::string_view label, const std::string& note_key, float& value, float min, float max) {
    bool changed = false;
    ImGui::PushID(note_key.c_str());
    // A row of the standard interaction height with its 22-high items centred in it.
    const float row_h = std::max(ImGui::GetFrameHeight(), kRowHeight);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - kRowHeight) * 0.5f));
    ImGui::BeginGroup();
    adjust_slider_body(label, note_key, min, max, value, changed, app.slider_dragging);
    ImGui::EndGroup();
    // Back to the row's top, where an item of the full row height sets the advance. Without it the
    // next row would follow the 22-high group and lose the lower half of the centring space.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y));
    ImGui::Dummy(ImVec2(1, row_h));
    ImGui::PopID();
    return changed;
}

bool adjust_reset_button(bool has_values) {
    ImGui::BeginDisabled(!has_values);
    // The width is kept at 1 or more because ImGui gives zero and negative sizes a special
    // meaning.
    const bool clicked =
        ImGui::Button(orva::tr("Réinitialiser", "Reset"), ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 26));
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item("inspector/reset");
    ImGui::EndDisabled();
    return clicked;
}

// Fits the texture into the box without distortion; the image corners are relative to the box's
// own corner. With 260 available, a 3000×2000 texture fills 260×173, while a 2000×3000 one would
// need 390, is held to a height of 200 and is drawn 133 wide, starting at x = 63.
PreviewBox grid_preview_box(float available, float tex_w, float tex_h) {
    PreviewBox box;
    box.width = std::max(available, 60.0f);
    // A texture without a width gets a box of 0.67 times its width, and the image corners keep
    // their defaults.
    const float raw = tex_w > 0 ? box.width * tex_h / tex_w : 0.67f * box.width;
    box.height = std::clamp(raw, 80.0f, 200.0f);
    if (tex_w > 0 && tex_h > 0) {
        const float scale = std::min(box.width / tex_w, box.height / tex_h);
        const float w = tex_w * scale, h = tex_h * scale;
        box.image_min = ImVec2((box.width - w) * 0.5f, (box.height - h) * 0.5f);
        box.image_max = ImVec2(box.image_min.x + w, box.image_min.y + h);
    }
    return box;
}

void adjustments_section(App& app, orva::shell::Context& ctx) {
    const std::optional<Path> photo = app.current_photo();
    if (!photo) {
        ui::gap(6);
        ui::label("\u2014", orva::slot_color(ui::kMutedText));
        ui::gap(6);
        return;
    }
    // A photo without an entry has all values at zero, matching `store_develop`, which erases the
    // entry in that case.
    model::AdjustParams params;
    if (auto it = app.develop_values.find(*photo); it != app.develop_values.end()) params = it->second;
    // The values before this frame's edits, for detecting a change and for the state of the Reset
    // button.
    const model::AdjustParams stored = params;

    bool changed = false;
    for (const SliderGroup& group : kGroups) {
        orva::section_caption(orva::tr(group.caption_fr, group.caption_en));
        for (std::size_t i = group.first; i < group.first + group.count; ++i) {
            const SliderDef& s = kSliders[i];
            // `|=` calls the slider even when an earlier one changed; a short-circuiting `||`
            // would leave the remaining rows undrawn for that frame.
            changed |= adjust_slider(app, orva::tr(s.label_fr, s.label_en), std::string("inspector/slider/") + s.key,
                                     params.*s.value, s.min, s.max);
        }
    }
    // Stored before the preview, so that it is rendered from the values as now edited.
    if (changed || params != stored) store_develop(app, *photo, params);
    ui::gap(4);

    // Tests the edited values, so the preview appears in the very frame of the first edit.
    if (app.view_mode == model::ViewMode::Grid && params != model::AdjustParams{}) grid_preview(app, ctx, *photo);

    // Comes after the edits are stored, so a reset wins over them. The button follows the values
    // from the start of the frame and is therefore enabled one frame after a first edit.
    if (adjust_reset_button(stored != model::AdjustParams{})) store_develop(app, *photo, model::AdjustParams{});
    ui::gap(6);
}

}  // namespace app
