// The central area: the empty state while no photo is displayed, else the loupe, the compare
// panes or the thumbnail grid, by view mode.
#include "app/actions/pick_folder.hpp"
#include "app/app.hpp"
#include "app/panels/panels.hpp"
#include "app/panels/sidebar.hpp"
#include "app/views/compare.hpp"
#include "app/views/grid.hpp"
#include "app/views/loupe.hpp"
#include "i18n.hpp"
#include "widgets.hpp"

namespace app {

namespace {

// No folder open, or an open folder that shows no photo (empty, or every photo filtered out):
// a button that asks for a folder with the native picker and opens it.
void empty_view(App& app) {
    // A folder being read, or whose journals are being settled first: it opens by itself.
    if (app.folder_opening) {
        const std::optional<std::string> name = folder_display_name(app.folder_opening->folder);
        orva::empty_state("folder-open", std::nullopt,
                          !app.folder_opening->settling->load(std::memory_order_relaxed)
                              ? orva::tr("Ouverture du dossier…", "Opening the folder…")
                              : orva::tr("Reprise du dossier…", "Recovering the folder…"),
                          name ? std::optional<std::string_view>(*name) : std::nullopt);
        return;
    }
    const bool open = app.current_folder.has_value();
    const char* title = open ? orva::tr("Aucune photo à afficher", "No photo to show")
                             : orva::tr("Aucun dossier ouvert", "No folder open");
    const char* action = open ? orva::tr("Ouvrir un autre dossier…", "Open another folder…")
                              : orva::tr("Ouvrir un dossier…", "Open a folder…");
    const std::optional<orva::Response> button = orva::empty_state("folder-open", std::nullopt, title, std::nullopt, action);
    if (button && button->clicked) pick_and_open_folder(app);
}

}  // namespace

void central_view(App& app, orva::shell::Rect area) {
    orva::shell::Context* ctx = orva::shell::Context::current();
    if (!ctx) return;
    if (app.displayed.empty()) {
        empty_view(app);
    } else if (app.view_mode == model::ViewMode::Loupe) {
        loupe_view(app, *ctx, area);
    } else if (app.view_mode != model::ViewMode::Grid) {
        compare_view(app, *ctx, area);
    } else {
        grid_view(app, *ctx);
    }
}

}  // namespace app
