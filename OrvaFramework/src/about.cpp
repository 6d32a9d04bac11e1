/*
 * Draws the body of an About window with Dear ImGui, anew on each call. about_window stacks the
 * sections at the cursor, and the helpers above it draw one piece each. Some submit ordinary ImGui
 * text; others paint straight into the window's draw list, which does not move the cursor, and
 * pair that with a Dummy or a button of the painted size so that the next piece lands below. No
 * state is kept here between frames: the logo texture lives in the caller's slot, and a clicked
 * link travels up as a return value.
 */
#include "about.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "embedded.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "scroll_area.hpp"
#include "theme.hpp"
#include "window_options.hpp"

namespace orva {

namespace {

constexpr float kRowHeight = 24;  // the toolkit's interactive height

// Static storage that is not modified after initialisation, so the span from builtin_shipped_rows
// stays valid while the program runs.
const AboutRow kBuiltinRows[] = {
    {"Dear ImGui", "MIT"},
    {"GLFW", "Zlib"},
    {"Geist, Geist Mono (Vercel)", "OFL-1.1"},
    {"Lucide icons", "ISC"},
    {"libjpeg-turbo", "IJG AND BSD-3-Clause AND Zlib"},
    {"nlohmann-json", "MIT"},
};

ImU32 strong_colour() { return slot_color(19); }
ImU32 weak_colour() { return slot_color(21); }

// The end pointer is passed because a string_view need not end in a NUL.
float text_width(std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }

void text(std::string_view t, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(t.data(), t.data() + t.size());
    ImGui::PopStyleColor();
}

// Comes on top of the item spacing ImGui has already added after the last item: with a spacing of
// 6, gap(10) leaves 16 points.
void gap(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void separator() {
    ImGui::PushStyleColor(ImGuiCol_Separator, slot_color(15));
    ImGui::Separator();
    ImGui::PopStyleColor();
}

// The lines of `t` broken at spaces to fit `width`; a word longer than the width keeps a line
// of its own.
std::vector<std::string_view> wrap(std::string_view t, float width) {
    // The lines are views into `t`, so its characters must outlive them. With room for five
    // characters, "aa bb cc" passes the breaks at 2 and 5, is too wide at 8, and yields "aa bb" up
    // to the break at 5; the rest, "cc", is added after the loop. Empty text yields no line.
    std::vector<std::string_view> lines;
    std::size_t line_start = 0, last_break = std::string_view::npos;
    for (std::size_t i = 0; i <= t.size(); ++i) {
        // The end of the text counts as a break too, so the last word is also measured.
        if (i < t.size() && t[i] != ' ') continue;
        std::string_view candidate = t.substr(line_start, i - line_start);
        if (text_width(candidate) > width && last_break != std::string_view::npos) {
            lines.push_back(t.substr(line_start, last_break - line_start));
            line_start = last_break + 1;
        }
        last_break = i;
    }
    if (line_start < t.size()) lines.push_back(t.substr(line_start));
    return lines;
}

// The floor of 1 keeps widths positive when the window leaves no room.
float region_width() { return std::max(1.0f, ImGui::GetContentRegionAvail().x); }

// Moves the cursor so that an item `w` wide is centred in the region.
void centre(float left, float region, float w) { ImGui::SetCursorPosX(left + std::max(0.0f, (region - w) * 0.5f)); }

void centred_text(std::string_view t, ImU32 colour) {
    const float left = ImGui::GetCursorPosX(), region = region_width();
    centre(left, region, text_width(t));
    text(t, colour);
    ImGui::SetCursorPosX(left);
}

// ImGui's own wrapped text is aligned left, so the lines are broken and placed here one by one.
void centred_paragraph(std::string_view t, ImU32 colour) {
    const float region = region_width(), line = ImGui::GetTextLineHeight();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    float y = top.y;
    for (std::string_view l : wrap(t, region)) {
        const float x = std::round(top.x + std::max(0.0f, (region - text_width(l)) * 0.5f));
        list->AddText(ImVec2(x, y), colour, l.data(), l.data() + l.size());
        y += line;
    }
    // Reserves what was painted: three lines of 13 points take 39.
    ImGui::Dummy(ImVec2(region, y - top.y));
}

// A hyperlink centred in the region; true when clicked.
bool centred_link(std::string_view label, const std::string& address) {
    const float left = ImGui::GetCursorPosX(), region = region_width();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    centre(left, region, size.x);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Both links use the button name "link"; the address on the ID stack keeps them apart, so two
    // links in one window need different addresses. The label must not be empty, as ImGui asserts
    // on an invisible button of zero width.
    ImGui::PushID(address.c_str());
    const bool clicked = ImGui::InvisibleButton("link", size);
    ImGui::PopID();
    if (auto* ctx = shell::Context::current()) ctx->note_item(address);
    // Refers to the last submitted item, so it has to follow the button with no other item
    // between.
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(pos, slot_color(23), label.data(), label.data() + label.size());
    if (hovered) {
        list->AddLine(ImVec2(pos.x, pos.y + size.y - 0.5f), ImVec2(pos.x + size.x, pos.y + size.y - 0.5f),
                      slot_color(23), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The address goes in as an argument, since a percent sign in it would otherwise be read
        // as a format.
        ImGui::SetTooltip("%s", address.c_str());
    }
    ImGui::SetCursorPosX(left);
    return clicked;
}

// One row of the licence list: the component at the start, the licence at the far end. A
// licence that does not fit beside the component goes on the lines below, at the far end.
void licence_row(const AboutRow& row) {
    const float left = ImGui::GetCursorPosX(), width = region_width();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float component_w = text_width(row.component);
    const float licence_w = text_width(row.licence);
    // Centres the text in the row: a 13-point line starts floor(5.5) = 5 points down.
    const float text_y = top.y + std::floor((kRowHeight - line) * 0.5f);
    list->AddText(ImVec2(top.x, text_y), slot_color(19), row.component.c_str());
    float height = kRowHeight;
    if (component_w + spacing + licence_w <= width) {
        list->AddText(ImVec2(top.x + width - licence_w, text_y), weak_colour(), row.licence.c_str());
    } else {
        float y = top.y + kRowHeight;
        for (std::string_view l : wrap(row.licence, width)) {
            list->AddText(ImVec2(top.x + width - text_width(l), y), weak_colour(), l.data(), l.data() + l.size());
            y += line;
        }
        // Closes with the same margin as above the component. Two wrapped 13-point lines end at 24
        // + 26 = 50, so the row is 55 high.
        height = y - top.y + std::floor((kRowHeight - line) * 0.5f);
    }
    ImGui::Dummy(ImVec2(width, height));
    ImGui::SetCursorPosX(left);
}

void section_heading(std::string_view t) { text(t, strong_colour()); }

void licence_list(const AboutInfo& info) {
    section_heading(tr("Livré avec l'application", "Shipped with the application"));
    // Rows bring their own height, so vertical spacing is dropped between them. The horizontal
    // value is kept because licence_row reads it as the least distance between component and
    // licence.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const AboutRow& r : builtin_shipped_rows()) licence_row(r);
    for (const AboutRow& r : info.extra_shipped_rows) licence_row(r);
    ImGui::PopStyleVar();
    if (!info.online_service_rows.empty()) {
        gap(6);
        section_heading(tr("Services et données consultés en ligne", "Services and data used online"));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        for (const AboutRow& r : info.online_service_rows) licence_row(r);
        ImGui::PopStyleVar();
    }
    gap(6);
    ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
    // Zero means wrapping at the right end of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(tr("Le texte intégral de chaque licence accompagne le composant concerné, dans le dossier "
                              "d'installation.",
                              "The full text of each licence travels with the component it covers, in the "
                              "installation folder."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void logo_card(shell::Context& ctx, std::optional<shell::Texture>& slot) {
    const shell::Texture& logo = about_logo(ctx, slot);
    constexpr float kMarginX = 12, kMarginY = 10, kBoxW = 260, kBoxH = 57;
    const float width = region_width();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    float w = 0, h = 0;
    if (logo.width() > 0 && logo.height() > 0) {
        const float scale = std::min(kBoxW / static_cast<float>(logo.width()), kBoxH / static_cast<float>(logo.height()));
        w = static_cast<float>(logo.width()) * scale;
        h = static_cast<float>(logo.height()) * scale;
    }
    const float card_h = kMarginY * 2 + h;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Painted before the logo because a draw list paints in order.
    list->AddRectFilled(top, ImVec2(top.x + width, top.y + card_h), IM_COL32(0xF7, 0xF7, 0xF8, 0xFF), 8.0f);
    if (logo.id() && w > 0) {
        // In a card 400 wide, a logo 260 wide starts at 12 + (400 - 24 - 260) / 2 = 70. The scale
        // ignores the card's width, so in a narrow card the logo starts at the margin and is not
        // shrunk.
        const ImVec2 at(std::round(top.x + kMarginX + std::max(0.0f, (width - 2 * kMarginX - w) * 0.5f)),
                        top.y + kMarginY);
        list->AddImage(logo.id(), at, ImVec2(at.x + w, at.y + h));
    }
    ImGui::Dummy(ImVec2(width, card_h));
}

}  // namespace

std::span<const AboutRow> builtin_shipped_rows() { return kBuiltinRows; }

const shell::Texture& about_logo(shell::Context& ctx, std::optional<shell::Texture>& slot) {
    if (!slot) {
        std::optional<shell::RgbaImage> image;
        if (const EmbeddedFile* f = find_embedded(embedded_images(), "kartovelle-logo"))
            image = decode_image_rgba(reinterpret_cast<const unsigned char*>(f->bytes.data()), f->bytes.size());
        // Covers a missing file as well as a failed decode. Filling the slot even then means the
        // search and decode are not repeated every frame.
        if (!image) image = shell::RgbaImage{1, 1, {0, 0, 0, 0}};
        slot = ctx.load_texture(ABOUT_LOGO_TEXTURE, *image, shell::TextureFilter::Linear);
    }
    return *slot;
}

// Needs a current ImGui window, and the same logo_slot from frame to frame: an empty one each time
// would decode and load the logo again.
std::optional<std::string> about_window(shell::Context& ctx, const AboutInfo& info,
                                        std::optional<shell::Texture>& logo_slot) {
    // Holds a copy of the address, so the result does not depend on `info` living on.
    std::optional<std::string> clicked;

    // 1. Notice and the maker's link.
    centred_text(info.notice, strong_colour());
    centred_text(tr("Tous droits réservés.", "All rights reserved."), weak_colour());
    gap(2);
    if (centred_link(info.maker_link_text, info.maker_link_address)) clicked = info.maker_link_address;

    // 2-5. The experimental-software warning.
    gap(10);
    separator();
    gap(8);
    text(tr("Logiciel expérimental, en cours de développement", "Experimental software, under development"),
         slot_color(29));
    gap(3);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        tr("Il n'est destiné ni à un environnement de production, ni à un usage critique. Son utilisation se fait aux "
           "risques de l'utilisateur : aucune garantie n'est donnée, ni sur son fonctionnement, ni sur l'exactitude de "
           "ce qu'il affiche ou exporte. Vérifiez toute valeur avant d'en tirer une décision technique.",
           "It is intended neither for production nor for safety-critical use. You use it at your own risk: no "
           "warranty is given, either that it works or that what it shows or exports is correct. Check any value "
           "before making an engineering decision from it."));
    ImGui::PopTextWrapPos();

    // 6-9. Licences.
    gap(10);
    separator();
    gap(8);
    // Spelt alike in French and English, so it needs no tr.
    text("Licences", strong_colour());
    gap(4);
    {
        // The braces end the area's life right after the list, before the next separator and the
        // card are drawn.
        ScrollArea area("orva_about_licences", 150);
        licence_list(info);
    }

    // 10-12. The sibling product's card.
    gap(10);
    separator();
    gap(8);
    logo_card(ctx, logo_slot);

    // 13-14. Its notice and link.
    gap(6);
    centred_paragraph(tr("Kartovelle, du même éditeur : le carnet de bord numérique des équipes de rallye et de "
                         "circuit — essais, réglages, pneumatiques, partagés en équipe et en temps réel.",
                         "Kartovelle, from the same publisher: the digital logbook for rally and circuit teams — "
                         "runs, set-up and tyres, shared across the team in real time."),
                      ImGui::GetColorU32(ImGuiCol_Text));
    gap(4);
    if (centred_link(info.sibling_link_text, info.sibling_link_address)) clicked = info.sibling_link_address;
    return clicked;
}

}  // namespace orva
