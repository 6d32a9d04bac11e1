// The Local AI section: the local server's state with a button to check it again and, while
// no server runs, the button that opens its download page. The rest of the section (models,
// resolution, pending tasks, console, the photo's AI texts) shows only with a running server.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "platform/open_url.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

namespace {

constexpr const char* kServerDownloadAddress = "https://ollama.com/download";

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

// Dot, status text and, at the right end, the button that checks the server again at the
// next frame (and then lists its models again).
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

    const char* text = orva::tr(look.fr, look.en);
    const float text_h = ImGui::GetTextLineHeight();
    ImGui::SetCursorScreenPos(ImVec2(d.x + 10 + ImGui::GetStyle().ItemSpacing.x, start.y + (row_h - text_h) * 0.5f));
    ui::label(text, orva::slot_color(app.ollama_status == ai::OllamaStatus::Running ? ui::kText : ui::kSecondaryText));

    ImGui::SetCursorScreenPos(ImVec2(std::max(start.x, right - 20), start.y + (row_h - 20) * 0.5f));
    const orva::Response check = orva::icon_button("rotate-cw", orva::slot_color(ui::kMutedText));
    if (check.hovered) ImGui::SetTooltip("%s", orva::tr("Vérifier Ollama", "Check Ollama"));
    if (check.clicked) {
        app.ollama_status = ai::OllamaStatus::Checking;
        app.last_ai_check = sixty_seconds_before(std::chrono::steady_clock::now());
        app.ai_models_fetched = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y));
    ImGui::Dummy(ImVec2(1, row_h));
}

}  // namespace

void ai_section(App& app, orva::shell::Context&) {
    ui::gap(4);
    ai_status_row(app);
    ui::gap(6);
    if (app.ollama_status != ai::OllamaStatus::Running) {
        // The browser is started and left alone; a failure to start it shows nothing.
        if (orva::secondary_button("download", orva::tr("Télécharger Ollama", "Download Ollama")).clicked)
            platform::open_url(kServerDownloadAddress);
        ui::gap(8);
    }
}

}  // namespace app
