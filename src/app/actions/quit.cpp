// Closing the window: it closes at once unless the last save failed or a file job runs; then
// the quit question asks whether to try the save again (or let the job finish), quit anyway or
// go back to the window. A job that quitting cuts short is recorded in the settings folder and
// named once at the next start.
#include "app/actions/quit.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/actions/folder.hpp"
#include "app/app.hpp"
#include "app/core/settings.hpp"
#include "app/frame/steps.hpp"
#include "app/panels/status_bar.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/log.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "platform/folders.hpp"
#include "shell/context.hpp"
#include "theme.hpp"
#include "widgets.hpp"
#include "base/os_file.hpp"

namespace app {

using orva::tr;

namespace {

constexpr std::string_view kRecordHeader = "vistrelo interrupted job 1";
constexpr const char* kQuestionId = "###vs_quit";
constexpr float kQuestionWidth = 440;

constexpr std::string_view kModeNames[] = {"copy", "move", "export", "ingest", "rename"};

std::string_view mode_name(transfer::TransferMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return i < std::size(kModeNames) ? kModeNames[i] : "";
}

std::optional<transfer::TransferMode> mode_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kModeNames); ++i)
        if (kModeNames[i] == name) return static_cast<transfer::TransferMode>(i);
    return std::nullopt;
}

// The next line of `text` from `pos` (without its newline); none at the end.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

std::optional<std::size_t> count_of(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return n;
}

std::filesystem::path record_path(const Path& folder) { return folder / std::string(kInterruptedJobFile); }

void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

void wrapped(std::string_view text, ImU32 colour) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kQuestionWidth);
    ui::label(text, colour);
    ImGui::PopTextWrapPos();
}

// A save still being written counts: it may yet fail.
bool unsaved(const App& app) {
    return app.catalog_dirty || app.sidecars_dirty || app.background_save || !app.unwritten_late.empty();
}

// The window closes now that nothing keeps it: the question goes and the run loop ends after
// this frame.
void close_now(App& app, orva::shell::Context& ctx) {
    app.show_quit = false;
    app.quit_after_job = false;
    ctx.close_window();
}

enum class Answer { None, Retry, WaitForJob, QuitAnyway, Back };

Answer draw_question(App& app, const QuitConcerns& concerns) {
    Answer answer = Answer::None;
    if (orva::panel_header("log-out", orva::slot_color(ui::kAccent), tr("Quitter Vistrelo ?", "Quit Vistrelo?")))
        answer = Answer::Back;
    ImGui::Dummy(ImVec2(kQuestionWidth, 0));
    if (concerns.job_running) {
        const std::string kind = job_kind_name(app.file_job->mode);
        const std::string counts = std::to_string(app.job_done) + " / " + std::to_string(app.job_total);
        wrapped(kind + tr(" en cours : ", " running: ") + counts + tr(" photo(s).", " photo(s)."),
                orva::slot_color(19));
        note("quit/job");
        if (app.quit_after_job)
            wrapped(tr("Vistrelo se fermera à la fin de la tâche.", "Vistrelo will close once the job has ended."),
                    orva::slot_color(21));
        else
            wrapped(tr("Quitter maintenant l'arrête après la photo en cours ; les photos suivantes ne seront pas "
                       "traitées.",
                       "Quitting now stops it after the photo in progress; the photos after it will not be done."),
                    orva::slot_color(21));
    }
    if (concerns.save_failed) {
        if (concerns.job_running) ui::gap(4);
        wrapped(tr("Les dernières modifications n'ont pas pu être enregistrées ; quitter maintenant les perd.",
                   "The latest changes could not be saved; quitting now loses them."),
                orva::slot_color(ui::kDanger));
        note("quit/save_failed");
        // File names and system messages are outside text: drawn, never formatted.
        if (!app.save_errors.empty()) wrapped(app.save_errors.front(), orva::slot_color(21));
        if (app.save_errors.size() > 1)
            wrapped(ui::with_count(tr("et {} autre(s) fichier(s)", "and {} more file(s)"), app.save_errors.size() - 1),
                    orva::slot_color(21));
        if (app.quit_retry_failed) {
            wrapped(tr("Nouvel essai : échec.", "Tried again: it failed."), orva::slot_color(ui::kWarning));
            note("quit/retry_failed");
        }
    }
    ui::start_row_separator();
    if (concerns.job_running) {
        ImGui::BeginDisabled(app.quit_after_job);
        if (orva::primary_button("clock", tr("Laisser la tâche se terminer", "Let the job finish")).clicked)
            answer = Answer::WaitForJob;
        ImGui::EndDisabled();
    } else if (orva::primary_button("save", tr("Réessayer l'enregistrement", "Try saving again")).clicked) {
        answer = Answer::Retry;
    }
    ImGui::SameLine();
    if (orva::secondary_button("log-out", tr("Quitter quand même", "Quit anyway")).clicked) answer = Answer::QuitAnyway;
    ImGui::SameLine();
    if (orva::secondary_button("arrow-left", tr("Revenir à la fenêtre", "Back to the window")).clicked)
        answer = Answer::Back;
    return answer;
}

}  // namespace

QuitConcerns quit_concerns(const App& app) {
    QuitConcerns c;
    c.save_failed = app.save_failed && unsaved(app);
    c.job_running = app.file_job.has_value();
    return c;
}

bool App::may_close(orva::shell::Context& ctx) {
    // Asked again while the question is up (the close button once more): it stays.
    if (show_quit) return false;
    // What is unsaved is written now, so that a save that can still fail fails before the window
    // is gone; a file job's end saves what it brings. It is written in the background: the
    // window closes once it is written (quit_question), or asks if it failed.
    if (!file_job && unsaved(*this)) start_background_save(*this);
    if (!file_job && background_save) {
        show_quit = true;
        quit_after_job = false;
        quit_retry_failed = false;
        quit_retrying = false;
        ctx.request_repaint();
        return false;
    }
    if (!quit_concerns(*this).any()) return true;
    show_quit = true;
    quit_after_job = false;
    quit_retry_failed = false;
    ctx.request_repaint();
    return false;
}

void quit_question(App& app, orva::shell::Context& ctx) {
    const std::string name = std::string(tr("Quitter Vistrelo ?", "Quit Vistrelo?")) + kQuestionId;
    if (!app.show_quit) {
        // Put away by other means than its own answers: its modal layer goes too, or it would
        // keep the pointer from the rest of the window.
        if (ImGui::IsPopupOpen(kQuestionId) && ImGui::BeginPopupModal(name.c_str())) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!app.file_job) {
        // A job that ended meanwhile (let finish or not) leaves its changes: they are saved now,
        // so that a failure still asks before the window goes.
        app.quit_after_job = false;
        if (!app.background_save && unsaved(app) && !app.save_failed) start_background_save(app);
        // A save being written may still fail: the answer waits for its end, which wakes the
        // frame loop (keys do nothing meanwhile).
        if (app.background_save) return;
    }
    const QuitConcerns concerns = quit_concerns(app);
    if (app.quit_retrying && !app.background_save) {
        app.quit_retrying = false;
        app.quit_retry_failed = concerns.save_failed;
    }
    // Nothing is left to ask (the job ended, a retry of the autosave succeeded): the window
    // closes as it was asked to.
    if (!concerns.any()) return close_now(app, ctx);

    if (!ImGui::IsPopupOpen(kQuestionId)) ImGui::OpenPopup(kQuestionId);
    const orva::shell::Rect s = ctx.screen_rect();
    ImGui::SetNextWindowPos(ImVec2(s.x + s.w * 0.5f, s.y + s.h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    Answer answer = ctx.count_key(orva::shell::Key::Escape) > 0 ? Answer::Back : Answer::None;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal(name.c_str(), nullptr, flags)) {
        if (Answer a = draw_question(app, concerns); a != Answer::None) answer = a;
        if (answer == Answer::Back || answer == Answer::QuitAnyway) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    switch (answer) {
        case Answer::None: break;
        case Answer::Retry:
            // Written in the background; the question takes up its outcome once it has ended.
            start_background_save(app);
            app.quit_retrying = true;
            break;
        case Answer::WaitForJob: app.quit_after_job = true; break;
        case Answer::QuitAnyway: return close_now(app, ctx);
        case Answer::Back:
            app.show_quit = false;
            app.quit_after_job = false;
            break;
    }
    ctx.request_repaint();
}

// ---- the record of a job cut short

std::string interrupted_job_record(const InterruptedJob& job) {
    std::string text(kRecordHeader);
    text += '\n';
    text += mode_name(job.mode);
    text += '\n' + std::to_string(job.done) + '\n' + std::to_string(job.total) + '\n';
    // The path last: it is the rest of the file, whatever bytes it holds.
    text += base::os::name_bytes(job.destination);
    return text;
}

std::optional<InterruptedJob> parse_interrupted_job(std::string_view text) {
    std::size_t pos = 0;
    if (next_line(text, pos) != kRecordHeader) return std::nullopt;
    const std::optional<std::string_view> mode_line = next_line(text, pos);
    const std::optional<transfer::TransferMode> mode = mode_line ? mode_named(*mode_line) : std::nullopt;
    const std::optional<std::size_t> done = count_of(next_line(text, pos));
    const std::optional<std::size_t> total = count_of(next_line(text, pos));
    if (!mode || !done || !total) return std::nullopt;
    return InterruptedJob{*mode, *done, *total, base::os::name_path(text.substr(pos))};
}

std::string interrupted_job_notice(const InterruptedJob& job) {
    std::string text = tr("Tâche interrompue à la fermeture : ", "Job cut short by quitting: ");
    text += job_kind_name(job.mode);
    if (!job.destination.empty()) text += std::string(tr(" vers ", " to ")) + base::os::name_bytes(job.destination);
    text += ", " + std::to_string(job.done) + tr(" photo(s) sur ", " of ") + std::to_string(job.total) +
            tr(" traitée(s) ; relancez-la pour les autres.", " photo(s) done; start it again for the rest.");
    return text;
}

std::optional<InterruptedJob> running_job_record(const App& app) {
    if (!app.file_job) return std::nullopt;
    InterruptedJob job;
    job.mode = app.file_job->mode;
    job.done = app.job_done;
    job.total = app.job_total;
    switch (job.mode) {
        case transfer::TransferMode::Ingest: job.destination = app.ingest_destination.value_or(Path{}); break;
        case transfer::TransferMode::Rename: job.destination = app.rename_folder.value_or(Path{}); break;
        default: job.destination = app.file_job->dest_dir; break;
    }
    return job;
}

void record_interrupted_job(const InterruptedJob& job) {
    const ConfigDir dir = config_dir();
    if (!dir.ok()) {
        base::log_warning("quitting: no settings folder for the record of the job cut short: " + dir.error);
        return;
    }
    if (std::string error = base::write_file_atomic(record_path(dir.path), interrupted_job_record(job), base::kSettingsMaxBytes); !error.empty())
        base::log_warning("quitting: the record of the job cut short was not written: " + error);
}

std::optional<std::string> take_interrupted_job_notice() {
    // Looked for without making the settings folder: a first start has none.
    const std::optional<Path> base = platform::settings_base_dir();
    if (!base) return std::nullopt;
    const Path file = record_path(*base / "Vistrelo");
    std::optional<std::string> text = base::read_whole_file(file, base::kSettingsMaxBytes);
    if (!text) return std::nullopt;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    const std::optional<InterruptedJob> job = parse_interrupted_job(*text);
    if (!job) return std::nullopt;
    return interrupted_job_notice(*job);
}

}  // namespace app
