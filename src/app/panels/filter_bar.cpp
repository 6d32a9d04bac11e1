// The filter band above the central view: the search field, a chip per active filter (a click
// removes it) and, at the right end, the burst grouping and the sort choice.
#include "app/panels/filter_bar.hpp"

#include <algorithm>
#include <array>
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

namespace {

const char* group_label(bool short_label) {
    return short_label ? tr("Rafales", "Bursts") : tr("Grouper les rafales", "Group bursts");
}

// The sort choice's options, drawn left to right.
std::array<Choice<model::SortKey>, 2> sort_options() {
    return {{{model::SortKey::FileName, tr("Nom", "Name")}, {model::SortKey::Rating, tr("Notes", "Rating")}}};
}

float text_width(std::string_view text, const char* family, float size) {
    orva::FontScope font(family, size);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

float chip_width(std::string_view text, bool dot) { return text_width(text, "Geist-Medium", 12) + 34 + (dot ? 12.0f : 0.0f); }
float group_width(bool short_label) { return text_width(group_label(short_label), "Geist-Medium", 12) + 24; }
float sort_width() {
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    float w = 2 + 2;  // the frame's margins
    bool first = true;
    for (const Choice<model::SortKey>& o : sort_options()) {
        w += text_width(o.label, "GeistMono-Medium", 12.5f) + pad + (first ? 0.0f : 2.0f);
        first = false;
    }
    return w;
}

constexpr float kSpacing = 6;
constexpr float kSeparatorWidth = 9;  // toolbar_separator: 4, 1, 4

void group_chip(App& app, bool short_label) {
    if (orva::toggle_chip(app.group_bursts, group_label(short_label)).clicked) app.rebuild_displayed();
    if (short_label && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", group_label(false));
}

void sort_choice(App& app) {
    const ui::FrameLook look{.stroke = orva::slot_color(ui::kBorder), .stroke_width = 1, .radius = 4,
                             .left = 2, .right = 2, .top = 2, .bottom = 2};
    ui::framed(look, [&] {
        // Drawn left to right: the first choice of the list ends up at the right end.
        const auto options = sort_options();
        // A new choice is followed by the frame's one rebuild after the panels, which
        // compares the sort key with the one before them.
        bool changed = false;
        choice_row<model::SortKey>(options, app.sort_key, changed);
    });
}

}  // namespace

void sort_group_row(App& app, ui::Row& row, bool short_label) {
    row.item("group_bursts", [&] { group_chip(app, short_label); });
    row.item("sort", [&] { sort_choice(app); });
}

FilterBandLayout filter_band_layout(const App& app, float width) {
    FilterBandLayout out;
    const std::vector<FilterChip> chips = filter_chips(app.filter);
    std::vector<float> chip_w;
    float chips_total = 0;
    for (const FilterChip& c : chips) {
        chip_w.push_back(chip_width(c.text, c.dot_label.has_value()));
        chips_total += kSpacing + chip_w.back();
    }
    const float sort_w = sort_width();

    // One line when the search field, at its narrowest, leaves room for everything else.
    const float rest = kSpacing + kSeparatorWidth + chips_total + kSpacing + group_width(false) + kSpacing + sort_w;
    if (kSearchMinWidth + rest <= width) {
        out.search_width = std::min(kSearchWidth, width - rest);
        out.chip_lines.assign(chips.size(), 0);
        return out;
    }
    // Otherwise the band wraps, without the separator and with the short grouping label: the
    // search field, the chips after it while they fit, then the grouping and the sort at the
    // right end of the last line, or of lines of their own.
    out.separator = false;
    out.short_group = true;
    const float search_min = std::min(kSearchMinWidth, width);
    int line = 0;
    float x = search_min;
    float used_first = 0;  // what the first line holds beside the search field
    for (float w : chip_w) {
        if (x + kSpacing + w > width) {
            ++line;
            x = w;
        } else {
            x += kSpacing + w;
            if (line == 0) used_first += kSpacing + w;
        }
        out.chip_lines.push_back(line);
    }
    const float tail = group_width(true) + kSpacing + sort_w;
    if (x + kSpacing + tail <= width) {
        out.tail_line = out.sort_line = line;
        if (line == 0) used_first += kSpacing + tail;
    } else if (tail <= width) {
        out.tail_line = out.sort_line = line + 1;
    } else {
        out.tail_line = line + 1;
        out.sort_line = line + 2;
    }
    out.search_width = std::clamp(width - used_first, search_min, std::max(search_min, kSearchWidth));
    out.lines = out.sort_line + 1;
    return out;
}

namespace {

// The search field in an area of `width` × 24; the displayed list follows a changed text at
// once (a key that leaves the text as it was rebuilds nothing).
void search_field(App& app, float width) {
    const std::string before = app.search_text;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("vs_search", ImVec2(width, 24), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    orva::text_input(app.search_text, tr("Rechercher…", "Search…"));
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (app.search_text != before) app.rebuild_displayed();
}

}  // namespace

float filter_band_height(const App& app, float width) {
    return kFilterBandLine * static_cast<float>(filter_band_layout(app, width).lines);
}

void filter_bar(App& app, orva::shell::Rect area) {
    // Every control stays inside the band, whatever its width: the search field gives up
    // width first, then the controls wrap onto further lines of the band (whose height the
    // panel takes from the same layout).
    const FilterBandLayout layout = filter_band_layout(app, area.w);
    auto mid = [&](int line) { return area.y + kFilterBandLine * (static_cast<float>(line) + 0.5f); };
    std::vector<ui::Row> rows;
    for (int l = 0; l < layout.lines; ++l) rows.emplace_back(area.x, mid(l), kSpacing);
    rows[0].item("search", [&] { search_field(app, layout.search_width); });
    if (layout.separator) rows[0].item("sep", [] { orva::toolbar_separator(); });
    const std::vector<FilterChip> chips = filter_chips(app.filter);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const FilterChip& chip = chips[i];
        const std::optional<ImU32> dot =
            chip.dot_label ? std::optional<ImU32>(ui::label_colour(chip.dot_label)) : std::nullopt;
        ImGui::PushID(static_cast<int>(chip.field));
        rows[static_cast<std::size_t>(layout.chip_lines[i])].item("chip", [&] {
            if (filter_chip(chip.text, dot)) clear_filter_field(app.filter, chip.field);
        });
        ImGui::PopID();
    }
    // The grouping and the sort end their line at the band's right edge; they fit there by
    // the layout, so their start is never held at the items before them.
    const float group_w = group_width(layout.short_group), sort_w = sort_width();
    if (layout.sort_line == layout.tail_line) {
        ui::Row tail(area.right() - group_w - kSpacing - sort_w, mid(layout.tail_line), kSpacing);
        sort_group_row(app, tail, layout.short_group);
    } else {
        ui::Row(area.right() - group_w, mid(layout.tail_line), kSpacing).item("group_bursts", [&] {
            group_chip(app, layout.short_group);
        });
        ui::Row(area.right() - sort_w, mid(layout.sort_line), kSpacing).item("sort", [&] { sort_choice(app); });
    }
}

}  // namespace app
