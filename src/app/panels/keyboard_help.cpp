/*
 * Builds the status bar's shortcut chips afresh on each call: shortcut_help walks the table from
 * shortcut_hints and draws each pair with shortcut_row, inside a framed item of the caller's row.
 */
#include "app/panels/keyboard_help.hpp"

#include "i18n.hpp"
#include "imgui.h"
#include "theme.hpp"

namespace app {

using orva::tr;

std::array<ShortcutHint, 8> shortcut_hints() {
    return {{
        {"\u2190 \u2192", "nav"},
        {tr("Espace", "Space"), "loupe"},
        {"1-5", tr("notes", "rating")},
        {tr("Maj 1-5", "Shift 1-5"), tr("couleur", "colour")},
        {"X", tr("rejet", "reject")},
        {"T", "tag"},
        {"C", tr("comparer", "compare")},
        {"R", tr("recadrer", "crop")},
    }};
}

void shortcut_row(const char* key, const char* action) {
    // Narrows only the horizontal gap between key and action, to 5; the vertical spacing keeps the
    // style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, ImGui::GetStyle().ItemSpacing.y));
    ui::label(key, orva::slot_color(23), "GeistMono-Medium", 11);
    ImGui::SameLine();
    ui::label(action, orva::slot_color(21), "GeistMono-Medium", 11);
    ImGui::PopStyleVar();
}

void shortcut_help(ui::Row& row) {
    const ui::FrameLook chip{.fill = orva::slot_color(11), .radius = 4, .left = 7, .right = 7, .top = 1, .bottom = 1};
    int i = 0;
    for (const ShortcutHint& h : shortcut_hints()) {
        // Every item is named "chip", so the pushed index gives each its own ImGui ID scope.
        ImGui::PushID(i++);
        row.item("chip", [&] { ui::framed(chip, [&] { shortcut_row(h.key, h.action); }); });
        ImGui::PopID();
    }
}

}  // namespace app
