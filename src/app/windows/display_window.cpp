// The Display window: theme, language and interface scale (saved at once on every change),
// and the caption pattern of the thumbnails (kept for the run only).
#include <string>

#include "app/ui/choice_list.hpp"
#include "app/windows/windows.hpp"
#include "app/core/settings.hpp"
#include "app/ui/layout.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "shell/context.hpp"
#include "theme.hpp"
#include "widgets.hpp"
#include "zoom.hpp"

namespace app {

using orva::ThemeChoice;
using orva::tr;

namespace {

// The order of the entries in the theme list; a theme left out of this array cannot be picked
// there.
constexpr ThemeChoice kThemeOrder[] = {ThemeChoice::System, ThemeChoice::Paper, ThemeChoice::Night,
                                       ThemeChoice::Oscilloscope, ThemeChoice::Lab, ThemeChoice::Draft};

constexpr const char* kDefaultLabelPattern = "{filename}";

// Does nothing when no shell context is current, so callers need no check of their own.
void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

void row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ui::label(text, orva::slot_color(20));
}

}  // namespace

// Sets `changed` but never clears it, so the caller must start it at false and can pass the same
// flag through several controls.
void theme_choice_list(ThemeChoice& theme, bool& changed) {
    for (ThemeChoice c : kThemeOrder) {
        ImGui::PushID(static_cast<int>(c));
        const bool current = c == theme;
        // Picking the theme already in use is not a change, so it causes no save.
        if (ImGui::Selectable(orva::theme_choice_name(c), current) && !current) {
            theme = c;
            changed = true;
        }
        // Opens the list with the focus on the theme in use instead of the first entry.
        if (current) ImGui::SetItemDefaultFocus();
        note(std::string("theme:") + orva::theme_choice_name(c));
        ImGui::PopID();
    }
}

void appearance_rows(orva::ThemeSettings& appearance, orva::Language& lang, bool& changed) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 4));
    // When ImGui skips the table, EndTable must not be called, but the style pushed above still
    // has to be popped.
    if (!ImGui::BeginTable("vs_appearance", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
    int row = 0;
    auto next_row = [&](const char* label) {
        ImGui::TableNextRow();
        // Tints every second row: Theme is row 0 and stays plain, Language is row 1 and is tinted,
        // Interface scale is row 2 and is plain again.
        if (row++ % 2 == 1) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, orva::slot_color(12));
        ImGui::TableSetColumnIndex(0);
        row_label(label);
        ImGui::TableSetColumnIndex(1);
    };

    next_row(tr("Thème", "Theme"));
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##vs_theme", orva::theme_choice_name(appearance.theme))) {
        theme_choice_list(appearance.theme, changed);
        ImGui::EndCombo();
    } else {
        // Notes the combo itself only while it is closed; when it is open, theme_choice_list notes
        // the entries instead.
        note("vs_theme");
    }

    next_row(tr("Langue", "Language"));
    const ui::FrameLook frame{.stroke = orva::slot_color(16), .stroke_width = 1, .radius = 4,
                              .left = 2, .right = 2, .top = 2, .bottom = 2};
    ui::framed(frame, [&] {
        const Choice<orva::Language> options[] = {{orva::Language::Fr, "Français"}, {orva::Language::En, "English"}};
        if (choice_list_popup<orva::Language>(options, lang)) {
            // The rest of the frame already speaks the new language.
            orva::set_language(lang);
            changed = true;
        }
    });

    next_row(tr("Échelle de l'interface", "Interface scale"));
    // The zoom control works on the same appearance record as the theme, so both are covered by
    // one save.
    if (orva::zoom_control(appearance)) changed = true;

    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void show_display_window(float, const char* icon, int tint, const char* title, Settings& settings,
                         std::string& thumbnail_label_pattern, bool& close) {
    // Escape closes the window even while the caption field has the focus; the text typed so
    // far stays (the field would otherwise revert it).
    const bool escape = close;
    // `escape` is read before this call because the header can set `close` too, and closing from
    // the header must not count as Escape.
    if (orva::panel_header(icon, orva::slot_color(tint), title)) close = true;

    orva::section_caption(tr("Apparence", "Appearance"));
    bool changed = false;
    appearance_rows(settings.appearance, settings.lang, changed);
    // One flag gathers the theme, language and scale rows, so a frame saves at most once, and not
    // at all when nothing changed.
    if (changed) save_settings(settings);

    ui::gap(8);
    orva::section_caption(tr("Vignettes", "Thumbnails"));
    ui::label(tr("Libellé des vignettes :", "Thumbnail label:"), orva::slot_color(20));
    // Copied before the field is drawn, since InputText may overwrite the string in the same
    // frame. If "{filename}" was edited to "{filename} A", Escape makes the field write back
    // "{filename}", and the copy restores "{filename} A".
    const std::string before = thumbnail_label_pattern;
    ImGui::SetNextItemWidth(260);
    ImGui::InputText("##vs_thumb_label", &thumbnail_label_pattern);
    note("vs_thumb_label");
    if (escape) thumbnail_label_pattern = before;
    ImGui::SameLine();
    // Comes after the Escape restore, so a reset in that frame is not undone by the older text.
    if (orva::button("undo-2", tr("Réinitialiser", "Reset")).clicked) thumbnail_label_pattern = kDefaultLabelPattern;

    variables_list();
}

}  // namespace app
