// The Local AI section: the local server's state with a button to check it again and, while
// no server runs, the button that opens its download page. With a running server: the model
// choice, the download of a model by name (with its progress and a cancel control), the image
// resolution, the pending tasks, the console button, the current photo's AI texts and the
// buttons that send it to the model.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

#include "ai/pull.hpp"
#include "ai/tasks.hpp"
#include "app/actions/ai_pull.hpp"
#include "app/actions/ai_requests.hpp"
#include "app/app.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/file_window_parts.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/stars.hpp"
#include "fonts.hpp"
#include "icons.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "platform/open_url.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

using orva::tr;

constexpr const char* kServerDownloadAddress = "https://ollama.com/download";

void note(orva::shell::Context& ctx, const std::string& key) { ctx.note_item(key); }

// `pattern` with its "{}" replaced by the texts in order, each used as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    std::size_t from = 0;
    for (std::string_view v : values) {
        const std::size_t at = pattern.find("{}", from);
        if (at == std::string_view::npos) break;
        out.append(pattern.substr(from, at - from)).append(v);
        from = at + 2;
    }
    out.append(pattern.substr(from));
    return out;
}

// A label wrapped at the available width, drawn as it is.
void wrapped_label(std::string_view text, ImU32 colour) {
    ImGui::PushTextWrapPos(0.0f);
    ui::label(text, colour);
    ImGui::PopTextWrapPos();
}

struct StatusLook {
    ui::Slot dot;
    const char* fr;
    const char* en;
};

StatusLook status_look(ai::OllamaStatus status) {
    switch (status) {
        case ai::OllamaStatus::Running: return {ui::kSuccess, "Ollama actif", "Ollama running"};
        case ai::OllamaStatus::NotRunning: return {ui::kDanger, "Ollama inactif", "Ollama not running"};
        case ai::OllamaStatus::Checking: break;
    }
    return {ui::kMutedText, "Vérification…", "Checking…"};
}

// Dot, status text and, at the right end, the button that checks the server again at once
// (and then lists its models again).
void ai_status_row(App& app) {
    const StatusLook look = status_look(app.ollama_status);
    const float row_h = ImGui::GetFrameHeight();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - 10) * 0.5f));
    ImGui::Dummy(ImVec2(10, 10));
    const ImVec2 d = ImGui::GetItemRectMin();
    dl->AddCircleFilled(ImVec2(d.x + 5, d.y + 5), 4, orva::slot_color(look.dot));

    const char* text = tr(look.fr, look.en);
    const float text_h = ImGui::GetTextLineHeight();
    ImGui::SetCursorScreenPos(ImVec2(d.x + 10 + ImGui::GetStyle().ItemSpacing.x, start.y + (row_h - text_h) * 0.5f));
    ui::label(text, orva::slot_color(app.ollama_status == ai::OllamaStatus::Running ? ui::kText : ui::kSecondaryText));

    // The button is as wide as the kit makes it: its icon and the frame's padding, at least 20.
    const float button_w = std::max(20.0f, 13.0f + ImGui::GetStyle().FramePadding.x * 2);
    ImGui::SetCursorScreenPos(ImVec2(std::max(start.x, right - button_w), start.y + (row_h - 20) * 0.5f));
    const orva::Response check = orva::icon_button("rotate-cw", orva::slot_color(ui::kMutedText));
    if (check.hovered) ImGui::SetTooltip("%s", tr("Vérifier Ollama", "Check Ollama"));
    if (check.clicked) {
        app.ollama_status = ai::OllamaStatus::Checking;
        app.last_ai_check = sixty_seconds_before(std::chrono::steady_clock::now());
        app.ai_models_fetched = false;
        request_ai_check(app);
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y));
    ImGui::Dummy(ImVec2(1, row_h));
}

// A select whose closed text is drawn as it is (a model name may hold "##"). True while its
// popup is open; the caller fills it and calls ImGui::EndCombo.
bool select_box(orva::shell::Context& ctx, const char* id, std::string_view closed_text, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, "");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    const ImVec4 clip(at.x, at.y, at.x + std::max(0.0f, width - h), at.y + h);
    dl->AddText(nullptr, 0.0f, ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                orva::slot_color(ui::kText), closed_text.data(), closed_text.data() + closed_text.size(), 0.0f, &clip);
    if (!open) note(ctx, id + 2);  // without the "##"
    return open;
}

// One row of a select's popup, its text drawn as it is; true when clicked.
bool select_row(orva::shell::Context& ctx, const std::string& key, std::string_view text, bool selected) {
    ImGui::PushID(key.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##row", selected);
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y), orva::slot_color(ui::kText), text.data(),
                                        text.data() + text.size());
    note(ctx, key);
    ImGui::PopID();
    return clicked;
}

std::string model_row_text(const ai::OllamaModel& m) {
    return fill(tr("{} ({} Go)", "{} ({} GB)"), {m.name, orva::format_decimals(m.size_gib, 1)});
}

void ai_model_list(App& app, orva::shell::Context& ctx) {
    bool any = false;
    for (const ai::OllamaModel& m : app.ai_models) {
        if (!ai::is_vision_model(m.name)) continue;
        any = true;
        if (select_row(ctx, "ai_model/" + m.name, model_row_text(m), m.name == app.ai_model) && m.name != app.ai_model)
            app.ai_model = m.name;
    }
    if (!any) {
        ui::label(tr("Aucun modèle vision installé", "No vision model installed"), orva::slot_color(ui::kMutedText));
        note(ctx, "ai_model_none");
    }
}

// The installed vision model the tasks use.
void ai_model_row(App& app, orva::shell::Context& ctx) {
    const std::string closed = app.ai_model.empty() ? tr("— aucun —", "— none —") : app.ai_model;
    if (select_box(ctx, "##ai_model_combo", closed, std::max(80.0f, ImGui::GetContentRegionAvail().x))) {
        ai_model_list(app, ctx);
        ImGui::EndCombo();
    }
}

// Which colour a download line is shown in: progress while the download runs; once it has
// ended, its last line as success or error.
ImU32 pull_line_colour(std::string_view line, bool ended) {
    if (!ended) return orva::slot_color(ui::kAccent);
    return orva::slot_color(line == ai::kPullDone ? ui::kSuccess : ui::kDanger);
}

int model_name_filter(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    const bool ok = c < 128 && ai::is_valid_model_name(std::string(1, static_cast<char>(c)));
    return ok ? 0 : 1;
}

// The field for the name of a model to download (any name the server knows, installed or
// not), its Pull button, the running download's line with its cancel control, and the last
// download's closing line.
void ai_pull_row(App& app, orva::shell::Context& ctx) {
    const bool pulling = app.ai_pull_text.has_value();
    const bool valid = ai::is_valid_model_name(app.ai_pull_name);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float button_w = 64;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 1));  // centred on the 26-high button
    ImGui::SetNextItemWidth(std::max(40.0f, avail - button_w - ImGui::GetStyle().ItemSpacing.x));
    const bool submitted = ImGui::InputTextWithHint("##ai_pull_name", tr("Nom du modèle (ex. llava:7b)", "Model name (e.g. llava:7b)"),
                                                    &app.ai_pull_name,
                                                    ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_EnterReturnsTrue,
                                                    model_name_filter);
    note(ctx, "ai_pull_name");
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(std::max(start.x, start.x + avail - button_w), start.y));
    ImGui::BeginDisabled(pulling || !valid);
    const orva::Response pull = orva::secondary_button("download", "Pull");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Télécharger le modèle", "Download the model"));
    if ((pull.clicked || submitted) && !pulling && valid) start_model_pull(app, app.ai_pull_name);

    if (!app.ai_pull_name.empty() && !valid) {
        orva::FontScope font("Geist", 11);
        wrapped_label(tr("Nom invalide : lettres, chiffres et . _ : / - (200 au plus)",
                         "Invalid name: letters, digits and . _ : / - (200 at most)"),
                      orva::slot_color(ui::kDanger));
    }
    if (app.ai_pull_text) {
        const ImVec2 line_start = ImGui::GetCursorScreenPos();
        const float right = line_start.x + ImGui::GetContentRegionAvail().x;
        {
            orva::FontScope font("Geist", 11);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(20.0f, right - line_start.x - 24));
            ui::label(fill("Pull {} : {}", {*app.ai_pull_text, app.pull_status}), pull_line_colour(app.pull_status, false));
            ImGui::PopTextWrapPos();
        }
        note(ctx, "ai_pull_line");
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(std::max(line_start.x, right - 20), line_start.y - 3));
        const orva::Response cancel = orva::icon_button("x", orva::slot_color(ui::kDanger));
        if (cancel.hovered) ImGui::SetTooltip("%s", tr("Annuler le téléchargement", "Cancel the download"));
        if (cancel.clicked) cancel_model_pull(app);
        ImGui::SetCursorScreenPos(after);
    } else if (!app.pull_status.empty()) {
        orva::FontScope font("Geist", 11);
        wrapped_label(app.pull_status, pull_line_colour(app.pull_status, true));
        note(ctx, "ai_pull_line");
    }
}

void ai_resolution_select(App& app, orva::shell::Context& ctx) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float row_h = ImGui::GetFrameHeight();
    const float text_h = ImGui::GetTextLineHeight();
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - text_h) * 0.5f));
    ui::label(tr("Résolution", "Resolution"), orva::slot_color(ui::kSecondaryText));
    const float label_right = ImGui::GetItemRectMax().x + 8 + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(label_right, start.y));
    const char* closed = "?";
    for (const ai::AiResolution& r : ai::AI_RESOLUTIONS)
        if (r.pixels == app.ai_resolution) closed = tr(r.label_fr, r.label_en);
    const float right = start.x + avail;
    if (select_box(ctx, "##ai_res_combo", closed, std::max(80.0f, right - label_right))) {
        for (const ai::AiResolution& r : ai::AI_RESOLUTIONS)
            if (select_row(ctx, "ai_res/" + std::to_string(r.pixels), tr(r.label_fr, r.label_en), r.pixels == app.ai_resolution))
                app.ai_resolution = r.pixels;
        ImGui::EndCombo();
    }
}

// The console button: accent while the console is open.
void console_button(App& app, orva::shell::Context& ctx) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImU32 tint = orva::slot_color(app.show_ai_console ? ui::kAccent : ui::kText);
    const bool clicked = ImGui::InvisibleButton("##ai_console_button", ImVec2(w, 26));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) dl->AddRectFilled(at, ImVec2(at.x + w, at.y + 26), orva::slot_color(ui::kHoverFill), 4.0f);
    const char* text = tr("Console IA", "AI console");
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const float total = 14 + 6 + ts.x;
    const float x = at.x + std::max(0.0f, (w - total) * 0.5f);
    orva::draw_icon(dl, "terminal", ImVec2(x, at.y + 6), 14, tint);
    dl->AddText(ImVec2(x + 20, at.y + (26 - ts.y) * 0.5f), tint, text);
    note(ctx, "ai_console_button");
    if (clicked) app.show_ai_console = !app.show_ai_console;
}

// "{}/5" with a star, then the artistic and technical ratings.
void ai_rating_row(const model::ImageMeta& e) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(14, 14));
    ui::paint_star(ImGui::GetWindowDrawList(), at.x + 7, at.y + 7, 6.5f, true, orva::slot_color(ui::kWarning));
    ImGui::SameLine();
    ui::label(fill("{}/5", {std::to_string(*e.ai_rating_overall)}), orva::slot_color(ui::kText), "GeistMono-Medium", 12);
    ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + 8);
    ui::label(fill("Art {} · Tech {}", {std::to_string(e.ai_rating_artistic.value_or(0)),
                                         std::to_string(e.ai_rating_technical.value_or(0))}),
              orva::slot_color(ui::kMutedText), "Geist", 11);
    if (e.ai_rating_comment) wrapped_label(*e.ai_rating_comment, orva::slot_color(ui::kSecondaryText));
    ui::gap(4);
}

struct TaskButton {
    ai::AiTask task;
    const char* icon;
    const char* fr;
    const char* en;
};
constexpr TaskButton kTaskButtons[] = {
    {ai::AiTask::Describe, "file-text", "Décrire la photo", "Describe the photo"},
    {ai::AiTask::Rate, "star", "Noter la photo", "Rate the photo"},
    {ai::AiTask::Develop, "palette", "Générer des corrections XMP", "Generate XMP adjustments"},
    {ai::AiTask::All, "sparkles", "Tout (un seul appel)", "All (a single call)"},
};

// The requests for the current photo (and its burst), once a model is chosen.
void ai_task_buttons(App& app, const Path& photo) {
    if (app.ai_model.empty()) return;
    ui::gap(2);
    for (const TaskButton& b : kTaskButtons)
        if (orva::list_row(b.icon, tr(b.fr, b.en)).clicked) submit_to_ai(app, photo, b.task);
    const auto burst = app.burst_index.find(photo);
    if (burst != app.burst_index.end() && burst->second < app.bursts.size() && app.bursts[burst->second].size() >= 2)
        if (orva::list_row("flag", tr("Choisir la meilleure de la rafale", "Pick the best of the burst")).clicked)
            submit_burst_to_ai(app, app.bursts[burst->second]);
}

void open_download_page(App& app) {
    // The browser is started and left alone; a failure to start it shows nothing.
    if (app.url_opener)
        app.url_opener(kServerDownloadAddress);
    else
        platform::open_url(kServerDownloadAddress);
}

}  // namespace

void ai_section(App& app, orva::shell::Context& ctx) {
    ui::gap(4);
    ai_status_row(app);
    ui::gap(6);
    if (app.ollama_status != ai::OllamaStatus::Running) {
        if (orva::secondary_button("download", tr("Télécharger Ollama", "Download Ollama")).clicked)
            open_download_page(app);
        ui::gap(8);
        return;
    }
    ui::label(tr("Modèle", "Model"), orva::slot_color(ui::kSecondaryText));
    ai_model_row(app, ctx);
    ai_pull_row(app, ctx);
    ui::gap(4);
    ai_resolution_select(app, ctx);
    ui::gap(8);
    // The badge of the pending requests keeps its room while none is pending, and the answers
    // come below the buttons: nothing a request or its answer changes moves a button.
    const std::size_t pending = app.ai_worker && app.ai_worker->pending ? app.ai_worker->pending->load() : 0;
    if (pending != 0) {
        orva::badge(orva::Tone::Accent, "loader-circle", ui::with_count(tr("{} tâche(s) en attente", "{} task(s) pending"), pending));
        note(ctx, "ai_pending_badge");
    } else {
        orva::FontScope font("Geist", 11.5f);
        ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight() + 2));
    }
    ui::gap(4);
    console_button(app, ctx);

    const std::optional<Path> photo = app.current_photo();
    if (!photo) {
        ui::gap(4);
        return;
    }
    ai_task_buttons(app, *photo);
    const auto found = app.catalog_entries.find(*photo);
    if (found != app.catalog_entries.end()) {
        const model::ImageMeta& e = found->second;
        if (e.ai_description || e.ai_rating_overall) orva::separator_line();
        if (e.ai_description) {
            orva::section_caption(tr("Description IA", "AI description"));
            wrapped_label(*e.ai_description, orva::slot_color(ui::kText));
            ui::gap(4);
        }
        if (e.ai_rating_overall) ai_rating_row(e);
    }
    ui::gap(4);
}

}  // namespace app
