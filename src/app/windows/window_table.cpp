// The hosted windows, in the order they are shown: one row each, then the About window, which
// has the toolkit's own close control.
#include <array>
#include <string>

#include "app/app.hpp"
#include "app/core/settings.hpp"
#include "app/ui/colors.hpp"
#include "app/windows/windows.hpp"
#include "i18n.hpp"
#include "imgui.h"

namespace app {

namespace {

using orva::shell::Context;
using orva::shell::Key;
using orva::shell::Rect;

// A Centred window is put back in the middle every frame and fits its content; a Free one gets a
// first size and is then the user's to move and resize.
enum class Placement { Centred, Free };

struct WindowRow {
    // A pointer to member, applied to the App in host_window, so the table can stay constant and
    // hold no App.
    bool WindowFlags::*open;
    const char* id;
    const char* title_fr;
    const char* title_en;
    // Sizes a Centred window; for a Free one it is only passed on to the content.
    float content_width;
    Placement placement;
    const char* icon;
    void (*content)(float width, const char* icon, int tint, const char* title, App& app, bool& close);
};

// Adapts the Display window, which takes the settings and the label pattern instead of the App, to
// the signature the table needs.
void display_content(float width, const char* icon, int tint, const char* title, App& app, bool& close) {
    show_display_window(width, icon, tint, title, app.settings, app.thumbnail_label_pattern, close);
}

// The array size must match the rows: with fewer rows than the size, the rest would hold a null
// `open`, which host_window applies without a test.
const std::array<WindowRow, 6> kWindows{{
    {&WindowFlags::show_ai_console, "vs_ai_console", "Console IA", "AI console", 320, Placement::Free, "terminal",
     ai_console_window},
    {&WindowFlags::show_transfer, "vs_transfer", "Copier / Déplacer", "Copy / Move", 420, Placement::Centred, "copy",
     transfer_window},
    {&WindowFlags::show_export, "vs_export", "Exporter en JPEG", "Export as JPEG", 420, Placement::Centred, "save",
     export_window},
    {&WindowFlags::show_rename, "vs_rename", "Renommer par lot", "Batch rename", 480, Placement::Centred, "pencil",
     rename_window},
    {&WindowFlags::show_display, "vs_display", "Affichage", "Display", 420, Placement::Centred, "settings",
     display_content},
    {&WindowFlags::show_ingest, "vs_ingest", "Ingest", "Ingest", 480, Placement::Centred, "hard-drive", ingest_window},
}};

// Hosts one dialog window: Escape anywhere in the frame asks it to close, the content may
// ask too, and the flag is cleared after the window when asked.
void host_window(Context& ctx, App& app, const WindowRow& row) {
    bool& open = app.*row.open;
    if (!open) return;
    bool close = ctx.count_key(Key::Escape) > 0;
    const char* title = orva::tr(row.title_fr, row.title_en);
    // ImGui takes the identity from the part starting at "###", so the window stays the same one
    // when the language changes its title.
    const std::string name = std::string(title) + "###" + row.id;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (row.placement == Placement::Centred) {
        Rect s = ctx.screen_rect();
        // The pivot of 0.5 places the window's middle, not its corner, on the point: a 1000 by 800
        // screen at the origin gives (500, 400). Set every frame, it follows a resized screen.
        ImGui::SetNextWindowPos(ImVec2(s.x + s.w * 0.5f, s.y + s.h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowContentSize(ImVec2(row.content_width, 0));
        flags |= ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    } else {
        // Applies once per run, since NoSavedSettings keeps no size between runs.
        ImGui::SetNextWindowSize(ImVec2(700, 400), ImGuiCond_FirstUseEver);
    }
    if (ImGui::Begin(name.c_str(), nullptr, flags)) row.content(row.content_width, row.icon, ui::kAccent, title, app, close);
    // ImGui needs End even when Begin returns false for a collapsed or clipped window.
    ImGui::End();
    if (close) open = false;
}

void host_about(App& app, Context& ctx) {
    if (!app.about_open) return;
    // The toolkit clears this local through the pointer given to Begin; it is copied back to the
    // App after End.
    bool open = true;
    const std::string name = std::string(orva::tr("À propos de", "About")) + " Vistrelo###orva_about";
    ImGui::SetNextWindowSize(ImVec2(460, 420), ImGuiCond_FirstUseEver);
    bool changed = false;
    if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        changed = show_about(app, ctx);
    ImGui::End();
    app.about_open = open;
    // Saved only in a frame where the checkbox changed, so an open window does not write the
    // settings every frame.
    if (changed) {
        app.settings.hide_about_on_startup = app.hide_about_checkbox;
        save_settings(app.settings);
    }
}

}  // namespace

void show_windows(App& app, Context& ctx) {
    for (const WindowRow& row : kWindows) host_window(ctx, app, row);
    host_about(app, ctx);
}

}  // namespace app
