// The filmstrip and the burst band under the central view.
#include "app/panels/filmstrip.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/panels/panels.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "app/ui/stars.hpp"
#include "app/views/cell_texture.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.hpp"

namespace app {

using orva::shell::Context;
using orva::slot_color;

namespace {

constexpr float kHeaderHeight = 28.0f;
constexpr float kKeepWidth = 170.0f;
constexpr float kKeepHeight = 22.0f;
constexpr float kCellStep = kFilmCellWidth + kFilmCellSpacing;
// The cells act on the press, as every photo of the views does (so the second press of a
// double-click counts too); keyboard activation as well.
constexpr ImGuiButtonFlags kClickOnPress =
    static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick);

// Draws text in a family at a size so that `align` (0 … 1 on each axis) of its box lies on
// `anchor`. The text is drawn as it is, never read as a format.
void text_at(ImDrawList* dl, std::string_view family, float size, ImVec2 anchor, ImVec2 align, ImU32 colour,
             std::string_view text) {
    orva::FontScope font(family, size);
    const ImVec2 box = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 at(std::floor(anchor.x - box.x * align.x), std::floor(anchor.y - box.y * align.y));
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, colour, text.data(), text.data() + text.size());
}

// Left edge of cell i in the strip's content.
float cell_x(std::size_t i) { return kFilmStripEnds + static_cast<float>(i) * kCellStep; }

float content_width(std::size_t n) {
    return n == 0 ? 2 * kFilmStripEnds : cell_x(n) - kFilmCellSpacing + kFilmStripEnds;
}

void draw_cell(App& app, Context& ctx, const std::filesystem::path& photo, std::size_t i, bool current, ImVec2 a,
               ImVec2 b) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    static const model::ImageMeta kNoEntry;
    auto found = app.catalog_entries.find(photo);
    const model::ImageMeta& entry = found != app.catalog_entries.end() ? found->second : kNoEntry;

    dl->AddRectFilled(a, b, slot_color(ui::kFieldFill), 3.0f);
    if (const orva::shell::Texture* texture = small_cell_texture(app, ctx, photo);
        texture && texture->width() > 0 && texture->height() > 0) {
        const float tw = static_cast<float>(texture->width()), th = static_cast<float>(texture->height());
        const float scale = std::min(kFilmCellWidth / tw, kFilmCellHeight / th);
        const ImVec2 size(tw * scale, th * scale);
        const ImVec2 p0(a.x + (kFilmCellWidth - size.x) * 0.5f, a.y + (kFilmCellHeight - size.y) * 0.5f);
        dl->AddImage(texture->id(), p0, ImVec2(p0.x + size.x, p0.y + size.y));
    } else if (app.thumbnail_errors.contains(photo)) {
        draw_thumbnail_failure(dl, a, b, 3.0f);
    }
    if (entry.reject) dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 127), 3.0f);
    if (current) dl->AddRect(a, b, slot_color(ui::kAccent), 3.0f, 0, 1.5f);

    // Position badge, widened for positions of four digits and more.
    const std::string position = std::to_string(i + 1);
    float badge_w = 18.0f;
    {
        orva::FontScope font("GeistMono", 9.0f);
        badge_w = std::max(badge_w, std::ceil(ImGui::CalcTextSize(position.c_str()).x) + 4.0f);
    }
    const ImVec2 badge(a.x + 4.0f, a.y + 4.0f);
    dl->AddRectFilled(badge, ImVec2(badge.x + badge_w, badge.y + 12.0f), slot_color(ui::kRaisedBackground), 2.0f);
    text_at(dl, "GeistMono", 9.0f, ImVec2(badge.x + badge_w * 0.5f, badge.y + 6.0f), ImVec2(0.5f, 0.5f),
            slot_color(ui::kSecondaryText), position);

    if (entry.color) {
        const ImVec2 centre(b.x - 8.0f, a.y + 8.0f);
        dl->AddCircleFilled(centre, 4.0f, slot_color(ui::kRaisedBackground));
        dl->AddCircleFilled(centre, 3.0f, ui::label_colour(entry.color));
    }
    for (int k = 0; k < std::min<int>(entry.stars, 5); ++k)
        ui::paint_star(dl, a.x + 5.0f + 8.0f * static_cast<float>(k), b.y - 7.0f, 3.5f, true, slot_color(ui::kWarning));
}

// The Keep button: the check icon in the success colour, the text in the text colour, the
// theme's button frame. Greyed and inert while `enabled` is false. True when clicked.
bool keep_button(Context& ctx, ImVec2 at, bool enabled) {
    ImGui::SetCursorScreenPos(at);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("keep", ImVec2(kKeepWidth, kKeepHeight));
    ctx.note_item("film/keep");
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRectFilled(a, b,
                      ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                         : hovered       ? ImGuiCol_ButtonHovered
                                                         : ImGuiCol_Button),
                      style.FrameRounding);
    if (style.FrameBorderSize > 0.0f)
        dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0, style.FrameBorderSize);

    const char* text = orva::tr("Garder cette photo", "Keep this photo");
    constexpr float kIcon = 14.0f;
    float text_w = 0;
    {
        orva::FontScope font(orva::TextStyle::Button);
        text_w = ImGui::CalcTextSize(text).x;
    }
    const float gap = style.ItemInnerSpacing.x;
    const float x = std::floor(a.x + (kKeepWidth - kIcon - gap - text_w) * 0.5f);
    const float mid = (a.y + b.y) * 0.5f;
    orva::draw_icon(dl, "check", ImVec2(x, std::floor(mid - kIcon * 0.5f)), kIcon,
                    ImGui::GetColorU32(slot_color(ui::kSuccess)));
    {
        orva::FontScope font(orva::TextStyle::Button);
        const float h = ImGui::GetFontSize();
        dl->AddText(ImGui::GetFont(), h, ImVec2(x + kIcon + gap, std::floor(mid - h * 0.5f)),
                    ImGui::GetColorU32(slot_color(ui::kText)), text);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(orva::tr("Rejette les autres photos de la rafale", "Rejects the other photos of the burst"));
        ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace

std::optional<std::filesystem::path> kept_burst_photo(const App& app, std::span<const std::filesystem::path> burst) {
    std::optional<Path> kept = app.current_photo();
    if (!kept || std::find(burst.begin(), burst.end(), *kept) == burst.end()) return std::nullopt;
    return kept;
}

bool keep_burst_photo(App& app, std::span<const std::filesystem::path> burst) {
    const std::optional<Path> kept = kept_burst_photo(app, burst);
    if (!kept) return false;
    for (const Path& member : burst) {
        if (member == *kept) continue;
        model::ImageMeta& entry = app.catalog_entries[member];
        if (entry.reject) continue;
        entry.reject = true;
        app.mark_sidecar_dirty(member);
    }
    app.mark_catalog_dirty();
    app.rebuild_displayed();
    return true;
}

void film_band_cells(App& app, Context& ctx, FilmCells& cells) {
    const std::size_t n = cells.list.size();
    const ImGuiIO& io = ImGui::GetIO();
    const float view_w = ImGui::GetWindowWidth();
    const float scroll = ImGui::GetScrollX();

    // The strip scrolls sideways; the vertical wheel, which it has no use for, does it too.
    if (ImGui::IsWindowHovered() && io.MouseWheel != 0.0f && !io.KeyShift && !io.KeyCtrl)
        ImGui::SetScrollX(scroll - io.MouseWheel * kCellStep);
    if (cells.scroll_to_current && cells.current && *cells.current < n)
        ImGui::SetScrollX(std::max(0.0f, cell_x(*cells.current) + kFilmCellWidth * 0.5f - view_w * 0.5f));

    // Cells centred in the height the horizontal scroll bar leaves, whether or not it shows.
    const float room = ImGui::GetWindowHeight() - ImGui::GetStyle().ScrollbarSize;
    const float top = std::max(0.0f, std::floor((room - kFilmCellHeight) * 0.5f));

    // Only the cells in view are laid out and drawn.
    const auto at_or_before = [&](float x) {
        return static_cast<std::size_t>(std::clamp(std::floor((x - kFilmStripEnds) / kCellStep), 0.0f,
                                                   static_cast<float>(n)));
    };
    const std::size_t first = at_or_before(scroll);
    const std::size_t end = std::min(n, at_or_before(scroll + view_w) + 1);
    for (std::size_t i = first; i < end; ++i) {
        ImGui::SetCursorPos(ImVec2(cell_x(i), top));
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("cell", ImVec2(kFilmCellWidth, kFilmCellHeight), kClickOnPress);
        ImGui::PopID();
        ctx.note_item("film/cell/" + std::to_string(i));
        if (!ImGui::IsItemVisible()) continue;
        draw_cell(app, ctx, cells.list[i], i, cells.current == i, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (clicked) {
            cells.clicked = i;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) app.view_mode = model::ViewMode::Loupe;
        }
    }
    // The content's extent: both ends' space and every cell, drawn or not.
    ImGui::SetCursorPos(ImVec2(content_width(n), top));
    ImGui::Dummy(ImVec2(0.0f, kFilmCellHeight));
}

void film_band(App& app, orva::shell::Rect area) {
    Context& ctx = *Context::current();
    const float x0 = area.x, y0 = area.y, x1 = area.right();

    // The strip's list and current cell as the frame starts. The burst's members are copied (a
    // few photos); the filmstrip reads the displayed list in place: nothing of the band changes
    // it before the clicks are taken in below (Keep, which rebuilds it, is the burst band's).
    const bool burst = app.band_list.has_value();
    std::vector<Path> members;
    FilmCells cells;
    if (burst) {
        members = *app.band_list;
        cells.list = members;
        cells.current = app.band_position;
    } else {
        cells.list = app.displayed;
        cells.current = app.current_index;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    text_at(dl, "GeistMono-Medium", 10.5f, ImVec2(x0 + 14.0f, y0 + 14.0f), ImVec2(0.0f, 0.5f),
            slot_color(burst ? ui::kAccent : ui::kMutedText), burst ? orva::tr("Rafale", "Burst")
                                                                      : orva::tr("Pellicule", "Filmstrip"));
    text_at(dl, "GeistMono", 11.5f, ImVec2(x0 + 100.0f, y0 + 14.0f), ImVec2(0.0f, 0.5f), slot_color(ui::kText),
            std::to_string(cells.list.size()) + " photos");
    if (burst) {
        const bool can_keep = kept_burst_photo(app, cells.list).has_value();
        if (keep_button(ctx, ImVec2(x1 - 14.0f - kKeepWidth, y0 + 14.0f - kKeepHeight * 0.5f), can_keep))
            keep_burst_photo(app, cells.list);
    }
    dl->AddLine(ImVec2(x0, y0 + kHeaderHeight + 0.5f), ImVec2(x1, y0 + kHeaderHeight + 0.5f), slot_color(ui::kDivider));

    // The strip scrolls to its current cell when that cell becomes another one (another photo,
    // or the same photo at another place), never while it stays: the user may scroll by hand.
    std::optional<std::pair<std::size_t, Path>> shown;
    if (cells.current && *cells.current < cells.list.size()) shown.emplace(*cells.current, cells.list[*cells.current]);
    cells.scroll_to_current = shown && shown != app.film_scrolled_to;
    app.film_scrolled_to = std::move(shown);

    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + kHeaderHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("film_strip", ImVec2(area.w, std::max(1.0f, area.h - kHeaderHeight)), false,
                          ImGuiWindowFlags_HorizontalScrollbar))
        film_band_cells(app, ctx, cells);
    ImGui::EndChild();
    ctx.note_item("film/strip");
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    if (!cells.clicked) return;
    const std::size_t idx = *cells.clicked;
    // A clicked cell is in view already: scrolling it to the centre would move another cell
    // under the pointer before the second press of a double-click.
    app.film_scrolled_to.emplace(idx, cells.list[idx]);
    if (!burst) {
        app.current_index = idx;
        return;
    }
    app.band_position = idx;
    auto it = std::find(app.displayed.begin(), app.displayed.end(), members[idx]);
    if (it != app.displayed.end()) app.current_index = static_cast<std::size_t>(it - app.displayed.begin());
}

}  // namespace app
