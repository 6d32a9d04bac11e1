// The central area: the empty state without a folder; the grid, loupe and compare views of the
// open folder (each in its own file of views/ as they land).
#include "app/app.hpp"
#include "app/panels/panels.hpp"
#include "i18n.hpp"
#include "imgui.h"

namespace app {

namespace {

void centred_text(orva::shell::Rect area, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorScreenPos(ImVec2(area.x + (area.w - size.x) * 0.5f, area.y + (area.h - size.y) * 0.5f));
    ImGui::TextUnformatted(text);
}

}  // namespace

void central_view(App& app, orva::shell::Rect area) {
    if (!app.current_folder) centred_text(area, orva::tr("Aucun dossier ouvert", "No folder open"));
}

}  // namespace app
