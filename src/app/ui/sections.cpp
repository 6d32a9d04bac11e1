/*
 * Draws collapsible sections and keeps their state in `app.section_collapsed`, a map from section
 * id to a collapsed flag. `section_frame` reads the state once, draws header, body and divider
 * from that one value, and passes a click on to `toggle_section`.
 */
#include "app/ui/sections.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "fonts.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app {

bool section_open(const App& app, std::string_view id) {
    auto it = app.section_collapsed.find(std::string(id));
    return it == app.section_collapsed.end() || !it->second;
}

bool toggle_section(App& app, std::string_view id) {
    // A section without an entry is open, so its first toggle inserts true, collapsed; later ones
    // flip the stored value.
    auto [it, inserted] = app.section_collapsed.try_emplace(std::string(id), true);
    if (!inserted) it->second = !it->second;
    return it->second;
}

void section_frame(App& app, std::string_view id, std::string_view title, const std::string& note_key,
                   const std::function<void()>& body) {
    // Read before the click is handled, so the chevron and the body agree within a frame and a
    // toggle shows in the next.
    const bool open = section_open(app, id);
    // Gives the shared name "header", and the widgets of `body`, a separate ImGui id in each
    // section.
    ImGui::PushID(id.data(), id.data() + id.size());
    // ImGui does not accept an invisible button of zero width, hence at least 1.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool clicked = ImGui::InvisibleButton("header", ImVec2(width, 30));
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(note_key);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cy = (a.y + b.y) * 0.5f;
    // Painted before the title and the chevron, which would otherwise lie under the fill.
    if (ImGui::IsItemHovered()) dl->AddRectFilled(a, b, orva::slot_color(ui::kHoverFill), 4.0f);
    {
        orva::FontScope font("GeistMono-Medium", 10.5f);
        const float h = ImGui::CalcTextSize(title.data(), title.data() + title.size()).y;
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 6, std::floor(cy - h * 0.5f)),
                    orva::slot_color(ui::kMutedText), title.data(), title.data() + title.size());
    }
    orva::draw_icon(dl, open ? "chevron-down" : "chevron-right", ImVec2(b.x - 18, cy - 6), 12,
                    orva::slot_color(ui::kMutedText));
    if (clicked) toggle_section(app, id);
    if (open) {
        ui::gap(2);
        if (body) body();
        ui::gap(6);
    }
    ImGui::Dummy(ImVec2(width, 1));
    const ImVec2 d = ImGui::GetItemRectMin();
    // The half point puts the 1-wide line on the middle of the row reserved by the `Dummy`.
    dl->AddLine(ImVec2(d.x, d.y + 0.5f), ImVec2(d.x + width, d.y + 0.5f), orva::slot_color(ui::kDivider), 1.0f);
    ImGui::PopID();
}

}  // namespace app
