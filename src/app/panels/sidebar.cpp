// The left sidebar: the open folder, the filters of the displayed list and the quick
// collections, each in a collapsible section. The filter controls only write `filter`; the
// frame rebuilds the displayed list after the panels when it changed.
#include "app/panels/sidebar.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/actions/pick_folder.hpp"
#include "app/app.hpp"
#include "app/panels/label_names.hpp"
#include "app/panels/panels.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/sections.hpp"
#include "app/ui/stars.hpp"
#include "base/os_file.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui_internal.h"
#include "scroll_area.hpp"
#include "shell/context.hpp"
#include "theme.hpp"
#include "widgets.hpp"

namespace app {

using orva::tr;

// Keeps overwriting `last` while it walks the path, so the final named component wins:
// "/photos/2024/" gives "2024", "a/../b" gives "b", and "/" or "." gives nothing.
std::optional<std::string> folder_display_name(const std::optional<Path>& folder) {
    if (!folder) return std::nullopt;
    std::optional<std::string> last;
    for (const Path& part : *folder) {
        // Path iteration also yields the root name, the root directory and, after a trailing
        // separator, an empty element. None of these names a folder, so they leave the component
        // found before them in place.
        if (part.empty() || part == folder->root_name() || part == folder->root_directory() || part == ".") continue;
        if (part == "..") {
            last.reset();  // the name of a folder given as "…/.." is not in the path
            continue;
        }
        last = base::os::name_bytes(part);
    }
    if (!last) return std::nullopt;
    return base::to_valid_utf8(*last);
}

namespace {

// Called directly after the item it names and before the next one is submitted. Without a current
// context it does nothing.
void note(const std::string& key) {
    if (auto* ctx = orva::shell::Context::current()) ctx->note_item(key);
}

// Tests the last submitted item, so it has to run before another item is added.
void hand_when_hovered() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Like the hover test above, this reads the last item. The text goes in as an argument of "%s", so
// a percent sign in it is shown as it is.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Text drawn as it is, never read as a format.
void draw_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text) {
    // Both ends are passed because a string_view need not end in a null character. Font and size
    // are the current ones, so an enclosing FontScope decides them.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour, text.data(), text.data() + text.size());
}

// A full-width row, at least 26 high: icon, label and, when `show_count`, the count at the
// right end. Its identity comes from the icon and `key`, a fixed text (the label may be a
// folder's name); it is noted as "sidebar/{key}".
orva::Response sidebar_row(std::string_view key, std::string_view icon, std::string_view label, bool selected,
                           bool show_count, std::size_t count) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    constexpr float kPadX = 8, kIcon = 14, kGap = 9, kMinH = 26;
    // The icon's name seeds the hash of the key, so the same key under two icons gives two ids.
    // The folder row therefore changes id when its icon goes from "folder" to "folder-open".
    ImGui::PushID(icon.data(), icon.data() + icon.size());
    const ImGuiID id = window->GetID(key.data(), key.data() + key.size());
    ImGui::PopID();

    // Hover is taken from the previous frame's id, so the hover fill follows the pointer one frame
    // late. Selection wins over hover, and a fill of 0 means that no background is drawn.
    const bool was_hovered = GImGui->HoveredIdPreviousFrame == id;
    const ImU32 ink = orva::slot_color(selected ? ui::kAccent : ui::kText);
    const ImU32 fill = selected ? orva::slot_color(ui::kAccentSoftFill) : was_hovered ? orva::slot_color(ui::kHoverFill) : 0;

    const ImVec2 label_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImVec2 pos = window->DC.CursorPos;
    // The row runs to the right edge of the work area; the lower bound of 1 keeps its width
    // positive when the cursor is already at or past that edge.
    const float w = std::max(1.0f, window->WorkRect.Max.x - pos.x);
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + std::max(kMinH, label_size.y)));
    // Space is claimed before the clipping test, so a row scrolled out of sight still counts in
    // the content height.
    ImGui::ItemSize(bb.GetSize());
    orva::Response r;
    r.min = bb.Min;
    r.max = bb.Max;
    // A clipped row is still noted, then returns with its rectangle but without id or click.
    // Noting has to wait for ItemAdd, which makes this row the last item.
    const bool visible = ImGui::ItemAdd(bb, id);
    note("sidebar/" + std::string(key));
    if (!visible) return r;
    r.id = id;
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.active);

    ImDrawList* dl = window->DrawList;
    if (fill) dl->AddRectFilled(bb.Min, bb.Max, fill, 4.0f);
    const float mid_y = (bb.Min.y + bb.Max.y) * 0.5f;
    const float x = bb.Min.x + kPadX;
    orva::draw_icon(dl, icon, ImVec2(x, std::floor(mid_y - kIcon * 0.5f)), kIcon, ink);
    // The label may use what the count leaves free. In a row 200 wide with a count 20 wide it ends
    // at 200 - 8 - 20 - 9 = 163 and starts at 8 + 14 + 9 = 31, which leaves 132.
    float label_end = bb.Max.x - kPadX;
    if (show_count) {
        // The small font covers both the measuring and the drawing of the count, and ends with
        // this block, so the label is drawn in the font it was measured in.
        orva::FontScope mono("GeistMono", 11);
        const std::string text = std::to_string(count);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        label_end -= size.x + kGap;
        draw_text(dl, ImVec2(bb.Max.x - kPadX - size.x, std::floor(mid_y - size.y * 0.5f)),
                  orva::slot_color(ui::kMutedText), text);
    }
    const float tx = x + kIcon + kGap;
    const ImVec2 tmin(tx, std::floor(mid_y - label_size.y * 0.5f));
    // In a very narrow row the label's end can fall left of its start; the maximum then gives an
    // empty box instead of an inverted one.
    const ImVec2 tmax(std::max(tx, label_end), tmin.y + label_size.y);
    // RenderTextEllipsis has no colour parameter and reads the text colour from the style, hence
    // the push around it.
    ImGui::PushStyleColor(ImGuiCol_Text, ink);
    ImGui::RenderTextEllipsis(dl, tmin, tmax, tmax.x, tmax.x, label.data(), label.data() + label.size(), &label_size);
    ImGui::PopStyleColor();
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

// 4 of space, then the caption 6 in from the left.
void sidebar_subheading(const char* text) {
    ui::gap(4);
    // The zero spacing of the SameLine that follows replaces the sidebar's item spacing of 4;
    // otherwise the caption would start 10 in, not 6.
    ImGui::Dummy(ImVec2(6, 1));
    ImGui::SameLine(0, 0);
    orva::section_caption(text);
}

// The start of a horizontal line of buttons, 6 in from the left.
void line_start(float height) {
    ImGui::Dummy(ImVec2(6, height));
    ImGui::SameLine(0, 0);
}

// ---------------------------------------------------------------------------- sections

void folders_body(App& app) {
    // The name and `open` are kept apart because an open folder can lack a display name: a root
    // shows the prompt text, yet keeps the open icon and the selected look.
    const std::optional<std::string> name = folder_display_name(app.current_folder);
    const bool open = app.current_folder.has_value();
    const std::string label = name.value_or(tr("Ouvrir un dossier…", "Open a folder…"));
    // The count appears only for an open folder that has photos, so an empty folder shows no "0".
    if (sidebar_row("folder", open ? "folder-open" : "folder", label, open, open && !app.folder_photos.empty(),
                    app.folder_photos.size())
            .clicked) {
        // Blocks the UI thread while the dialog is open; workers keep running.
        pick_and_open_folder(app);
    }
}

// Stars up to the minimum rating are filled, none when it is unset. With a minimum of 3, clicking
// star 4 raises it to 4, while clicking star 3 again removes the filter.
void rating_filter_stars(App& app) {
    // Read once before the loop, so the five stars are drawn from the same value; a click shows in
    // the next frame.
    const int m = app.filter.min_rating.value_or(0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    line_start(20);
    for (int d = 1; d <= 5; ++d) {
        if (d > 1) ImGui::SameLine(0, 4);
        // The buttons share the name "star"; the pushed number is what gives them distinct ids.
        ImGui::PushID(d);
        const bool clicked = ImGui::InvisibleButton("star", ImVec2(20, 20));
        note("sidebar/star/" + std::to_string(d));
        hand_when_hovered();
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const bool filled = d <= m;
        ui::paint_star(dl, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 8, filled, orva::slot_color(filled ? ui::kWarning : ui::kMutedText));
        if (clicked) {
            if (m == d)
                app.filter.min_rating.reset();
            else
                app.filter.min_rating = static_cast<std::uint8_t>(d);
        }
        ImGui::PopID();
    }
}

// One label at most is selected: clicking another swatch replaces it, and clicking the selected
// one clears it.
void label_filter_swatches(App& app) {
    const std::optional<std::uint8_t> current = app.filter.label;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    line_start(22);
    for (std::uint8_t i = 1; i <= 5; ++i) {
        if (i > 1) ImGui::SameLine(0, 6);
        ImGui::PushID(i);
        const bool clicked = ImGui::InvisibleButton("swatch", ImVec2(22, 22));
        note("sidebar/label/" + std::to_string(i));
        hand_when_hovered();
        tooltip(label_name(i));
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        dl->AddRectFilled(a, b, ui::label_colour(i), 4.0f);
        // An unset label equals no number, so no swatch is outlined then. The outline lies 3
        // outside the swatch, within the gap of 6 to its neighbour.
        if (current == i)
            dl->AddRect(ImVec2(a.x - 3, a.y - 3), ImVec2(b.x + 3, b.y + 3), orva::slot_color(ui::kText), 6.0f, 0, 1.5f);
        if (clicked) {
            if (current == i)
                app.filter.label.reset();
            else
                app.filter.label = i;
        }
        ImGui::PopID();
    }
    ImGui::SameLine(0, 6);
    // A sixth button that clears the label whichever swatch is selected; without a selection it
    // changes nothing.
    const bool clear = ImGui::InvisibleButton("all_labels", ImVec2(22, 22));
    note("sidebar/label/all");
    hand_when_hovered();
    tooltip(tr("Toutes les étiquettes", "All labels"));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), orva::slot_color(ui::kHoverBorder), 4.0f,
                0, 1.0f);
    // The icon is 22 - 10 = 12 wide with a margin of 5 on each side, which centres it in the
    // button.
    orva::draw_icon(dl, "x", ImVec2(a.x + 5, a.y + 5), b.x - a.x - 10, orva::slot_color(ui::kMutedText));
    if (clear) app.filter.label.reset();
}

void filters_body(App& app) {
    sidebar_subheading(tr("Note", "Rating"));
    rating_filter_stars(app);

    ui::gap(4);
    sidebar_subheading(tr("Étiquette", "Label"));
    label_filter_swatches(app);

    ui::gap(4);
    sidebar_subheading(tr("Rejets", "Rejects"));
    struct RejectRow {
        model::RejectMode mode;
        const char* icon;
        const char* label;
    };
    // Built on every call rather than kept static, so the labels follow a change of language.
    const RejectRow rows[] = {
        {model::RejectMode::ShowAll, "layout-grid", tr("Afficher tous", "Show all")},
        {model::RejectMode::HideRejects, "eye-off", tr("Masquer les rejets", "Hide rejects")},
        {model::RejectMode::RejectsOnly, "x", tr("Rejets seulement", "Rejects only")},
    };
    // These rows behave as a radio group: clicking the active mode assigns it again, so one mode
    // is always set.
    for (const RejectRow& row : rows)
        if (orva::tinted_list_row(row.icon, row.label, app.filter.reject_mode == row.mode).clicked)
            app.filter.reject_mode = row.mode;

    ui::gap(4);
    sidebar_subheading("Tag");
    // Unlike the reject rows this one is a switch, and a second click turns it off.
    if (orva::tinted_list_row("check", tr("Taguées seulement", "Tagged only"), app.filter.tagged_only).clicked)
        app.filter.tagged_only = !app.filter.tagged_only;
}

// Display only: a click on a counter changes nothing.
void collections_body(App& app) {
    // Taken once, so the five rows come from the same set of counts.
    const QuickCounts c = app.folder_counts();
    struct Counter {
        const char* icon;
        const char* label;
        std::size_t count;
    };
    const Counter rows[] = {
        {"star", tr("Retenues (≥ 4 étoiles)", "Keepers (≥ 4 stars)"), c.keepers},
        {"check", tr("Taguées", "Tagged"), c.tagged},
        {"x", tr("Rejets", "Rejects"), c.rejects},
        {"film", tr("Rafales", "Bursts"), c.bursts},
        {"grid-2x2", tr("Sans notation", "Unrated"), c.unrated},
    };
    // The translated label also serves as the key, so these rows' ids and noted names change with
    // the language. A count of 0 is shown here, unlike in the folder row.
    for (const Counter& row : rows) sidebar_row(row.label, row.icon, row.label, false, true, row.count);
}

}  // namespace

void sidebar(App& app, orva::shell::Rect area) {
    ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
    // The spacing holds while the scroll area measures its content, so it measures it right.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    {
        // The inner block destroys the scroll area before the style is popped; its end must still
        // see the spacing pushed above. The height is held to at least 1 for an area that has
        // shrunk to nothing.
        orva::ScrollArea scroll("vs_sidebar", std::max(1.0f, area.h));
        // The section ids are fixed words, separate from the translated titles, so they stay the
        // same in both languages.
        section_frame(app, "dossiers", tr("Dossiers", "Folders"), "sidebar/section/dossiers", [&] { folders_body(app); });
        section_frame(app, "filtres", tr("Filtres", "Filters"), "sidebar/section/filtres", [&] { filters_body(app); });
        section_frame(app, "collections", tr("Collections rapides", "Quick collections"), "sidebar/section/collections",
                      [&] { collections_body(app); });
    }
    ImGui::PopStyleVar();
}

}  // namespace app
