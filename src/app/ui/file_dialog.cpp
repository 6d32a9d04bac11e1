/*
 * Building blocks for the windows that run a file job: header, target folder row, progress block,
 * separator and start button. Each call draws at the current ImGui cursor, and a click comes back
 * as a return value or is applied at once to the folder or the job's cancel flag. Progress is read
 * from the `job_*` fields of `App` on each call. Texts and states are also noted in the shell
 * context, when there is one.
 */
#include "app/ui/file_dialog.hpp"

#include <algorithm>
#include <string>

#include "app/actions/pick_folder.hpp"
#include "app/app.hpp"
#include "app/ui/layout.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app::ui {

using orva::tr;

namespace {

void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

}  // namespace

std::string with_count(std::string_view pattern, std::size_t n) {
    std::string text(pattern);
    // Replaces the first {} alone: "{} error(s)" with 3 gives "3 error(s)". A pattern without {}
    // comes back unchanged.
    if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

void target_folder_row(App& app, std::optional<Path>& folder) {
    const bool clicked = orva::secondary_button("folder-open", tr("Dossier cible…", "Target folder…")).clicked;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    if (folder) {
        const std::string text = folder->string();
        label(text, orva::slot_color(20), "GeistMono-Medium", 11.5f);
        note("target_folder:" + text);
    } else {
        const char* none = tr("Aucun dossier choisi", "No folder chosen");
        label(none, orva::slot_color(21));
        note(none);
    }
    // The picker runs after the row is drawn, so `folder` doesn't change halfway through it. When
    // nothing is chosen, the earlier folder stays.
    if (clicked) {
        if (std::optional<Path> chosen = pick_folder_for(app)) folder = std::move(*chosen);
    }
}

bool dialog_action_row(bool enabled, std::string_view text, std::string_view icon,
                       std::optional<std::pair<orva::Tone, std::string_view>> tone_note) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = orva::primary_button(icon, text).clicked;
    ImGui::EndDisabled();
    // The start button's text and state, for the tests: "start" holds its rectangle, and
    // "start:on" / "start:off" say whether it could be clicked.
    note("start");
    note(enabled ? "start:on" : "start:off");
    note(std::string("start:icon:") + std::string(icon));
    // The tone's number is the index into `TONE_TEXT`, so the order of the enum and of that table
    // must agree.
    if (tone_note) label(tone_note->second, orva::slot_color(orva::TONE_TEXT[static_cast<int>(tone_note->first)]));
    return clicked && enabled;
}

namespace {

// The font scope ends on return, so measuring leaves the caller's font as it was.
float file_name_height() {
    orva::FontScope font("GeistMono-Medium", 11.0f);
    return ImGui::GetTextLineHeight();
}

// The height of the Cancel button (a framed button at least 26 high).
float cancel_height() { return std::max(26.0f, ImGui::GetFrameHeight()); }

}  // namespace

void job_block_space() {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Adds up the rows of the running block: a frame row of 24, a name of 14 and a button of 26
    // with spacing 8 make 24 + 8 + 14 + 8 + 26 = 80. A row added to one branch of
    // `job_progress_block` must be added here too.
    ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight() + spacing + file_name_height() + spacing + cancel_height()));
}

void job_progress_block(App& app) {
    // The block takes the same height whether or not a job runs, so that the start button
    // below it never moves under the pointer when a job starts or ends.
    if (!app.file_job) {
        job_block_space();
    } else {
        // A total of 0 would divide by zero, so the bar stays empty until the total is known.
        const float fraction =
            app.job_total == 0 ? 0.0f : static_cast<float>(app.job_done) / static_cast<float>(app.job_total);
        // Leaves 110 for the counts: 400 available gives a bar of 290, while 100 available gives
        // the minimum of 60.
        const float bar_width = std::max(ImGui::GetContentRegionAvail().x - 110.0f, 60.0f);
        const float row_h = ImGui::GetFrameHeight();
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // Reserves the full row first; the bar and counts are then placed inside it from `start`.
        ImGui::Dummy(ImVec2(0, row_h));
        // Centres the bar of height 4: in a row of 24 it begins 10 below the top.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - 4.0f) * 0.5f));
        orva::progress_bar(fraction, bar_width, 4.0f, orva::slot_color(23));
        note("job_progress_bar");
        ImGui::SetCursorScreenPos(ImVec2(start.x + bar_width + 8.0f, start.y));
        ImGui::AlignTextToFramePadding();
        const std::string counts = std::to_string(app.job_done) + " / " + std::to_string(app.job_total);
        label(counts, orva::slot_color(20), "GeistMono-Medium", 11.5f);
        note("job_counts:" + counts);
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_h + ImGui::GetStyle().ItemSpacing.y));
        if (!app.job_file_name.empty()) {
            label(app.job_file_name, orva::slot_color(21), "GeistMono-Medium", 11.0f);
            note("job_file:" + app.job_file_name);
        } else {
            // Holds the name's place until a file name arrives, so the Cancel button doesn't jump.
            ImGui::Dummy(ImVec2(0, file_name_height()));
        }
        // The button comes first in the condition, so it is drawn even when the job has no cancel
        // flag. A click just raises the flag; the block stays until `file_job` is emptied
        // elsewhere.
        if (orva::secondary_button("x", tr("Annuler", "Cancel")).clicked && app.file_job->cancel)
            app.file_job->cancel->store(true);
    }
    if (!app.job_errors.empty()) {
        gap(4);
        const std::string count = with_count(tr("{} erreur(s)", "{} error(s)"), app.job_errors.size());
        label(count, orva::slot_color(29));
        note("job_errors:" + count);
        const std::size_t shown = std::min<std::size_t>(3, app.job_errors.size());
        for (std::size_t i = 0; i < shown; ++i) {
            // Counts back from the end, so the latest error comes first: with 5 errors, indexes 4,
            // 3 and 2 are shown.
            const std::string& e = app.job_errors[app.job_errors.size() - 1 - i];
            label(e, orva::slot_color(21));
            note("job_error/" + std::to_string(i) + ":" + e);
        }
    }
}

bool file_window_header(float min_width, const char* icon, int tint, const char* title) {
    const bool close = orva::panel_header(icon, orva::slot_color(tint), title);
    // An item without height that gives the content its minimum width.
    ImGui::Dummy(ImVec2(min_width, 0));
    return close;
}

void start_row_separator() {
    gap(4);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), orva::slot_color(15));
    // A draw list line takes no layout space, so this item moves the cursor past it.
    ImGui::Dummy(ImVec2(w, 1));
    gap(6);
}

}  // namespace app::ui
