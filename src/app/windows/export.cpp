// The Export window: writes photos of the open folder as JPEG files into another folder,
// optionally reduced to a longest side, as the running file job.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/app.hpp"
#include "app/ui/batch_scope.hpp"
#include "app/ui/choice_list.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/windows/windows.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app {

using orva::tr;

// Draws the export settings straight into app, so they outlast the window, then offers the start
// button. Whether a job runs is read once at the top, so the controls and the button agree
// throughout the frame.
void export_window(float width, const char* icon, int tint, const char* title, App& app, bool& close) {
    if (ui::file_window_header(width, icon, tint, title)) close = true;

    const bool running = app.file_job.has_value();
    // Any file job locks the settings, not just an export. The matching EndDisabled comes before
    // the progress block, which therefore stays outside the lock.
    ImGui::BeginDisabled(running);
    ui::scope_selector(app.export_scope, app.displayed.size(), tagged_photo_count(app));
    ui::gap(6);
    ui::target_folder_row(app, app.export_destination);
    ui::gap(6);

    ImGui::AlignTextToFramePadding();
    ui::label(tr("Côté long max :", "Max long edge:"), orva::slot_color(20));
    ImGui::SameLine();
    const ui::FrameLook frame{.stroke = orva::slot_color(16), .stroke_width = 1, .radius = 4,
                              .left = 2, .right = 2, .top = 2, .bottom = 2};
    ui::framed(frame, [&] {
        // Edge 0 stands for the original size and is handed to the job as it is.
        const Choice<std::uint32_t> edges[] = {
            {0, tr("Origine", "Original")}, {2048, "2048"}, {1024, "1024"}, {512, "512"}};
        bool changed = false;
        choice_row<std::uint32_t>(edges, app.export_long_edge, changed);
    });

    ImGui::AlignTextToFramePadding();
    ui::label(tr("Qualité :", "Quality:"), orva::slot_color(20));
    ImGui::SameLine();
    // The slider needs an int while the setting is a std::uint8_t, so it edits a copy. The copy is
    // written back only on a change, clamped to 50 to 100, which fits the narrower type.
    int quality = app.export_quality;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##vs_export_quality", &quality, 50, 100, "%d", ImGuiSliderFlags_AlwaysClamp))
        app.export_quality = static_cast<std::uint8_t>(std::clamp(quality, 50, 100));
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item("vs_export_quality");
    ui::label(tr("Exporte les pixels d'origine (corrections non appliquées).",
                 "Exports the original pixels (adjustments not applied)."),
              orva::slot_color(21));
    ImGui::EndDisabled();

    ui::gap(8);
    ui::job_progress_block(app, JobWindow::Export);

    // Counted after the scope selector is drawn, so the button's number matches a scope switched
    // in this same frame.
    const std::size_t count = scope_count(app, app.export_scope);
    // Requiring a chosen destination here is what allows the optional to be dereferenced when the
    // job starts.
    const bool enabled = !running && app.export_destination && count > 0;
    const std::string text = ui::with_count(tr("Exporter {} photo(s)", "Export {} photo(s)"), count);
    ui::start_row_separator();
    // The photo list is collected only when the action fires, not on each frame.
    if (ui::dialog_action_row(enabled, text, "save")) {
        (void)start_file_job(app, transfer::TransferMode::ExportJpeg, collect_scope(app, app.export_scope),
                             *app.export_destination, false,
                             app.export_long_edge, app.export_quality);
    }
}

}  // namespace app
