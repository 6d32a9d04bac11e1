// The context menu of a grid cell. The rows only choose an action; it runs once the rows are
// drawn, and then the menu closes.
#include "app/views/context_menu.hpp"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string_view>
#include <vector>

#include "app/actions/ai_requests.hpp"
#include "app/app.hpp"
#include "app/views/thumbnail_cell.hpp"
#include "app/ui/colors.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

using orva::tr;

constexpr float kMenuMinWidth = 220.0f;

enum class Action { Transfer, Export, Rename, CompareBurst, Describe, Rate, Develop, All, BestOfBurst };

struct Row {
    Action action;
    const char* icon;
    const char* fr;
    const char* en;
    const char* value;  // the shortcut shown at the right, or none
};

constexpr Row kFileRows[] = {
    {Action::Transfer, "copy", "Copier / Déplacer…", "Copy / Move…", nullptr},
    {Action::Export, "save", "Exporter en JPEG…", "Export as JPEG…", nullptr},
    {Action::Rename, "pencil", "Renommer par lot…", "Batch rename…", "F2"},
};
constexpr Row kCompareRow{Action::CompareBurst, "git-compare-arrows", "Comparer la rafale", "Compare the burst", "C"};
constexpr Row kPhotoAiRows[] = {
    {Action::Describe, "file-text", "Décrire la photo", "Describe the photo", nullptr},
    {Action::Rate, "star", "Noter la photo", "Rate the photo", nullptr},
    {Action::Develop, "palette", "Générer des corrections XMP", "Generate XMP adjustments", nullptr},
};
constexpr Row kAllRow{Action::All, "sparkles", "Tout (un seul appel)", "All (a single call)", nullptr};
constexpr Row kBestRow{Action::BestOfBurst, "flag", "Choisir la meilleure de la rafale", "Pick the best of the burst", nullptr};

// Draws the row; its action when it was clicked.
void row(const Row& r, std::optional<Action>& chosen) {
    const std::optional<std::string_view> value = r.value ? std::optional<std::string_view>(r.value) : std::nullopt;
    if (orva::list_row(r.icon, tr(r.fr, r.en), value).clicked) chosen = r.action;
}

// The greyed line that says why the AI rows are missing; it cannot be clicked.
void ai_unavailable_hint(std::string_view model) {
    ImGui::BeginDisabled();
    orva::list_row("unplug",
                   model.empty() ? tr("Aucun modèle sélectionné", "No model selected")
                                 : tr("Ollama non disponible", "Ollama not available"),
                   std::nullopt, orva::slot_color(ui::kDisabledText));
    ImGui::EndDisabled();
}

// Selects the photo in the displayed list (none when it is not displayed) and enters the
// Compare view with its burst.
void compare_burst(App& app, const Path& photo) {
    auto it = std::find(app.displayed.begin(), app.displayed.end(), photo);
    if (it != app.displayed.end())
        app.current_index = static_cast<std::size_t>(it - app.displayed.begin());
    else
        app.current_index.reset();
    app.toggle_compare();
}

void best_of_burst(App& app, const Path& photo) {
    auto it = app.burst_index.find(photo);
    if (it == app.burst_index.end() || it->second >= app.bursts.size()) return;
    submit_burst_to_ai(app, app.bursts[it->second]);
}

void run(App& app, Action action, const Path& photo) {
    switch (action) {
        case Action::Transfer: app.show_transfer = true; break;
        case Action::Export: app.show_export = true; break;
        case Action::Rename: app.show_rename = true; break;
        case Action::CompareBurst: compare_burst(app, photo); break;
        case Action::Describe: submit_to_ai(app, photo, ai::AiTask::Describe); break;
        case Action::Rate: submit_to_ai(app, photo, ai::AiTask::Rate); break;
        case Action::Develop: submit_to_ai(app, photo, ai::AiTask::Develop); break;
        case Action::All: submit_to_ai(app, photo, ai::AiTask::All); break;
        case Action::BestOfBurst: best_of_burst(app, photo); break;
    }
}

ImGuiID menu_id() { return ImHashStr("vs_thumbnail_context_menu"); }

void close_menu(ImGuiID id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int level = 0; level < g.OpenPopupStack.Size; ++level)
        if (g.OpenPopupStack[level].PopupId == id) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
}

}  // namespace

void open_context_menu_on_click(App& app, const std::filesystem::path& photo) {
    // As the toolkit's context menu of an item opens: the secondary button released over it.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        app.context_menu_photo = photo;
        ImGui::OpenPopupEx(menu_id());
    }
}

void thumbnail_context_menu(App& app) {
    const ImGuiID id = menu_id();
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
        app.context_menu_photo.reset();
        return;
    }
    if (!app.context_menu_photo ||
        std::find(app.displayed.begin(), app.displayed.end(), *app.context_menu_photo) == app.displayed.end()) {
        close_menu(id);
        app.context_menu_photo.reset();
        return;
    }
    // Escape closes the menu as a click beside it does, and hands the focus back to the window
    // under it, so that the next click acts.
    if (const orva::shell::Context* ctx = orva::shell::Context::current();
        ctx && ctx->count_key(orva::shell::Key::Escape) > 0) {
        close_menu(id);
        app.context_menu_photo.reset();
        return;
    }
    const Path photo = *app.context_menu_photo;
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuMinWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(orva::kMenuPadding, orva::kMenuPadding));
    const bool open = ImGui::BeginPopupEx(
        id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    if (!open) return;

    const bool burst = burst_count(app, photo) >= 2;
    const bool ai_ready = app.ollama_status == ai::OllamaStatus::Running && !app.ai_model.empty();
    std::optional<Action> chosen;
    orva::plain_label(tr("Fichier", "File"));
    for (const Row& r : kFileRows) row(r, chosen);
    if (burst) row(kCompareRow, chosen);
    ImGui::Separator();
    orva::plain_label(tr("IA locale", "Local AI"));
    if (ai_ready) {
        for (const Row& r : kPhotoAiRows) row(r, chosen);
        ImGui::Separator();
        row(kAllRow, chosen);
        if (burst) row(kBestRow, chosen);
    } else {
        ai_unavailable_hint(app.ai_model);
    }

    if (chosen) {
        run(app, *chosen, photo);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace app
