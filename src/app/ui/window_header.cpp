/*
 * Draws the title row and separator; `close` is only ever set to true, so the caller must
 * initialise it.
 */
#include "app/ui/window_header.hpp"

#include "i18n.hpp"
#include "imgui.h"

namespace app::ui {

void window_header(const char* title, bool& close) {
    ImGui::TextUnformatted(title);
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 60);
    if (ImGui::SmallButton(orva::tr("Fermer", "Close"))) close = true;
    ImGui::Separator();
}

}  // namespace app::ui
