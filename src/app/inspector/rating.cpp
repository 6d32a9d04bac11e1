// The rating section: stars, colour label and the tag and reject flags of the current photo.
// The marks change only through the App's own actions, the ones the keys use, so the section,
// the grid, the filmstrip and the keys always agree.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/inspector/controls.hpp"
#include "app/inspector/sections.hpp"
#include "app/panels/label_names.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/stars.hpp"
#include "app/ui/straight_alpha.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

// Takes the context from the current one because the drawing helpers below get no Context; without
// a current context the note is skipped and drawing goes on. It is called right after the button
// it names, before another item is submitted.
void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

// An unselected swatch: the label's colour at alpha 140.
ImU32 faded(ImU32 colour) { return ui::with_alpha(colour, 140); }

}  // namespace

// A click on star n asks for a rating of n, except on the star that equals the current rating,
// which asks for 0. With three stars, clicking the third clears the rating, while clicking the
// second gives two and the fifth gives five.
void rating_stars(App& app, std::uint8_t stars) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::uint8_t n = 1; n <= 5; ++n) {
        if (n > 1) ImGui::SameLine();
        // The five buttons share the name "star", so the pushed number is what gives each its own
        // ImGui ID. The matching pop has to stay at the end of the same pass.
        ImGui::PushID(n);
        // The invisible button only reserves the space and takes the mouse; the star is painted
        // afterwards at the centre of its rectangle.
        const bool clicked = ImGui::InvisibleButton("star", ImVec2(28, 28));
        note("inspector/star/" + std::to_string(n));
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const bool filled = n <= stars;
        ui::paint_star(dl, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 12, filled,
                       orva::slot_color(filled ? ui::kWarning : ui::kMutedText));
        if (clicked) app.set_rating(n == stars ? 0 : n);
        ImGui::PopID();
    }
}

void colour_label_picker(App& app, std::optional<std::uint8_t> color) {
    // Only the horizontal spacing is changed, since the width below counts on gaps of exactly 4;
    // the vertical spacing is passed through.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    // Five swatches and four gaps of 4 fill the line: with 266 available, (266 - 16) / 5 gives 50
    // each. The floor of 1 matters in a very narrow panel, because ImGui rejects a button of zero
    // width and reads a negative one as a distance from the right edge.
    const float width = std::max(1.0f, (ImGui::GetContentRegionAvail().x - 16) / 5);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::uint8_t n = 1; n <= 5; ++n) {
        if (n > 1) ImGui::SameLine();
        ImGui::PushID(n);
        const bool clicked = ImGui::InvisibleButton("swatch", ImVec2(width, 26));
        note("inspector/swatch/" + std::to_string(n));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        // An empty optional equals no number, so a photo without a label shows all five swatches
        // faded and none outlined.
        const bool selected = color == n;
        const ImU32 colour = ui::label_colour(n);
        dl->AddRectFilled(a, b, selected ? colour : faded(colour), 4.0f);
        if (selected) dl->AddRect(a, b, orva::slot_color(ui::kText), 4.0f, 0, 1.5f);
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", label_name(n));
        }
        // Unlike the stars, a click on the selected swatch passes its own number too; what that
        // means is left to the App's action.
        if (clicked) app.set_color_label(n);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

// Draws one full-width flag row and returns whether it was clicked. It changes no state itself:
// the caller runs the toggle. `note_key` is also the ImGui ID, so two rows in the same window need
// different keys.
bool toggle_row(const std::string& note_key, std::string_view icon, std::string_view label, std::string_view key_hint,
                bool active, ImU32 colour, ImU32 soft_fill) {
    ImGui::PushID(note_key.c_str());
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(width, 28));
    note(note_key);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cy = (a.y + b.y) * 0.5f;
    ImU32 fill, outline, content;
    // Active is tested before hovered, so a flag that is set looks the same with the mouse over
    // it. A hovered row that is not set already takes the flag's colour for its outline, icon and
    // text, but keeps the neutral hover fill.
    if (active) {
        fill = soft_fill;
        outline = content = colour;
    } else if (hovered) {
        fill = orva::slot_color(ui::kHoverFill);
        outline = content = colour;
    } else {
        fill = orva::slot_color(ui::kFieldFill);
        outline = orva::slot_color(ui::kBorder);
        content = orva::slot_color(ui::kSecondaryText);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, fill, 4.0f);
    dl->AddRect(a, b, outline, 4.0f, 0, 1.0f);
    // The 14 pixel icon is centred 16 from the left edge, so it spans 9 to 23 and leaves 8 before
    // the label at 31.
    orva::draw_icon(dl, icon, ImVec2(a.x + 16 - 7, cy - 7), 14, content);
    {
        orva::FontScope font("Geist-Medium", 12);
        // The label is a string_view and need not end in a zero byte, so both its ends are passed
        // to measuring and drawing.
        const float h = ImGui::CalcTextSize(label.data(), label.data() + label.size()).y;
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 31, std::floor(cy - h * 0.5f)), content,
                    label.data(), label.data() + label.size());
    }
    // The key badge is 18 by 16, 6 in from the right edge; in a row 28 high it runs from 6 to 22.
    const ImVec2 badge_min(b.x - 24, cy - 8), badge_max(b.x - 6, cy + 8);
    dl->AddRectFilled(badge_min, badge_max, orva::slot_color(ui::kBaseBackground), 4.0f);
    dl->AddRect(badge_min, badge_max, orva::slot_color(ui::kBorder), 4.0f, 0, 1.0f);
    {
        orva::FontScope font("GeistMono-Medium", 10.5f);
        const ImVec2 size = ImGui::CalcTextSize(key_hint.data(), key_hint.data() + key_hint.size());
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                    ImVec2(std::floor((badge_min.x + badge_max.x - size.x) * 0.5f),
                           std::floor((badge_min.y + badge_max.y - size.y) * 0.5f)),
                    orva::slot_color(ui::kMutedText), key_hint.data(), key_hint.data() + key_hint.size());
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    return clicked;
}

void rating_section(App& app, orva::shell::Context&) {
    // The marks as they were when the frame began; a click shows from the next frame.
    model::ImageMeta entry;
    // Uses find, not operator[], so that merely showing a photo adds no catalog entry. The entry
    // is copied, so the controls below don't depend on a reference into a map that the actions may
    // change. With no photo or no entry, the default marks are drawn and the controls stay
    // clickable.
    if (const std::optional<Path> photo = app.current_photo())
        if (auto it = app.catalog_entries.find(*photo); it != app.catalog_entries.end()) entry = it->second;

    ui::gap(4);
    rating_stars(app, entry.stars);
    ui::gap(6);
    orva::section_caption(orva::tr("Étiquette couleur", "Colour label"));
    colour_label_picker(app, entry.color);
    ui::gap(10);
    if (toggle_row("inspector/tag", "check", orva::tr("Taguer", "Tag"), "T", entry.tagged,
                   orva::slot_color(ui::kAccent), orva::slot_color(ui::kAccentSoftFill)))
        app.toggle_tagged();
    ui::gap(8);
    if (toggle_row("inspector/reject", "x", orva::tr("Rejeter", "Reject"), "X", entry.reject,
                   orva::slot_color(ui::kDanger), orva::slot_color(ui::kDangerSoftFill)))
        app.toggle_reject();
    ui::gap(8);
}

}  // namespace app
