/*
 * Draws one row of option buttons in the current ImGui window and reports the index clicked in
 * this frame. It keeps no state: the caller passes the highlight marks and acts on the result.
 */
#include "app/ui/choice_list.hpp"

#include <algorithm>

#include "fonts.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app::detail {

int choice_buttons(std::span<const char* const> labels, std::span<const unsigned char> current) {
    int clicked = -1;
    orva::FontScope font("GeistMono-Medium", 12.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Measured while the row's font is active: a text line of 16 with padding 3 gives 22, raised
    // to 24.
    const float height = std::max(24.0f, ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Marks may be fewer than labels; an option without one is drawn as not current.
        const bool on = i < current.size() && current[i] != 0;
        const ImU32 fill = on ? orva::slot_color(26) : IM_COL32(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Text, orva::slot_color(on ? 19 : 21));
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
        if (i > 0) ImGui::SameLine();
        // The index as id keeps two options with the same label apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(labels[i], ImVec2(0, height))) clicked = static_cast<int>(i);
        if (auto* ctx = orva::shell::Context::current()) ctx->note_item(labels[i]);
        ImGui::PopID();
        ImGui::PopStyleColor(4);
    }
    ImGui::PopStyleVar(3);
    return clicked;
}

}  // namespace app::detail
