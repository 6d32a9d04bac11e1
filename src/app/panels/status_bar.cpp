/*
 * Turns the application record into short texts and progress fractions, then draws them from left
 * to right on one row of the bottom bar. The functions with an optional result return nothing when
 * their piece does not apply, and the drawing step then leaves that piece out together with its
 * separator. Everything is computed again on each call, so nothing has to be refreshed when the
 * record changes. The computing functions only read `App`; the recovery notice is the one that
 * changes it, by clearing the opening notes when they are dismissed.
 */
#include "app/panels/status_bar.hpp"

#include "app/app.hpp"
#include "app/panels/panels.hpp"
#include "app/panels/keyboard_help.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/views/caption.hpp"
#include "base/utf8.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

using orva::tr;

namespace {

std::string counts(std::size_t a, std::size_t b) { return std::to_string(a) + " / " + std::to_string(b); }

// A total of 0 gives 0 instead of a division by zero; otherwise 30 of 120 gives 0.25. The division
// is done in double, since a float cannot hold every large count exactly.
float fraction(std::size_t done, std::size_t total) {
    return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace

std::string status_position(const App& app) {
    // The index counts from 0 and the text from 1: index 0 in a list of 12 reads "1 / 12", and no
    // current photo reads "0 / 12".
    return counts(app.current_index ? *app.current_index + 1 : 0, app.displayed.size());
}

std::optional<std::string> status_file_name(const App& app) {
    // The index is compared with the list before it is used, so one left beyond the end of a
    // shorter list gives nothing instead of reading out of bounds.
    if (!app.current_index || *app.current_index >= app.displayed.size()) return std::nullopt;
    return caption_file_name(app.displayed[*app.current_index]);
}

std::optional<ProgressItem> thumbnail_progress(const App& app) {
    const std::size_t total = app.displayed.size();
    if (app.outstanding_thumbnails == 0 || total == 0) return std::nullopt;
    // The cap keeps the unsigned subtraction below from wrapping when more thumbnails are
    // outstanding than photos are displayed. With 120 displayed, 30 outstanding gives 90 / 120 and
    // a fraction of 0.75, while 500 outstanding gives 0 / 120.
    const std::size_t waiting = std::min<std::size_t>(app.outstanding_thumbnails, total);
    const std::size_t done = total - waiting;
    return ProgressItem{std::string(tr("Miniatures ", "Thumbnails ")) + counts(done, total), fraction(done, total)};
}

const char* job_kind_name(transfer::TransferMode mode) {
    switch (mode) {
        case transfer::TransferMode::Copy: return tr("Copie", "Copy");
        case transfer::TransferMode::Move: return tr("Déplacement", "Move");
        case transfer::TransferMode::ExportJpeg: return "Export";
        case transfer::TransferMode::Ingest: return "Ingest";
        case transfer::TransferMode::Rename: return tr("Renommage", "Rename");
    }
    // Reached only by a value outside the listed modes; the switch has no default.
    return "";
}

std::optional<ProgressItem> job_progress(const App& app) {
    // A job whose total is still 0 is not shown at all, rather than as "0 / 0".
    if (!app.file_job || app.job_total == 0) return std::nullopt;
    return ProgressItem{std::string(job_kind_name(app.file_job->mode)) + " " + counts(app.job_done, app.job_total),
                        fraction(app.job_done, app.job_total)};
}

std::optional<std::string> save_failure_text(const App& app) {
    if (!app.save_failed) return std::nullopt;
    return std::string(tr("Échec de l'enregistrement", "Saving failed"));
}

std::optional<std::string> save_failure_details(const App& app) {
    // A failure can come without any error lines; the bar then shows its text but no tooltip.
    if (!app.save_failed || app.save_errors.empty()) return std::nullopt;
    std::string text;
    for (const std::string& line : app.save_errors) {
        // The break goes in front of a line once there is text before it, so the result has no
        // trailing newline.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

std::optional<std::string> opening_notes_text(const App& app) {
    if (app.opening_notes.empty()) return std::nullopt;
    return ui::with_count(tr("{} message(s) de reprise", "{} recovery message(s)"), app.opening_notes.size());
}

namespace {

// The notice of the recovery messages and, once it is clicked, their list with a button that
// dismisses them.
void opening_notes_notice(App& app, const std::string& text) {
    // OpenPopup only marks the list as open; BeginPopup then draws it in each frame until it
    // closes. Both must use the same name at the same id level, and EndPopup is due only when
    // BeginPopup returned true.
    if (orva::button("triangle-alert", text).clicked) ImGui::OpenPopup("opening_notes_list");
    if (!ImGui::BeginPopup("opening_notes_list")) return;
    // File names and system messages are outside text: drawn, never formatted.
    for (const std::string& note : app.opening_notes) ui::label(note, orva::slot_color(ui::kDanger));
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item("opening_notes/list");
    if (orva::secondary_button(std::nullopt, tr("Effacer", "Dismiss")).clicked) {
        // Cleared after the loop over the notes has ended. The next frame no longer draws the
        // notice, so the popup is closed here as well.
        app.opening_notes.clear();
        ImGui::CloseCurrentPopup();
    }
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item("opening_notes/dismiss");
    ImGui::EndPopup();
}

}  // namespace

void status_bar(App& app, orva::shell::Rect area) {
    // The row is given the vertical middle of the area: a top of 700 with a height of 26 gives
    // 713.
    ui::Row row(area.x, area.y + area.h * 0.5f, 4);
    row.item("position", [&] { ui::label(status_position(app), orva::slot_color(21), "GeistMono", 11.5f); });
    row.item("sep1", [] { orva::toolbar_separator(); });
    if (auto name = status_file_name(app)) {
        row.item("file", [&] { ui::label(*name, orva::slot_color(20)); });
        row.item("sep2", [] { orva::toolbar_separator(); });
    }
    if (auto thumbs = thumbnail_progress(app)) {
        row.item("thumbs", [&] { ui::label(thumbs->text, orva::slot_color(20), "GeistMono", 11); });
        row.item("thumbs_bar", [&] { orva::progress_bar(thumbs->fraction, 80, 4, orva::slot_color(23)); });
        row.item("sep3", [] { orva::toolbar_separator(); });
    }
    // Kept outside the `if` because the pieces further right need to know whether a job was drawn.
    const std::optional<ProgressItem> job = job_progress(app);
    if (job) {
        row.item("job", [&] { ui::label(job->text, orva::slot_color(20), "GeistMono", 11); });
        row.item("job_bar", [&] { orva::progress_bar(job->fraction, 60, 4, orva::slot_color(23)); });
    }
    if (auto failure = save_failure_text(app)) {
        // Position, file name and thumbnails each bring a separator after them, but the job does
        // not. One is added here only after a job, so that two never stand side by side.
        if (job) row.item("sep4", [] { orva::toolbar_separator(); });
        row.item("save_failed", [&] {
            // The hover test below refers to this label, so no other item may come between them.
            ui::label(*failure, orva::slot_color(ui::kDanger));
            // File names and system messages are outside text: drawn, never formatted.
            if (auto details = save_failure_details(app); details && ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(details->c_str());
                ImGui::EndTooltip();
            }
        });
    }
    if (app.open_refused) {
        if (job) row.item("sep5", [] { orva::toolbar_separator(); });
        row.item("open_refused", [&] { ui::label(*app.open_refused, orva::slot_color(ui::kWarning)); });
    }
    if (auto notes = opening_notes_text(app)) {
        // A refused opening also ends without a separator, so it counts here along with the job.
        if (job || app.open_refused) row.item("sep6", [] { orva::toolbar_separator(); });
        row.item("opening_notes", [&] { opening_notes_notice(app, *notes); });
    }
    // Anchored to the right edge, so its place does not depend on how many pieces stand on the
    // left.
    row.right_aligned("help", area.right(), [](ui::Row& help) { shortcut_help(help); });
}

}  // namespace app
