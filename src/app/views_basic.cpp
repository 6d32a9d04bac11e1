// Minimal contents of the panels and windows whose full views come with their own modules:
// enough to show the frame of the program, open and close its windows and read its state.
#include <filesystem>

#include "app/app.hpp"
#include "app/frame_steps.hpp"
#include "i18n.hpp"
#include "imgui.h"

namespace app {

using orva::tr;
using orva::shell::Context;
using orva::shell::Rect;

// ---- state steps whose modules come later: nothing to take in while no worker exists
void poll_ai(App&, Context&) {}

namespace {

void centred_text(Rect area, const char* text) {
    ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorScreenPos(ImVec2(area.x + (area.w - size.x) * 0.5f, area.y + (area.h - size.y) * 0.5f));
    ImGui::TextUnformatted(text);
}

// Title and close button of a dialog window.
void window_header(const char* title, bool& close) {
    ImGui::TextUnformatted(title);
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 60);
    if (ImGui::SmallButton(tr("Fermer", "Close"))) close = true;
    ImGui::Separator();
}

}  // namespace

void film_band(App&, Rect) {}
void sidebar(App&, Rect) {}
void filter_bar(App&, Rect) {}
void inspector_panel(App&, Rect) {}

void central_view(App& app, Rect area) {
    if (!app.current_folder) centred_text(area, tr("Aucun dossier ouvert", "No folder open"));
}

void ai_console_window(float, const char*, int, const char* title, App&, bool& close) { window_header(title, close); }
void transfer_window(float, const char*, int, const char* title, App&, bool& close) { window_header(title, close); }
void export_window(float, const char*, int, const char* title, App&, bool& close) { window_header(title, close); }
void rename_window(float, const char*, int, const char* title, App&, bool& close) { window_header(title, close); }
void ingest_window(float, const char*, int, const char* title, App&, bool& close) { window_header(title, close); }
// ---- naming-pattern module: its reference list of the pattern variables replaces this.
void variables_list() {}

}  // namespace app
