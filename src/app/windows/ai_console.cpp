// The AI console: the requests sent to the local model server, oldest first, each with its
// start time, photo, the first line of its prompt, the answer as it streams in, its state and
// duration. Above them: whether tasks are pending, the cancel controls of the running request
// and of the running model download, and the button that empties the list.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.hpp"
#include "app/actions/ai_pull.hpp"
#include "app/actions/ai_requests.hpp"
#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/windows/windows.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "scroll_area.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

using orva::tr;

// "— 999 ms" below one second, else "— 1,5 s" (one decimal, the language's separator).
std::string duration_text(std::uint64_t ms) {
    std::string d = ms >= 1000 ? orva::format_decimals(static_cast<double>(ms) / 1000.0, 1) + " s"
                               : std::to_string(ms) + " ms";
    return "\u2014 " + d;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// A request sent and not answered, or waiting for its photo's image.
bool request_running(const App& app) {
    if (!app.ai_waiting.empty()) return true;
    if (app.ai_link && app.ai_link->cancel && app.ai_link->cancel->running()) return true;
    if (app.ai_worker && app.ai_worker->pending && app.ai_worker->pending->load() != 0) return true;
    return std::any_of(app.ai_console.begin(), app.ai_console.end(),
                       [](const ai::AiConsoleEntry& e) { return e.streaming; });
}

// A text button of the status line, noted under `key`.
bool status_button(const char* key, const char* icon, const char* text) {
    const bool clicked = orva::button(icon, text).clicked;
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
    return clicked;
}

void ai_console_status_line(App& app) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float h = 26;
    ui::Row row(start.x, start.y + h * 0.5f, 8);
    const std::size_t pending = app.ai_worker && app.ai_worker->pending ? app.ai_worker->pending->load() : 0;
    row.item("state", [&] {
        if (pending != 0)
            orva::badge(orva::Tone::Accent, "loader-circle", ui::with_count(tr("{} en attente", "{} pending"), pending));
        else
            orva::badge(orva::Tone::Success, "circle-check", tr("Au repos", "Idle"));
        if (auto* ctx = orva::shell::Context::current()) ctx->note_item(pending != 0 ? "ai_console/pending" : "ai_console/idle");
    });
    row.right_aligned("status_tail", right, [&](ui::Row& tail) {
        if (request_running(app))
            tail.item("cancel_job", [&] {
                if (status_button("ai_console/cancel_job", "x", tr("Arrêter la tâche", "Stop the task")))
                    cancel_ai_job(app);
            });
        tail.item("clear", [&] {
            if (status_button("ai_console/clear", "trash-2", tr("Effacer", "Clear"))) app.ai_console.clear();
        });
    });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(1.0f, right - start.x), h));
}

// The running model download: its name and last line, and the control that cancels it.
void ai_console_pull_line(App& app) {
    if (!app.ai_pull_text) return;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float h = 26;
    ui::Row row(start.x, start.y + h * 0.5f, 6);
    row.item("pull_icon", [] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        orva::draw_icon(ImGui::GetWindowDrawList(), "download", at, 13, orva::slot_color(ui::kAccent));
        ImGui::Dummy(ImVec2(13, 13));
    });
    const std::string line = "Pull " + *app.ai_pull_text + " : " + app.pull_status;
    row.item("pull_text", [&] {
        ImGui::PushClipRect(ImGui::GetCursorScreenPos(), ImVec2(right - 150, ImGui::GetCursorScreenPos().y + h), true);
        ui::label(line, orva::slot_color(ui::kAccent), "Geist", 11);
        ImGui::PopClipRect();
    });
    row.right_aligned("pull_tail", right, [&](ui::Row& tail) {
        tail.item("cancel_pull", [&] {
            if (status_button("ai_console/cancel_pull", "x", tr("Annuler le téléchargement", "Cancel the download")))
                cancel_model_pull(app);
        });
    });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(1.0f, right - start.x), h));
}

void small_icon(const char* name, float size, ImU32 tint) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    orva::draw_icon(ImGui::GetWindowDrawList(), name, ImVec2(at.x, at.y + std::max(0.0f, (line - size) * 0.5f)), size, tint);
    ImGui::Dummy(ImVec2(size, std::max(size, line)));
}

void ai_console_row_header(const ai::AiConsoleEntry& e) {
    orva::FontScope font("Geist", 11);
    if (e.streaming)
        small_icon("loader-circle", 13, orva::slot_color(ui::kAccent));
    else if (e.error)
        small_icon("x", 13, orva::slot_color(ui::kDanger));
    else
        small_icon("circle-check", 13, orva::slot_color(ui::kSuccess));
    ImGui::SameLine();
    ui::label("[" + e.time + "] " + e.name, orva::slot_color(ui::kMutedText));
    if (e.elapsed_ms) {
        ImGui::SameLine();
        ui::label(duration_text(*e.elapsed_ms), orva::slot_color(ui::kMutedText));
    }
}

void ai_console_prompt_line(const ai::AiConsoleEntry& e) {
    small_icon("corner-down-right", 12, orva::slot_color(ui::kAccent));
    ImGui::SameLine();
    ui::label(first_line(e.prompt), orva::slot_color(ui::kAccent));
}

void ai_console_rows(const std::vector<ai::AiConsoleEntry>& entries) {
    orva::ScrollArea area("ai_console_rows", std::max(1.0f, ImGui::GetContentRegionAvail().y));
    // New rows stay in view while the list is read from its end.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ai::AiConsoleEntry& e = entries[i];
        ImGui::PushID(static_cast<int>(i));
        ai_console_row_header(e);
        if (auto* ctx = orva::shell::Context::current()) ctx->note_item("ai_console/row/" + std::to_string(i));
        ai_console_prompt_line(e);
        {
            orva::FontScope font("Geist", 11.5f);
            ImGui::PushTextWrapPos(0.0f);
            ui::label(e.response, orva::slot_color(e.error ? ui::kDanger : ui::kText));
            ImGui::PopTextWrapPos();
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (at_end && !entries.empty()) ImGui::SetScrollHereY(1.0f);
}

}  // namespace

void ai_console_window(float width, const char* icon, int tint, const char* title, App& app, bool& close) {
    // The rows are drawn from this frame's copy: a Clear shows from the next frame on.
    const std::vector<ai::AiConsoleEntry> entries = app.ai_console;
    ImGui::Dummy(ImVec2(width, 0));
    if (orva::panel_header(icon, orva::slot_color(tint), title)) close = true;
    ai_console_status_line(app);
    ai_console_pull_line(app);
    ImGui::Separator();
    ai_console_rows(entries);
}

}  // namespace app
