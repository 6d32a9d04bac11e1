// The Batch rename window: the photos to rename, the naming pattern and the first sequence
// number, the names the last plan gives (made off the UI thread as the inputs change), and the
// start of the rename as the running file job with its progress.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/actions/file_jobs.hpp"
#include "app/actions/rename.hpp"
#include "app/app.hpp"
#include "app/ui/batch_scope.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/windows/windows.hpp"
#include "base/file_name_text.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app {

using orva::tr;

namespace {

constexpr std::uint32_t kSeqMin = 1, kSeqMax = 999999;
constexpr std::size_t kPreviewRows = 6;

void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

// A label noted under its own text.
void text_label(const std::string& text, int slot) {
    ui::label(text, orva::slot_color(slot));
    note(text);
}

void pattern_row(App& app) {
    ImGui::AlignTextToFramePadding();
    ui::label(tr("Motif :", "Pattern:"), orva::slot_color(ui::kSecondaryText));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    ImGui::InputText("##vs_rename_pattern", &app.rename_pattern);
    note("rename/pattern");
    ImGui::SameLine();
    ui::label(tr("Début seq :", "Seq start:"), orva::slot_color(ui::kSecondaryText));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::DragScalar("##vs_rename_seq", ImGuiDataType_U32, &app.rename_seq_start, 1.0f, &kSeqMin, &kSeqMax, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    note("rename/seq");
    // Typed values outside the range are brought back into it as well.
    app.rename_seq_start = std::clamp(app.rename_seq_start, kSeqMin, kSeqMax);
}

// One plan item: its current name, an arrow and its new name (or "empty name").
void preview_row(std::size_t index, const transfer::RenamePlanItem& item) {
    const std::string from = base::file_name_text(item.source);
    ImGui::AlignTextToFramePadding();
    ui::label(from, orva::slot_color(ui::kSecondaryText));
    ImGui::SameLine();
    const float size = 12.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float y = at.y + (ImGui::GetFrameHeight() - size) * 0.5f;
    orva::draw_icon(ImGui::GetWindowDrawList(), "arrow-right", ImVec2(at.x, y), size, orva::slot_color(ui::kMutedText));
    ImGui::Dummy(ImVec2(size, ImGui::GetFrameHeight()));
    ImGui::SameLine();
    const bool empty = item.new_name.empty();
    const std::string to = empty ? std::string(tr("(nom vide)", "(empty name)")) : item.new_name;
    ui::label(to, orva::slot_color(empty ? ui::kDanger : ui::kText));
    note("rename/row/" + std::to_string(index) + ":" + from + " > " + to);
}

}  // namespace

void rename_window(float width, const char* icon, int tint, const char* title, App& app, bool& close) {
    if (ui::file_window_header(width, icon, tint, title)) close = true;

    const bool running = app.file_job.has_value();
    const bool renaming = running && app.file_job->mode == transfer::TransferMode::Rename;
    ImGui::BeginDisabled(running);
    ui::scope_selector(app.rename_scope, app.displayed.size(), tagged_photo_count(app));
    ui::gap(6);
    pattern_row(app);
    ImGui::EndDisabled();
    variables_list();
    ui::gap(6);

    // The plan follows the inputs off the UI thread; while the files move none is made.
    if (!renaming) keep_rename_plan(app);
    const std::shared_ptr<const RenameRequest> request = current_rename_request(app);
    const bool current = rename_plan_shown_is_current(app);

    if (app.rename_plan) {
        const transfer::RenamePlan& plan = *app.rename_plan;
        const std::size_t rows = std::min(plan.items.size(), kPreviewRows);
        for (std::size_t i = 0; i < rows; ++i) preview_row(i, plan.items[i]);
        if (plan.items.size() > kPreviewRows)
            text_label(ui::with_count(tr("… et {} autres", "… and {} more"), plan.items.size() - kPreviewRows),
                       ui::kMutedText);
    }
    const std::size_t pending = request->without_info;
    if (pending > 0)
        text_label(ui::with_count(tr("EXIF en cours de lecture pour {} photo(s) — les variables de date peuvent être vides.",
                                     "EXIF still being read for {} photo(s) — date variables may be empty."),
                                  pending),
                   ui::kWarning);

    // The progress keeps its room while no rename runs, so the start button stays in place.
    ui::gap(8);
    if (renaming)
        ui::job_progress_row(app);
    else
        ui::job_block_space();
    if (renaming) {
        if (app.rename_notice) text_label(*app.rename_notice, ui::kWarning);
    }
    ui::job_report_block(app, JobWindow::Rename);

    // The button waits for the plan of the current inputs, and for no job to run.
    const std::size_t conflicts = app.rename_plan ? app.rename_plan->conflicts : 0;
    const bool enabled = current && conflicts == 0 && !app.rename_plan->items.empty() && !running;
    const std::string text = ui::with_count(tr("Renommer {} photo(s)", "Rename {} photo(s)"), request->inputs.size());
    std::optional<std::pair<orva::Tone, std::string_view>> conflict_note;
    std::string conflict_text;
    if (conflicts > 0) {
        conflict_text = ui::with_count(tr("{} conflit(s) de nom — ajoutez {seq} ou changez le motif.",
                                          "{} name conflict(s) — add {seq} or change the pattern."),
                                       conflicts);
        conflict_note = std::make_pair(orva::Tone::Danger, std::string_view(conflict_text));
        note("rename/conflicts:" + conflict_text);
    }
    ui::start_row_separator();
    if (ui::dialog_action_row(enabled, text, "pencil", conflict_note)) {
        if (std::optional<std::string> why = start_rename(app)) {
            refuse_job(app, transfer::TransferMode::Rename, *why);
            app.rename_errors = {std::move(*why)};
        }
    }
}

}  // namespace app
