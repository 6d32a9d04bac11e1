// The inspector's IPTC batch form: creator, copyright, headline, caption, keywords, city and
// country typed once and written into the IPTC record of every photo of the chosen scope. The
// form is not loaded from any photo and keeps what was typed until the program ends; applying
// leaves it as it is, so the same values can go to another scope.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/inspector/sections.hpp"
#include "app/ui/batch_scope.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/layout.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

using orva::shell::Context;
using orva::tr;

namespace {

constexpr float kLabelWidth = 70.0f;
constexpr float kLabelHeight = 18.0f;
constexpr float kButtonRowHeight = 26.0f;

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// The keywords text split at every ",", each keyword trimmed, empty ones dropped, order and
// duplicates kept.
std::vector<std::string> keyword_list(std::string_view text) {
    std::vector<std::string> keywords;
    while (true) {
        const std::size_t comma = text.find(',');
        std::string keyword = trimmed(text.substr(0, comma));
        if (!keyword.empty()) keywords.push_back(std::move(keyword));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return keywords;
}

// What the form would write: its texts trimmed, the keywords text as a list.
model::IptcData iptc_from_form(const IptcForm& form) {
    model::IptcData d;
    d.creator = trimmed(form.creator);
    d.copyright = trimmed(form.copyright);
    d.headline = trimmed(form.headline);
    d.caption = trimmed(form.caption);
    d.keywords = keyword_list(form.keywords);
    d.city = trimmed(form.city);
    d.country = trimmed(form.country);
    return d;
}

// Writes the form's non-empty fields into the IPTC record of every photo of the scope, creating
// the photo's entry and its record when absent; keywords replace the old list as a whole.
void apply_form(App& app) {
    const model::IptcData form = iptc_from_form(app.iptc_form);
    if (form.is_empty()) return;
    const auto put = [](std::string& field, const std::string& value) {
        if (!value.empty()) field = value;
    };
    for (const ScopeItem& item : collect_scope(app, app.iptc_scope)) {
        model::ImageMeta& entry = app.catalog_entries[item.path];
        if (!entry.iptc) entry.iptc.emplace();
        model::IptcData& d = *entry.iptc;
        put(d.creator, form.creator);
        put(d.copyright, form.copyright);
        put(d.headline, form.headline);
        put(d.caption, form.caption);
        if (!form.keywords.empty()) d.keywords = form.keywords;
        put(d.city, form.city);
        put(d.country, form.country);
        app.mark_sidecar_dirty(item.path);
    }
    app.mark_catalog_dirty();
    app.rebuild_displayed();
}

// One line of the form: the label in the small style in a 70 × 18 cell, then a text field as
// wide as the rest of the line, of one line or of `rows` lines. The field is noted as
// "iptc/{id}".
void iptc_field_row(Context& ctx, const char* id, const char* label, int rows, std::string& text) {
    ImGui::PushID(id);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float field_height = rows < 2 ? ImGui::GetFrameHeight()
                                        : ImGui::GetTextLineHeight() * static_cast<float>(rows) + style.FramePadding.y * 2;
    const float height = std::max(field_height, kLabelHeight);
    ui::Row line(start.x, start.y + height * 0.5f, style.ItemSpacing.x);
    line.item("label", [&] {
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        {
            orva::FontScope font(orva::TextStyle::Small);
            ImGui::SetCursorScreenPos(ImVec2(cell.x, cell.y + std::max(0.0f, (kLabelHeight - ImGui::GetTextLineHeight()) * 0.5f)));
            ui::label(label, orva::slot_color(ui::kSecondaryText));
        }
        ImGui::SetCursorScreenPos(cell);
        ImGui::Dummy(ImVec2(kLabelWidth, kLabelHeight));
    });
    line.item("field", [&] {
        const float width = std::max(1.0f, right - ImGui::GetCursorScreenPos().x);
        if (rows < 2) {
            ImGui::SetNextItemWidth(width);
            ImGui::InputText("##field", &text);
        } else {
            ImGui::InputTextMultiline("##field", &text, ImVec2(width, field_height));
        }
        ctx.note_item(std::string("iptc/") + id);
    });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(0.0f, right - start.x), height));
    ImGui::PopID();
}

// The apply button, enabled while the scope holds a photo and the form a field, and the clear
// button, which empties the form and touches no photo.
void iptc_apply_row(App& app) {
    const model::IptcData form = iptc_from_form(app.iptc_form);
    const std::size_t n = scope_count(app, app.iptc_scope);
    const bool enabled = n > 0 && !form.is_empty();
    std::string apply_text = tr("Appliquer à {} photo(s)", "Apply to {} photo(s)");
    apply_text.replace(apply_text.find("{}"), 2, std::to_string(n));

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = std::max(kButtonRowHeight, ImGui::GetFrameHeight());
    ui::Row line(start.x, start.y + height * 0.5f, ImGui::GetStyle().ItemSpacing.x);
    bool apply = false, clear = false;
    line.item("apply", [&] {
        ImGui::BeginDisabled(!enabled);
        apply = orva::secondary_button("check", apply_text).clicked && enabled;
        ImGui::EndDisabled();
    });
    line.item("clear", [&] { clear = orva::button("x", tr("Vider", "Clear")).clicked; });
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(0.0f, line.x() - start.x), height));

    if (apply) apply_form(app);
    if (clear) app.iptc_form = IptcForm{};
}

}  // namespace

void iptc_section(App& app, Context& ctx) {
    ui::gap(4);
    IptcForm& form = app.iptc_form;
    iptc_field_row(ctx, "creator", tr("Créateur", "Creator"), 1, form.creator);
    iptc_field_row(ctx, "copyright", "Copyright", 1, form.copyright);
    iptc_field_row(ctx, "headline", tr("Titre", "Headline"), 1, form.headline);
    iptc_field_row(ctx, "caption", tr("Légende", "Caption"), 2, form.caption);
    iptc_field_row(ctx, "keywords", tr("Mots-clés", "Keywords"), 1, form.keywords);
    iptc_field_row(ctx, "city", tr("Ville", "City"), 1, form.city);
    iptc_field_row(ctx, "country", tr("Pays", "Country"), 1, form.country);
    {
        orva::FontScope font(orva::TextStyle::Small);
        ui::label(tr("Mots-clés séparés par des virgules.", "Keywords separated by commas."),
                  orva::slot_color(ui::kMutedText));
    }
    ui::gap(6);
    ui::scope_selector(app.iptc_scope, app.displayed.size(), tagged_photo_count(app));
    ui::gap(6);
    iptc_apply_row(app);
    ui::gap(6);
}

}  // namespace app
