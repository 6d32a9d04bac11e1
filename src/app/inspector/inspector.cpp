// The right inspector: six collapsible sections in a fixed order, always all six, each with
// its own placeholder when there is nothing to show.
#include <algorithm>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "app/inspector/sections.hpp"
#include "app/panels/panels.hpp"
#include "app/ui/sections.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "scroll_area.hpp"
#include "widgets.hpp"

namespace app {

namespace {

struct InspectorSection {
    const char* id;  // the key of `section_collapsed`, the same in every language
    const char* title_fr;
    const char* title_en;
    void (*body)(App&, orva::shell::Context&);
};

constexpr InspectorSection kSections[] = {
    {"histogramme", "Histogramme", "Histogram", histogram_section},
    {"ia_locale", "IA locale", "Local AI", ai_section},
    {"ajustements", "Ajustements", "Adjustments", adjustments_section},
    {"evaluation", "Évaluation", "Rating", rating_section},
    {"iptc", "IPTC (lot)", "IPTC (batch)", iptc_section},
    {"metadonnees", "Métadonnées", "Metadata", metadata_section},
};

}  // namespace

void inspector_panel(App& app, orva::shell::Rect area) {
    orva::shell::Context* ctx = orva::shell::Context::current();
    if (!ctx) return;
    // The histogram and the grid preview come from the current photo's preview.
    if (const std::optional<Path> photo = app.current_photo()) request_preview(app, *photo);
    ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
    orva::ScrollArea scroll("vs_inspector", std::max(1.0f, area.h));
    for (const InspectorSection& s : kSections) {
        const std::string title = orva::upper_case(orva::tr(s.title_fr, s.title_en));
        section_frame(app, s.id, title, std::string("inspector/section/") + s.id, [&] { s.body(app, *ctx); });
    }
}

}  // namespace app
