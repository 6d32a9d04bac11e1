// The collapsible reference list of the naming-pattern variables, shown beside the pattern
// fields: each variable in monospace, then its description in the current language. Text only:
// a click on a row changes nothing.
#include <cstddef>
#include <string>

#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "fonts.hpp"
#include "app/windows/windows.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"
#include "vars/variables.hpp"

namespace app {

namespace {

// The current font's ascent in points.
float ascent() {
    const ImFont* font = ImGui::GetFont();
    return font->Ascent * ImGui::GetFontSize() / font->FontSize;
}

}  // namespace

void variables_list() {
    auto* ctx = orva::shell::Context::current();
    // The toolkit keeps the open state under the title's identity; closed the first time.
    const bool open = ImGui::CollapsingHeader(orva::tr("Variables disponibles", "Available variables"));
    if (ctx) ctx->note_item("variables/header");
    if (!open) return;

    const bool english = orva::english();
    ImGui::PushID("variables");
    for (std::size_t i = 0; i < vars::NAMING_VARIABLES.size(); ++i) {
        const vars::NamingVariable& v = vars::NAMING_VARIABLES[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        const float top = ImGui::GetCursorPosY();
        const float body_ascent = ascent();
        {
            // The smaller monospace text sits on the description's baseline.
            orva::FontScope mono("GeistMono", 11.5f);
            ImGui::SetCursorPosY(top + body_ascent - ascent());
            ui::label(v.variable, orva::slot_color(ui::kText));
        }
        ImGui::SameLine();
        ImGui::SetCursorPosY(top);
        ui::label(english ? v.en : v.fr, orva::slot_color(ui::kMutedText));
        ImGui::EndGroup();
        if (ctx) ctx->note_item(std::string("variables/") + v.variable);
        ImGui::PopID();
    }
    ImGui::PopID();
}

}  // namespace app
