/*
 * Draws the bar with the product heading and the folder's breadcrumb at the left and the tools at
 * the right, all laid out anew from App on each call. Most tools only set a flag on App, and no
 * dialog is drawn here; opening a folder is the exception, as it runs inside the click. The view
 * switch edits App's view mode directly.
 */
#include "app/panels/command_bar.hpp"

#include "app/app.hpp"
#include "app/ui/choice_list.hpp"
#include "app/panels/panels.hpp"
#include "app/core/product.hpp"
#include "app/ui/layout.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "app/actions/pick_folder.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

using orva::tr;

// Splits at both kinds of slash on every platform and drops empty pieces, so doubled or trailing
// separators add nothing: "/mnt/card//raw/" gives "mnt", "card", "raw". The bytes are made valid
// UTF-8 first, so the pieces are for display and can't be relied on to rebuild the path.
std::vector<std::string> breadcrumb_pieces(const std::filesystem::path& folder) {
    const std::string text = base::to_valid_utf8(base::os::name_bytes(folder));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Runs one step past the last character, so the end of the text closes the final piece as a
    // separator would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
        if (i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // A path made only of separators, such as the root, would otherwise show no breadcrumb at all;
    // an empty path still gives an empty list.
    if (pieces.empty() && !text.empty()) pieces.push_back("/");
    return pieces;
}

namespace {

void location(ui::Row& row, const App& app) {
    // The folder being opened is named while it is read.
    const Path* folder = app.current_folder ? &*app.current_folder : app.folder_opening ? &app.folder_opening->folder : nullptr;
    // An open folder takes precedence over one still being opened; this branch is reached only
    // when there is neither.
    if (!folder) {
        row.item("no_folder", [] { ui::label(tr("Aucun dossier", "No folder"), orva::slot_color(21)); });
        return;
    }
    const std::vector<std::string> pieces = breadcrumb_pieces(*folder);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Each piece reuses the item names "piece" and "chevron", so the index keeps their IDs
        // apart, even for folders of the same name.
        ImGui::PushID(static_cast<int>(i));
        if (i > 0)
            row.item("chevron", [] { orva::icon_image("chevron-right", 12, orva::slot_color(21)); });
        const bool last = i + 1 == pieces.size();
        row.item("piece", [&] { ui::label(pieces[i], orva::slot_color(last ? 19 : 20)); });
        ImGui::PopID();
    }
}

// A toolbar button with its tooltip; true when clicked.
bool tool(ui::Row& row, const char* icon, const char* tooltip) {
    bool clicked = false;
    // The icon name doubles as the item's ID, so each tool in a bar needs a different icon.
    row.item(icon, [&] {
        orva::Response r = orva::toolbar_icon_button(icon, true);
        clicked = r.clicked;
        if (r.hovered) ImGui::SetTooltip("%s", tooltip);
    });
    return clicked;
}

void view_mode_switch(ui::Row& row, App& app) {
    row.item("view_mode", [&] {
        const ui::FrameLook look{.stroke = orva::slot_color(16), .stroke_width = 1, .radius = 4,
                                 .left = 2, .right = 2, .top = 2, .bottom = 2};
        ui::framed(look, [&] {
            const Choice<model::ViewMode> options[] = {{model::ViewMode::Grid, tr("Grille", "Grid")},
                                                      {model::ViewMode::Loupe, "Loupe"}};
            // The mode is read after the popup has returned true, so `band_list` is dropped when
            // Grid is picked and kept when Loupe is.
            if (choice_list_popup<model::ViewMode>(options, app.view_mode) && app.view_mode == model::ViewMode::Grid)
                app.band_list.reset();
        });
    });
}

}  // namespace

void command_bar(App& app, orva::shell::Rect area) {
    // The row is given the bar's vertical middle, not its top: an area at y 0 with height 40 puts
    // it at 20.
    ui::Row row(area.x, area.y + area.h * 0.5f, 2);
    row.item("heading", [] { orva::section_heading(std::nullopt, product::kName, product::kVersion); });
    row.item("sep", [] { orva::toolbar_separator(); });
    location(row, app);
    row.right_aligned("toolbar", area.right(), [&](ui::Row& bar) {
        if (tool(bar, "hard-drive", tr("Ingest (carte mémoire)…", "Ingest (memory card)…"))) app.show_ingest = true;
        if (tool(bar, "folder-open", tr("Ouvrir un dossier", "Open a folder"))) {
            // Blocks the UI thread while the dialog is open; workers keep running.
            pick_and_open_folder(app);
        }
        if (tool(bar, "copy", tr("Copier / Déplacer…", "Copy / Move…"))) app.show_transfer = true;
        if (tool(bar, "save", tr("Exporter en JPEG…", "Export as JPEG…"))) app.show_export = true;
        bar.item("sep1", [] { orva::toolbar_separator(); });
        view_mode_switch(bar, app);
        bar.item("sep2", [] { orva::toolbar_separator(); });
        if (tool(bar, "settings", tr("Affichage…", "Display…"))) app.show_display = true;
        if (tool(bar, "circle-help", tr("À propos de Vistrelo", "About Vistrelo"))) app.about_open = true;
    });
}

}  // namespace app
