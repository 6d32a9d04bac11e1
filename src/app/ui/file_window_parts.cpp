/*
 * Draws the shared pieces of the file-job windows with immediate-mode ImGui calls, reading the job
 * state kept in `App` anew each frame. The progress row shows the running job, while the report
 * below it is looked up per window and turned into a sentence with a colour, then a scrolling
 * error list. The widgets change little themselves: a chosen folder is written back, Cancel raises
 * a flag, and clicks on the start or close button go back to the caller as a bool. Many items are
 * also noted with the shell under a text key, right after they are drawn.
 */
#include "app/ui/file_window_parts.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "app/actions/pick_folder.hpp"
#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace app::ui {

using orva::tr;

namespace {

// Passes only a key and no rectangle, so it has to follow the item it names directly; another item
// drawn in between would take the key. Without a current shell context it does nothing.
void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

}  // namespace

std::string with_count(std::string_view pattern, std::size_t n) {
    std::string text(pattern);
    // A pattern without "{}" comes back unchanged, and a second "{}" would stay in the text.
    if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

void target_folder_row(App& app, std::optional<Path>& folder) {
    // The click is kept until the whole row is drawn. The picker then runs last, so this frame
    // still shows the old folder and the next one shows the chosen folder.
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
    if (clicked) {
        if (std::optional<Path> chosen = pick_folder_for(app)) folder = std::move(*chosen);
    }
}

bool dialog_action_row(bool enabled, std::string_view text, std::string_view icon,
                       std::optional<std::pair<orva::Tone, std::string_view>> tone_note) {
    // `BeginDisabled` and `EndDisabled` must stay paired on every path, or the greyed state would
    // spread to the items that follow.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = orva::primary_button(icon, text).clicked;
    ImGui::EndDisabled();
    // The start button's text and state, for the tests: "start" holds its rectangle, and
    // "start:on" / "start:off" say whether it could be clicked.
    note("start");
    note(enabled ? "start:on" : "start:off");
    note(std::string("start:icon:") + std::string(icon));
    if (tone_note) label(tone_note->second, orva::slot_color(orva::TONE_TEXT[static_cast<int>(tone_note->first)]));
    // Testing `enabled` again keeps the result false for a disabled row, whatever the button
    // itself reports.
    return clicked && enabled;
}

namespace {

// Measures a line in the font the progress row uses for the file name, so the family and size here
// must match that label. The font scope ends on return.
float file_name_height() {
    orva::FontScope font("GeistMono-Medium", 11.0f);
    return ImGui::GetTextLineHeight();
}

// The height of the Cancel button (a framed button at least 26 high).
float cancel_height() { return std::max(26.0f, ImGui::GetFrameHeight()); }

}  // namespace

void job_block_space() {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Adds up the three lines of the running row: bar, file name and Cancel button, with the item
    // spacing between them. With a frame height of 20, a spacing of 4 and a name height of 13,
    // that is 20 + 4 + 13 + 4 + 26 = 67. A line added to `job_progress_row` has to be added here
    // too.
    ImGui::Dummy(ImVec2(0, ImGui::GetFrameHeight() + spacing + file_name_height() + spacing + cancel_height()));
}

void job_progress_row(App& app) {
    // The row takes the same height whether or not a job runs, so that the start button below
    // it never moves under the pointer when a job starts or ends.
    if (!app.file_job) {
        job_block_space();
        return;
    }
    // A total of 0 gives an empty bar instead of a division by zero; 3 done of 12 gives 0.25.
    const float fraction =
        app.job_total == 0 ? 0.0f : static_cast<float>(app.job_done) / static_cast<float>(app.job_total);
    // Keeps 110 free on the right for the counts, but the bar never gets narrower than 60: 400
    // available gives 290, while 150 gives 60 rather than 40.
    const float bar_width = std::max(ImGui::GetContentRegionAvail().x - 110.0f, 60.0f);
    const float row_h = ImGui::GetFrameHeight();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(0, row_h));
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - 4.0f) * 0.5f));
    orva::progress_bar(fraction, bar_width, 4.0f, orva::slot_color(23));
    note("job_progress_bar");
    ImGui::SetCursorScreenPos(ImVec2(start.x + bar_width + 8.0f, start.y));
    ImGui::AlignTextToFramePadding();
    const std::string counts = std::to_string(app.job_done) + " / " + std::to_string(app.job_total);
    label(counts, orva::slot_color(20), "GeistMono-Medium", 11.5f);
    note("job_counts:" + counts);
    // Returns to the left edge one line lower, because the counts left the cursor to be placed by
    // hand.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_h + ImGui::GetStyle().ItemSpacing.y));
    if (!app.job_file_name.empty()) {
        label(app.job_file_name, orva::slot_color(21), "GeistMono-Medium", 11.0f);
        note("job_file:" + app.job_file_name);
    } else {
        // Before a file name is known, an empty line of the same height holds its place, so the
        // Cancel button stays where it is.
        ImGui::Dummy(ImVec2(0, file_name_height()));
    }
    // Only raises the flag, and only if the job has one. The row goes on being drawn as long as
    // `app.file_job` is set.
    if (orva::secondary_button("x", tr("Annuler", "Cancel")).clicked && app.file_job->cancel)
        app.file_job->cancel->store(true);
}

namespace {

// `pattern` with its "{}" replaced by the numbers in order.
std::string with_counts(std::string_view pattern, std::initializer_list<std::size_t> numbers) {
    std::string text(pattern);
    std::size_t from = 0;
    for (const std::size_t n : numbers) {
        // The search resumes behind the digits just inserted, so the numbers fill the places from
        // left to right: "{} of {}" with 3 and 10 becomes "3 of 10". Surplus numbers are dropped
        // and surplus places stay as they are. "{w}" does not match "{}" and is left for the
        // caller.
        const std::size_t at = text.find("{}", from);
        if (at == std::string::npos) break;
        const std::string digits = std::to_string(n);
        text.replace(at, 2, digits);
        from = at + digits.size();
    }
    return text;
}

// What the photos a job handled well became, after their count.
const char* done_word(transfer::TransferMode mode) {
    switch (mode) {
        case transfer::TransferMode::Copy: return tr("copiée(s)", "copied");
        case transfer::TransferMode::Move: return tr("déplacée(s)", "moved");
        case transfer::TransferMode::ExportJpeg: return tr("exportée(s)", "exported");
        case transfer::TransferMode::Ingest: return tr("ingérée(s)", "ingested");
        case transfer::TransferMode::Rename: return tr("renommée(s)", "renamed");
    }
    // Reached only by a value outside the listed modes; the sentence then has an empty word.
    return "";
}

// The sentence saying how a job ended, and its colour slot; none for a refusal (its reason is
// the one error listed) and while it runs.
std::optional<std::pair<std::string, int>> outcome_line(const App& app, const JobReport& r) {
    if (!r.end || *r.end == JobEnd::Refused) return std::nullopt;
    std::string word = done_word(r.mode);
    // Puts the counts in first, then the word for "{w}". Both languages share one list of numbers,
    // so their patterns must name the counts in the same order. For a copy, 7, 20, 6 and 1 give
    // "Cancelled after 7 of 20 photo(s): 6 copied, 1 failed."
    const auto fill = [&](const char* fr, const char* en, std::initializer_list<std::size_t> numbers) {
        std::string text = with_counts(tr(fr, en), numbers);
        if (const std::size_t at = text.find("{w}"); at != std::string::npos) text.replace(at, 3, word);
        return text;
    };
    switch (*r.end) {
        case JobEnd::Done:
            // Success needs both no failed photo and no error text. With 5 succeeded, 0 failed and
            // one error listed, the last return of this case applies and the line is a warning.
            if (r.failed == 0 && r.errors.empty())
                return std::make_pair(fill("Terminé : {} photo(s) {w}.", "Done: {} photo(s) {w}.", {r.succeeded}), static_cast<int>(kSuccess));
            // Nothing succeeded and at least one photo failed: a failure, not a partial success.
            // With 0 succeeded, 0 failed and an error listed, the warning below is used instead.
            if (r.succeeded == 0 && r.failed > 0)
                return std::make_pair(fill("Échec : 0 photo(s) {w}, {} en échec.", "Failed: 0 photo(s) {w}, {} failed.",
                                           {r.failed}),
                                      static_cast<int>(kDanger));
            return std::make_pair(fill("Terminé avec des erreurs : {} photo(s) {w}, {} en échec.",
                                       "Finished with errors: {} photo(s) {w}, {} failed.", {r.succeeded, r.failed}),
                                  static_cast<int>(kWarning));
        case JobEnd::Cancelled:
            // A rename's records say nothing of the photos it took back: its own count says it.
            if (r.mode == transfer::TransferMode::Rename && app.rename_cancelled)
                return std::make_pair(
                    with_counts(tr("Renommage annulé : {} photo(s) sur {} renommée(s) avant l'annulation, les autres gardent leur nom.",
                                   "Rename cancelled: {} of {} photo(s) renamed before the cancel, the others keep their names."),
                                {app.rename_cancelled->first, app.rename_cancelled->second}),
                    static_cast<int>(kWarning));
            return std::make_pair(fill("Annulé après {} photo(s) sur {} : {} {w}, {} en échec.",
                                       "Cancelled after {} of {} photo(s): {} {w}, {} failed.",
                                       {r.handled, r.total, r.succeeded, r.failed}),
                                  static_cast<int>(kWarning));
        case JobEnd::Stopped:
            return std::make_pair(fill("Interrompu après {} photo(s) sur {} : {} {w}, {} en échec.",
                                       "Stopped after {} of {} photo(s): {} {w}, {} failed.",
                                       {r.handled, r.total, r.succeeded, r.failed}),
                                  static_cast<int>(kDanger));
        // Already answered by the test at the top; listed so that the switch names this value as
        // well.
        case JobEnd::Refused: break;
    }
    return std::nullopt;
}

// At most this many error lines are in view; the rest scroll.
constexpr std::size_t kErrorLinesInView = 8;

// Every error line, newest first, in an area of its own that scrolls.
void error_list(const std::vector<std::string>& errors) {
    // `errors` must not be empty: with no lines, the height computed below would be negative.
    // `job_report_block` checks this before calling.
    const std::string count = with_count(tr("{} erreur(s)", "{} error(s)"), errors.size());
    label(count, orva::slot_color(kDanger));
    note("job_errors:" + count);
    // No padding above and below, and the height of whole lines: a line is either in view or
    // scrolled out of it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The spacing after the last line is taken off. With lines of 17 including a spacing of 4, 3
    // errors give 47, and 20 errors are held to 8 lines, 132.
    const float height =
        line * static_cast<float>(std::min(errors.size(), kErrorLinesInView)) - style.ItemSpacing.y;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.WindowPadding.x, 0));
    ImGui::BeginChild("##vs_job_errors", ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar);
    // The child window takes its padding when it begins, so the style is restored at once and does
    // not reach what is drawn inside.
    ImGui::PopStyleVar();
    ImGuiListClipper clipper;
    // Only the lines scrolled into view are drawn and noted, which keeps a long list cheap. The
    // clipper relies on every line having the height `line`.
    clipper.Begin(static_cast<int>(errors.size()), line);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& e = errors[errors.size() - 1 - static_cast<std::size_t>(i)];
            label(e, orva::slot_color(kMutedText));
            note("job_error/" + std::to_string(i) + ":" + e);
        }
    }
    ImGui::EndChild();
    // After `EndChild` the last item is the child window as a whole, so this key stands for the
    // list and not for one of its lines.
    note("job_error_list");
}

}  // namespace

const JobReport* shown_job_report(const App& app, JobWindow window) {
    // The window's numeric value is the index, so `job_reports` needs a slot for each `JobWindow`
    // value.
    const std::optional<JobReport>& r = app.job_reports[static_cast<std::size_t>(window)];
    if (!r) return nullptr;
    // A report without a folder passes for whichever folder is open. One of another folder is only
    // hidden, not erased, so it shows again when that folder is reopened. The pointer returned
    // below leads into `app` and is valid only while that report stays in place.
    if (r->folder && r->folder != app.current_folder) return nullptr;
    return &*r;
}

void job_report_block(App& app, JobWindow window) {
    const JobReport* r = shown_job_report(app, window);
    if (!r) return;
    if (const auto line = outcome_line(app, *r)) {
        gap(4);
        label(line->first, orva::slot_color(line->second));
        note(line->first);
        // The same label is noted twice, under its plain text and under a fixed prefix, so it can
        // be found without knowing the sentence.
        note("job_outcome:" + line->first);
    }
    // While the job runs its errors arrive in `job_errors`.
    const std::vector<std::string>& errors = r->end ? r->errors : app.job_errors;
    if (!errors.empty()) {
        gap(4);
        error_list(errors);
    }
}

void job_progress_block(App& app, JobWindow window) {
    job_progress_row(app);
    job_report_block(app, window);
}

bool file_window_header(float min_width, const char* icon, int tint, const char* title) {
    const bool close = orva::panel_header(icon, orva::slot_color(tint), title);
    // An item of no height that is `min_width` wide, so the content measures at least that much.
    ImGui::Dummy(ImVec2(min_width, 0));
    return close;
}

void start_row_separator() {
    gap(4);
    // A line put into the draw list takes no room in the layout; the `Dummy` below reserves its
    // height of 1.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + w, p.y), orva::slot_color(15));
    ImGui::Dummy(ImVec2(w, 1));
    gap(6);
}

}  // namespace app::ui
