// The filter band above the central view: the search field, a chip per active filter (a click
// removes it) and, at the right end, the burst grouping and the sort choice.
#include "app/panels/filter_bar.hpp"

#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/panels/label_names.hpp"
#include "app/panels/panels.hpp"
#include "app/ui/choice_list.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "shell/context.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

using orva::tr;

std::vector<FilterChip> filter_chips(const model::PhotoFilter& filter) {
    std::vector<FilterChip> chips;
    if (filter.min_rating) {
        const std::uint8_t n = *filter.min_rating;
        std::string text = n == 5 ? tr("5 étoiles", "5 stars")
                                  : std::to_string(n) + tr(" étoiles et plus", " stars and up");
        chips.push_back({FilterField::MinRating, std::move(text), std::nullopt});
    }
    if (filter.label) {
        const char* name = label_name(*filter.label);
        const std::string shown = name ? name : std::to_string(*filter.label);
        std::string text = orva::english() ? shown + " label" : "Étiquette " + shown;
        chips.push_back({FilterField::Label, std::move(text), filter.label});
    }
    if (filter.reject_mode == model::RejectMode::HideRejects)
        chips.push_back({FilterField::RejectMode, tr("Rejets masqués", "Rejects hidden"), std::nullopt});
    else if (filter.reject_mode == model::RejectMode::RejectsOnly)
        chips.push_back({FilterField::RejectMode, tr("Rejets seuls", "Rejects only"), std::nullopt});
    if (filter.tagged_only) chips.push_back({FilterField::TaggedOnly, tr("Taguées", "Tagged"), std::nullopt});
    return chips;
}

void clear_filter_field(model::PhotoFilter& filter, FilterField field) {
    switch (field) {
        case FilterField::MinRating: filter.min_rating.reset(); break;
        case FilterField::Label: filter.label.reset(); break;
        case FilterField::RejectMode: filter.reject_mode = model::RejectMode::ShowAll; break;
        case FilterField::TaggedOnly: filter.tagged_only = false; break;
    }
}

bool filter_chip(std::string_view text, std::optional<ImU32> dot) {
    orva::FontScope font("Geist-Medium", 12);
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const float width = text_size.x + 34 + (dot ? 12.0f : 0.0f);
    const bool clicked = ImGui::InvisibleButton("chip", ImVec2(width, 22));
    const bool hovered = ImGui::IsItemHovered();
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(std::string(text));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cy = (a.y + b.y) * 0.5f;
    const ImU32 ink = orva::slot_color(ui::kAccent);
    dl->AddRectFilled(a, b, orva::slot_color(ui::kAccentSoftFill), 9.0f);
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                orva::slot_color(hovered ? ui::kAccent : ui::kAccentSoftBorder), 9.0f, 0, 1.0f);
    float text_x = a.x + 10;
    if (dot) {
        dl->AddCircleFilled(ImVec2(a.x + 14, cy), 4.0f, *dot);
        text_x = a.x + 22;
    }
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(text_x, std::floor(cy - text_size.y * 0.5f)), ink,
                text.data(), text.data() + text.size());
    orva::draw_icon(dl, "x", ImVec2(b.x - 17, cy - 5), 10, ink);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", tr("Retirer ce filtre", "Remove this filter"));
    }
    return clicked;
}

void sort_group_row(App& app, ui::Row& row) {
    row.item("group_bursts", [&] {
        if (orva::toggle_chip(app.group_bursts, tr("Grouper les rafales", "Group bursts")).clicked)
            app.rebuild_displayed();
    });
    row.item("sort", [&] {
        const ui::FrameLook look{.stroke = orva::slot_color(ui::kBorder), .stroke_width = 1, .radius = 4,
                                 .left = 2, .right = 2, .top = 2, .bottom = 2};
        ui::framed(look, [&] {
            // Drawn left to right: the first choice of the list ends up at the right end.
            const Choice<model::SortKey> options[] = {{model::SortKey::FileName, tr("Nom", "Name")},
                                                      {model::SortKey::Rating, tr("Notes", "Rating")}};
            // A new choice is followed by the frame's one rebuild after the panels, which
            // compares the sort key with the one before them.
            bool changed = false;
            choice_row<model::SortKey>(options, app.sort_key, changed);
        });
    });
}

namespace {

// The search field in an area of 200 × 24; the displayed list follows a changed text at once
// (a key that leaves the text as it was rebuilds nothing).
void search_field(App& app) {
    const std::string before = app.search_text;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("vs_search", ImVec2(200, 24), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    orva::text_input(app.search_text, tr("Rechercher…", "Search…"));
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (app.search_text != before) app.rebuild_displayed();
}

}  // namespace

void filter_bar(App& app, orva::shell::Rect area) {
    ui::Row row(area.x, area.y + area.h * 0.5f, 6);
    row.item("search", [&] { search_field(app); });
    row.item("sep", [] { orva::toolbar_separator(); });
    for (const FilterChip& chip : filter_chips(app.filter)) {
        const std::optional<ImU32> dot =
            chip.dot_label ? std::optional<ImU32>(ui::label_colour(chip.dot_label)) : std::nullopt;
        ImGui::PushID(static_cast<int>(chip.field));
        row.item("chip", [&] {
            if (filter_chip(chip.text, dot)) clear_filter_field(app.filter, chip.field);
        });
        ImGui::PopID();
    }
    row.right_aligned("sort_group", area.right(), [&](ui::Row& tail) { sort_group_row(app, tail); });
}

}  // namespace app
