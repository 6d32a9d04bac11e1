/*
 * Lays out one grid cell as a single invisible button, then paints the photo and its marks over it
 * in back-to-front order. The clicks are read right after the button is submitted, and everything
 * painted later goes straight to the draw list, so the button remains ImGui's last item for the
 * context menu. Rating, label, tag and rejection come from the photo's catalogue entry, which may
 * be absent; picture, burst size and caption are looked up separately. The caption is shortened to
 * a width that leaves room for the stars and label dot at the right of the strip.
 */
#include "app/views/thumbnail_cell.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/ui/colors.hpp"
#include "app/ui/label_colors.hpp"
#include "app/ui/stars.hpp"
#include "app/ui/straight_alpha.hpp"
#include "app/views/caption.hpp"
#include "app/views/cell_texture.hpp"
#include "app/views/context_menu.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "theme.hpp"

namespace app {

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // …

ImU32 slot(ui::Slot s) { return orva::slot_color(s); }

// The slot's colour at `alpha`/255 opacity.
ImU32 faded(ui::Slot s, std::uint8_t alpha) { return ui::with_alpha(slot(s), alpha); }

// A line of `width` lying inside the rectangle [min, max].
void stroke_inside(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float width) {
    // A stroke is centred on its path, so the path moves in by half the width and its corner
    // radius shrinks by as much. Width 2 with radius 4 gives a path 1 px inside with radius 3.
    const float h = width * 0.5f;
    dl->PathRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), std::max(0.0f, radius - h));
    dl->PathStroke(colour, ImDrawFlags_Closed, width);
}

// A line of `width` lying outside the rectangle [min, max].
void stroke_outside(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float width) {
    const float h = width * 0.5f;
    dl->PathRect(ImVec2(min.x - h, min.y - h), ImVec2(max.x + h, max.y + h), radius + h);
    dl->PathStroke(colour, ImDrawFlags_Closed, width);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character:
// "né" has three bytes and counts 2.
std::size_t code_points(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

// Removes trailing continuation bytes and then the lead byte before them, so the text is never cut
// inside a character. "né" loses two bytes and leaves "n"; an empty string stays empty.
void drop_last_code_point(std::string& s) {
    while (!s.empty()) {
        const bool continuation = (static_cast<unsigned char>(s.back()) & 0xC0u) == 0x80u;
        s.pop_back();
        if (!continuation) return;
    }
}

// The picture: the texture's crop rectangle, letterboxed into the square, never cropped by it.
void draw_picture(ImDrawList* dl, const orva::shell::Texture& texture, const model::CropRect& crop, ImVec2 q, float size) {
    // Size of the cropped part in texture pixels, the crop edges being fractions of the texture. A
    // 400 × 300 texture cropped to its left half gives 200 × 300; in a 150 px square the scale is
    // min(0.75, 0.5) = 0.5, so it is drawn 100 × 150 with 25 px free on each side.
    const float vw = (crop.right - crop.left) * static_cast<float>(texture.width());
    const float vh = (crop.bottom - crop.top) * static_cast<float>(texture.height());
    // Also refuses a NaN extent or a crop whose edges are swapped, and avoids dividing by zero.
    if (!(vw > 0.0f) || !(vh > 0.0f)) return;
    float scale = std::min(size / vw, size / vh);
    if (std::isnan(scale)) scale = size / vw;
    const ImVec2 drawn(vw * scale, vh * scale);
    const ImVec2 min(q.x + (size - drawn.x) * 0.5f, q.y + (size - drawn.y) * 0.5f);
    dl->AddImage(texture.id(), min, ImVec2(min.x + drawn.x, min.y + drawn.y), ImVec2(crop.left, crop.top),
                 ImVec2(crop.right, crop.bottom));
}

void draw_reject(ImDrawList* dl, ImVec2 q, ImVec2 q_max, float size) {
    dl->AddRectFilled(q, q_max, IM_COL32(0, 0, 0, 128), 6.0f);
    dl->PushClipRect(q, q_max, true);
    const ImU32 hatch = faded(ui::kDanger, 18);
    // The diagonals start one full side to the left of the square, since those are the ones that
    // fill its lower-left half. They overrun the square on both sides, hence the clip rectangle.
    for (float t = -size; t < size; t += 10.0f)
        dl->AddLine(ImVec2(q.x + t, q.y), ImVec2(q.x + t + size, q.y + size), hatch, 3.0f);
    dl->PopClipRect();
    stroke_inside(dl, ImVec2(q.x + 1, q.y + 1), ImVec2(q_max.x - 1, q_max.y - 1), slot(ui::kDanger), 4.0f, 2.0f);
}

// The badge is 46 × 18 px, and a radius of 9, half its height, rounds its ends fully. The icon and
// the number are both centred on y + 15, the badge's middle.
void draw_burst_badge(ImDrawList* dl, ImVec2 cell, std::size_t count) {
    const ImVec2 min(cell.x + 6, cell.y + 6), max(cell.x + 52, cell.y + 24);
    dl->AddRectFilled(min, max, slot(ui::kRaisedBackground), 9.0f);
    stroke_inside(dl, min, max, slot(ui::kBorder), 9.0f, 1.0f);
    orva::draw_icon(dl, "film", ImVec2(cell.x + 17 - 5.5f, cell.y + 15 - 5.5f), 11.0f, slot(ui::kSecondaryText));
    orva::FontScope font("GeistMono-Medium", 10.5f);
    const std::string text = std::to_string(count);
    const float h = ImGui::CalcTextSize(text.c_str()).y;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(cell.x + 27.5f, cell.y + 15 - h * 0.5f),
                slot(ui::kText), text.c_str());
}

void draw_caption(App& app, ImDrawList* dl, const Path& path, std::size_t index, ImVec2 cell, float size,
                  std::uint8_t stars) {
    const std::string text = cell_caption(app, path, index);
    if (text.empty()) return;
    // Must be set before the shortening, because the lambda measures with the current font and the
    // result has to match what is drawn.
    orva::FontScope font("Geist", 11.5f);
    const std::string shown = shorten_caption(text, caption_width_available(size, stars), [](std::string_view s) {
        return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    });
    const float h = ImGui::GetFontSize();
    const float y_c = cell.y + size + kCaptionStrip * 0.5f;
    // Drawn with explicit begin and end pointers, over exactly the bytes that were measured.
    dl->AddText(ImGui::GetFont(), h, ImVec2(cell.x + 4, y_c - h * 0.5f), slot(ui::kText), shown.data(),
                shown.data() + shown.size());
}

// Places the marks from the right edge inwards: the label dot first, then the stars, which move 14
// px left when there is a dot. At size 160 with a dot, five stars have centres from x = 134 down
// to 102.
void draw_caption_marks(ImDrawList* dl, const model::ImageMeta* entry, ImVec2 cell, float size) {
    if (!entry) return;
    const float y_c = cell.y + size + kCaptionStrip * 0.5f;
    float x_r = cell.x + size - 4;
    if (entry->color) {
        dl->AddCircleFilled(ImVec2(x_r - 4, y_c), 4.0f, ui::label_colour(entry->color));
        x_r -= 14;
    }
    const ImU32 star = slot(ui::kWarning);
    // Capped at five, because the caption's reserved width has no room for more.
    for (unsigned i = 0; i < std::min<unsigned>(entry->stars, 5); ++i) {
        x_r -= 8;
        ui::paint_star(dl, x_r, y_c, 4.0f, true, star);
    }
}

}  // namespace

std::size_t burst_count(const App& app, const Path& photo) {
    if (!app.group_bursts) return 1;
    auto it = app.burst_index.find(photo);
    // The index is checked against the list before use; a photo pointing past its end counts as a
    // single one.
    if (it == app.burst_index.end() || it->second >= app.bursts.size()) return 1;
    return std::max<std::size_t>(1, app.bursts[it->second].size());
}

std::string cell_caption(App& app, const Path& photo, std::size_t index) {
    if (base::trim_unicode_space(app.thumbnail_label_pattern) == "{filename}") return caption_file_name(photo);
    return expand_caption(app, photo, index);
}

// The caption starts 4 px in, so with stars it ends at size - 68, while five stars and a dot reach
// left to size - 62. The reserve is the same for one star as for five.
float caption_width_available(float size, std::uint8_t stars) { return size - 12.0f - (stars > 0 ? 60.0f : 20.0f); }

std::string shorten_caption(std::string_view text, float available, const TextWidth& width) {
    std::size_t chars = code_points(text);
    float last = width(text);
    if (last <= available || chars < 4) return std::string(text);
    std::string working(text);
    // Each pass drops one character and measures again with the ellipsis. At 10 px per character,
    // "ABCDEFGH" in 50 px goes through 80, 70 and 60 and stops at "ABCD…" with 50. The loop also
    // ends at three characters, and that result is returned even if it is still too wide.
    while (chars >= 4 && last > available) {
        drop_last_code_point(working);
        --chars;
        last = width(working + kEllipsis);
    }
    return working + kEllipsis;
}

CellClicks thumbnail_cell(App& app, orva::shell::Context& ctx, std::size_t index) {
    // A reference into the displayed list that is used until the context menu call, so nothing in
    // between may replace that list.
    const Path& path = app.displayed[index];
    auto entry_it = app.catalog_entries.find(path);
    // Null for a photo without a catalogue entry: it still gets its picture and caption, but no
    // veil, dots, tag or stars.
    const model::ImageMeta* entry = entry_it != app.catalog_entries.end() ? &entry_it->second : nullptr;
    const std::size_t burst = burst_count(app, path);
    const bool current = app.current_index == index;
    const float size = app.thumbnail_size;

    // Every cell names its button "cell", so the index is what keeps the ids apart. The id
    // therefore follows the position in the list, not the photo.
    ImGui::PushID(static_cast<int>(index));
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("cell", ImVec2(size, size + kCaptionStrip));
    CellClicks clicks;
    clicks.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    clicks.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Ensures that a double-click is always reported as a click too, so callers can rely on the
    // pair.
    clicks.clicked = clicks.clicked || clicks.double_clicked;
    const bool hovered = ImGui::IsItemHovered();
    ctx.note_item("cell/" + std::to_string(index));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q = cell, q_max(cell.x + size, cell.y + size);

    if (burst >= 2) {
        // Two plates peek out at the lower right to suggest a stack. The farther one is drawn
        // first so that the nearer covers it, and the square then covers both.
        for (float d : {8.0f, 4.0f}) {
            const ImVec2 min(q.x + d, q.y + d), max(q_max.x + d, q_max.y + d);
            dl->AddRectFilled(min, max, slot(d == 8.0f ? ui::kPressedFill : ui::kHoverFill), 3.0f);
            stroke_inside(dl, min, max, slot(ui::kBorder), 3.0f, 1.0f);
        }
    }
    dl->AddRectFilled(q, q_max, slot(ui::kFieldFill), 6.0f);

    // Both the pointer and the texture behind it are tested. While there is neither a picture nor
    // a recorded error, the plain field fill stays visible.
    if (const orva::shell::Texture* texture = small_cell_texture(app, ctx, path); texture && *texture) {
        draw_picture(dl, *texture, app.crop_for_path(path), q, size);
    } else if (app.thumbnail_errors.contains(path)) {
        draw_thumbnail_failure(dl, q, q_max, 6.0f);
    }

    // Comes after the picture so the veil dims it, and before the outline and badges so they keep
    // their full colours.
    if (entry && entry->reject) draw_reject(dl, q, q_max, size);

    if (current) {
        stroke_inside(dl, q, q_max, slot(ui::kAccent), 6.0f, 1.5f);
        // A fainter ring from 1.5 to 2.5 px outside the square, separate from the accent line
        // inside it. It extends beyond the cell's own button.
        stroke_outside(dl, ImVec2(q.x - 1.5f, q.y - 1.5f), ImVec2(q_max.x + 1.5f, q_max.y + 1.5f),
                       faded(ui::kAccent, 110), 7.0f, 1.0f);
    } else {
        stroke_inside(dl, q, q_max, slot(hovered ? ui::kHoverBorder : ui::kDivider), 6.0f, 1.0f);
    }

    if (burst >= 2) draw_burst_badge(dl, cell, burst);

    if (entry && entry->color) {
        const ImVec2 centre(q.x + size - 10, q.y + 10);
        // The larger disc beneath leaves a 1 px rim that sets the label colour off from the photo.
        dl->AddCircleFilled(centre, 6.0f, slot(ui::kRaisedBackground));
        dl->AddCircleFilled(centre, 5.0f, ui::label_colour(entry->color));
    }

    if (entry && entry->tagged) {
        // The 16 px badge ends 6 px above the square's bottom edge (size - 22 + 16), matching its
        // left margin.
        const ImVec2 min(q.x + 6, q.y + size - 22);
        dl->AddRectFilled(min, ImVec2(min.x + 16, min.y + 16), slot(ui::kAccent), 4.0f);
        orva::draw_icon(dl, "check", ImVec2(min.x + 3, min.y + 3), 10.0f, slot(ui::kTextOnAccent));
    }

    draw_caption(app, dl, path, index, cell, size, entry ? entry->stars : 0);
    draw_caption_marks(dl, entry, cell, size);

    // The menu opens on the last item submitted, the cell: everything since was drawn only.
    open_context_menu_on_click(app, path);
    ImGui::PopID();
    return clicks;
}

}  // namespace app
