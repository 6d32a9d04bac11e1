// The Copy / Move window: copies or moves photos of the open folder, with their sidecars if
// wanted and their catalogue entries, into another folder as the running file job.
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
using transfer::TransferMode;

// Draws one frame: the options first, then the job's progress, then the start button, whose text
// and state follow the options as just edited. `close` is set when the header asks for it and
// never cleared here, so a request the caller already holds survives.
void transfer_window(float width, const char* icon, int tint, const char* title, App& app, bool& close) {
    if (ui::file_window_header(width, icon, tint, title)) close = true;

    // While `app.file_job` holds a job, the options are disabled and the start button below stays
    // off.
    const bool running = app.file_job.has_value();
    ImGui::BeginDisabled(running);
    const ui::FrameLook frame{.stroke = orva::slot_color(16), .stroke_width = 1, .radius = 4,
                              .left = 2, .right = 2, .top = 2, .bottom = 2};
    ui::framed(frame, [&] {
        const Choice<TransferMode> modes[] = {{TransferMode::Copy, tr("Copier", "Copy")},
                                              {TransferMode::Move, tr("Déplacer", "Move")}};
        bool changed = false;
        choice_row<TransferMode>(modes, app.transfer_mode, changed);
    });
    ui::gap(6);
    ui::scope_selector(app.transfer_scope, app.displayed.size(), tagged_photo_count(app));
    ui::gap(6);
    ui::target_folder_row(app, app.transfer_destination);
    const char* sidecars = tr("Inclure les sidecars XMP", "Include XMP sidecars");
    ImGui::Checkbox(sidecars, &app.include_sidecars);
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(sidecars);
    // Ends before the progress block, so that block is not disabled along with the options while a
    // job runs.
    ImGui::EndDisabled();

    ui::gap(8);
    ui::job_progress_block(app, JobWindow::CopyMove);

    // Counted after the scope selector, so a scope changed in this frame already gives the button
    // its number.
    const std::size_t count = scope_count(app, app.transfer_scope);
    const bool move = app.transfer_mode == TransferMode::Move;
    // The start below dereferences the destination without another test, so it relies on a
    // disabled row never reporting a click. An empty scope also keeps the button off.
    const bool enabled = !running && app.transfer_destination && count > 0;
    const std::string text = ui::with_count(
        move ? tr("Déplacer {} photo(s)", "Move {} photo(s)") : tr("Copier {} photo(s)", "Copy {} photo(s)"), count);
    ui::start_row_separator();
    // The photos themselves are collected only on the click; other frames need just their count.
    if (ui::dialog_action_row(enabled, text, move ? "scissors" : "copy")) {
        // A refusal is already listed among the job's errors by the start itself.
        (void)start_file_job(app, move ? TransferMode::Move : TransferMode::Copy, collect_scope(app, app.transfer_scope),
                             *app.transfer_destination,
                             app.include_sidecars, 0, 85);
    }
}

}  // namespace app
