// The Ingest window: the source (a detected card or any folder) and its scan, the destination
// and backup roots, the subfolder and file-name patterns with the name the first photo would
// get, then the start of the ingest and its progress. The window only drives the source scan
// and the ingest job; closing it stops neither.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/ingest.hpp"
#include "app/actions/pick_folder.hpp"
#include "app/actions/source_scan.hpp"
#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/windows/windows.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "ingest/ingest_worker.hpp"
#include "shell/context.hpp"
#include "theme.hpp"
#include "vars/naming.hpp"
#include "vars/variables.hpp"
#include "widgets.hpp"

namespace app {

using orva::tr;

namespace {

constexpr std::uint32_t kSeqMin = 1, kSeqMax = 999999;

void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

// A label noted under its own text, as the framework's widgets note theirs.
void text_label(const std::string& text, ImU32 colour) {
    ui::label(text, colour);
    note(text);
}

void row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ui::label(text, orva::slot_color(ui::kSecondaryText));
}

// A path as the user sees it: its bytes in monospace, never interpreted.
void mono_path(const Path& path, float size) {
    ui::label(path.string(), orva::slot_color(ui::kSecondaryText), "GeistMono", size);
}

// The destination-folder row: the picker button, then the chosen path or "no folder". `key`
// notes the button so that the two rows of the window can be told apart.
// (Can give way to the shared row of the file-operation windows.)
void folder_row(App& app, const char* key, std::optional<Path>& folder) {
    ImGui::PushID(key);
    if (orva::secondary_button("folder-open", tr("Dossier cible…", "Target folder…")).clicked) {
        if (std::optional<Path> chosen = pick_folder_for(app)) folder = std::move(chosen);
    }
    note(key);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    if (folder) mono_path(*folder, 11.5f);
    else text_label(tr("Aucun dossier choisi", "No folder chosen"), orva::slot_color(ui::kMutedText));
    ImGui::PopID();
}

bool is_card(const App& app, const Path& path) {
    for (const ingest::CardEntry& card : app.cards)
        if (card.path == path) return true;
    return false;
}

void source_section(App& app) {
    orva::section_caption("Source");
    if (app.cards.empty())
        text_label(tr("Aucune carte détectée (dossier DCIM).", "No card detected (DCIM folder)."),
                   orva::slot_color(ui::kMutedText));
    for (std::size_t i = 0; i < app.cards.size(); ++i) {
        const ingest::CardEntry& card = app.cards[i];
        ImGui::PushID(static_cast<int>(i));
        const bool chosen = app.ingest_source && *app.ingest_source == card.path;
        // The card being shown is not scanned again.
        const bool clicked = orva::tinted_list_row("hard-drive", card.label, chosen).clicked;
        note("ingest/card:" + card.label);
        ImGui::PopID();
        if (clicked && !chosen) {
            start_source_scan(app, card.path);
            break;  // the card list itself is unchanged, but the highlight moves next frame
        }
    }

    if (orva::secondary_button("folder-open", tr("Autre dossier source…", "Other source folder…")).clicked) {
        if (std::optional<Path> chosen = pick_folder_for(app)) start_source_scan(app, std::move(*chosen));
    }
    note("ingest/other_source");
    if (app.ingest_source && !is_card(app, *app.ingest_source)) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        mono_path(*app.ingest_source, 11.5f);
        note("ingest/source_path:" + app.ingest_source->string());
    }

    if (app.scan_running) {
        text_label(tr("Analyse de la source…", "Scanning the source…"), orva::slot_color(ui::kAccent));
    } else if (app.ingest_source) {
        const std::size_t n = app.source_files.size();
        text_label(orva::english() ? std::to_string(n) + " photo(s) found" : std::to_string(n) + " photo(s) trouvée(s)",
                   orva::slot_color(ui::kSecondaryText));
    }
}

// The name the first photo of the ingest would get, for the sample photo of the reference list.
std::string pattern_example(const App& app) {
    const vars::SamplePhoto& sample = vars::sample_photo();
    const vars::NamingContext ctx{sample.path, &sample.info, app.ingest_seq_start, sample.stars};
    std::string out;
    for (const std::string& level : ingest::subfolder_levels(app.ingest_subfolder_pattern, ctx)) out += level + "/";
    out += ingest::ingest_file_name(app.ingest_name_pattern, ctx);
    return out;
}

void pattern_rows(App& app) {
    row_label(tr("Sous-dossier :", "Subfolder:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    ImGui::InputText("##vs_ingest_subfolder", &app.ingest_subfolder_pattern);
    note("ingest/subfolder");
    ImGui::SameLine();
    row_label(tr("Nom :", "Name:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    ImGui::InputText("##vs_ingest_name", &app.ingest_name_pattern);
    note("ingest/name");

    // The example is drawn as text, never as a format.
    ui::label(tr("Exemple :", "Example:"), orva::slot_color(ui::kMutedText));
    ImGui::SameLine();
    const std::string example = pattern_example(app);
    ui::label(example, orva::slot_color(ui::kSecondaryText), "GeistMono", 11.5f);
    note("ingest/example:" + example);

    row_label(tr("Début seq :", "Seq start:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::DragScalar("##vs_ingest_seq", ImGuiDataType_U32, &app.ingest_seq_start, 1.0f, &kSeqMin, &kSeqMax, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    note("ingest/seq");
    // Typed values outside the range are brought back into it as well.
    if (app.ingest_seq_start < kSeqMin) app.ingest_seq_start = kSeqMin;
    if (app.ingest_seq_start > kSeqMax) app.ingest_seq_start = kSeqMax;
}

// After an ingest that did not open its folder (the option is off, or a file failed), the
// folder of the last copy can still be opened from here.
void open_last_folder_row(App& app) {
    if (!app.file_job && app.last_ingest_folder) {
        const Path folder = *app.last_ingest_folder;
        ui::gap(4);
        const bool open = orva::secondary_button("folder-open", tr("Ouvrir le dossier", "Open the folder")).clicked;
        note("ingest/open_last");
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        mono_path(folder, 11.0f);
        if (open) {
            // Opened before anything of the next frame is drawn, so no panel of this one shows
            // a folder that is not the one it was drawn for.
            app.last_ingest_folder.reset();
            app.folder_to_open = folder;
            if (auto* ctx = orva::shell::Context::current()) ctx->request_repaint();
        }
    }
}

}  // namespace

void ingest_window(float, const char* icon, int tint, const char* title, App& app, bool& close) {
    if (orva::panel_header(icon, orva::slot_color(tint), title)) close = true;

    // Nothing of the settings may change under a running job, the source least of all.
    const bool running = app.file_job.has_value();
    ImGui::BeginDisabled(running);
    source_section(app);

    ui::gap(8);
    orva::section_caption("Destination");
    folder_row(app, "ingest/destination", app.ingest_destination);
    pattern_rows(app);
    variables_list();

    ui::gap(8);
    ImGui::Checkbox(tr("Copier aussi vers un backup", "Also copy to a backup"), &app.ingest_backup);
    note("ingest/backup");
    if (app.ingest_backup) folder_row(app, "ingest/backup_folder", app.ingest_backup_folder);
    ImGui::Checkbox(tr("Ouvrir le dossier après l'ingest", "Open the folder after ingest"), &app.open_after_ingest);
    note("ingest/open_after");
    ImGui::EndDisabled();

    ui::gap(8);
    ui::job_progress_block(app, JobWindow::Ingest);
    open_last_folder_row(app);
    ui::gap(4);
    orva::separator_line();
    ui::gap(6);

    // Disabled while a job runs, so that a second start can never replace the running one.
    const std::size_t n = app.source_files.size();
    const std::string start =
        orva::english() ? "Ingest " + std::to_string(n) + " photo(s)" : "Ingérer " + std::to_string(n) + " photo(s)";
    ImGui::BeginDisabled(!can_start_ingest(app));
    const bool clicked = orva::primary_button("download", start).clicked;
    note("ingest/start");
    ImGui::EndDisabled();
    if (clicked) start_ingest(app);
}

}  // namespace app
