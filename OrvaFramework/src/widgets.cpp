/*
 * Draws the interface kit's controls straight onto ImGui window draw lists, with the built-in
 * colours read from the current palette by slot at the moment of drawing. A control usually
 * measures its text, reserves layout space with ItemSize, registers its rectangle with ItemAdd,
 * senses the pointer, paints, and hands back a Response. The button variants only fill in a
 * ButtonLook and meet in button_with; rows, chips and the panel's close button share the
 * sense_click path. State that outlives a frame stays in ImGui: the rectangle of the last frame in
 * the window's storage, and the id hovered in the previous frame. Ids come from labels or icon
 * names under the current id stack, and measuring and painting must happen under the same font.
 */
#include "widgets.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "shell/context.hpp"
#include "theme.hpp"

namespace orva {

namespace {

// Reports the key to the current shell context. Without a context nothing is recorded and the
// widget goes on as usual.
void note(std::string_view key) {
    if (shell::Context* c = shell::Context::current()) c->note_item(std::string(key));
}

// Measures with the font in effect at the call. The last argument keeps "##" and what follows it
// in the measurement, because draw_text paints the whole view too.
ImVec2 text_size(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
}

// Draws text with the current font, never interpreting it.
void draw_text(ImDrawList* list, ImVec2 pos, ImU32 colour, std::string_view text) {
    // An icon-only button arrives here with a default view whose data pointer is null. AddText
    // takes a null end to mean "up to the terminating zero", so it must not be reached with such a
    // view.
    if (text.empty()) return;
    list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour, text.data(), text.data() + text.size());
}

// Double and secondary clicks are derived from hover and the mouse state of this frame, not from
// the pressed flag. Passing hovered as false, as is done for clipped items, therefore switches
// both off. A secondary click counts on the release of the right button.
Response make_response(ImGuiID id, const ImRect& bb, bool pressed, bool hovered, bool held) {
    Response r;
    r.id = id;
    r.clicked = pressed;
    r.hovered = hovered;
    r.active = held;
    r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.secondary_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    r.min = bb.Min;
    r.max = bb.Max;
    return r;
}

// Where a clickable item stood in the frame before, kept in its window's storage under keys
// derived from its id. A press of the primary button is taken only by an item that stood under
// the pointer in the frame the user saw: a button that appears or moves there in the frame of
// the press (a job that ends and lets the start button move up) lets the press go by, and the
// release then finds no item that was pressed.
bool stood_under_pointer(ImGuiID id, const ImRect& bb) {
    // Four keys hold the corners and the fifth the frame number. Hashing the id with a different
    // seed for each gives five separate slots for one item.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID keys[5];
    for (int k = 0; k < 5; ++k) keys[k] = ImHashData(&id, sizeof id, static_cast<ImU32>(0x5eed0000 + k));
    const int frame = ImGui::GetFrameCount();
    // The default of -10 can never equal frame - 1, so an item without a record fails. An item
    // recorded in frame 41 passes in frame 42; if it is left out of frame 42 and returns in 43,
    // the record still says 41 and it fails.
    const bool last_frame = storage->GetInt(keys[4], -10) == frame - 1;
    // The old rectangle has to be read before the writes below replace it with this frame's.
    const ImRect before(storage->GetFloat(keys[0]), storage->GetFloat(keys[1]), storage->GetFloat(keys[2]),
                        storage->GetFloat(keys[3]));
    storage->SetFloat(keys[0], bb.Min.x);
    storage->SetFloat(keys[1], bb.Min.y);
    storage->SetFloat(keys[2], bb.Max.x);
    storage->SetFloat(keys[3], bb.Max.y);
    storage->SetInt(keys[4], frame);
    return last_frame && before.Contains(ImGui::GetIO().MousePos);
}

// The toolkit's button behaviour (a click is a press and a release over the same item), for
// items that stood where they are when the press came.
bool sense_click(const ImRect& bb, ImGuiID id, bool* hovered, bool* held) {
    // Runs on every call, not just on a press: the record written now is what a press in the next
    // frame is checked against.
    const bool stood = stood_under_pointer(id, bb);
    // Only the frame of the press is filtered. An item that is already active passes on to
    // ButtonBehavior, so that its hold and release are still handled. A refused item may show
    // hover but does not become active, so the coming release is no click.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !stood && GImGui->ActiveId != id) {
        *hovered = ImGui::ItemHoverable(bb, id);
        *held = false;
        return false;
    }
    return ImGui::ButtonBehavior(bb, id, hovered, held);
}

// Adds a clickable item and senses it; a clipped item senses nothing.
struct Sensed {
    // The defaults describe a clipped item: nothing pressed, hovered or held.
    bool visible = false, pressed = false, hovered = false, held = false;
};
// The key is noted whether or not the item is visible. A clipped item also skips
// stood_under_pointer, so its record goes stale and the first frame back in view does not take a
// press.
Sensed add_clickable(const ImRect& bb, ImGuiID id, std::string_view key) {
    Sensed s;
    s.visible = ImGui::ItemAdd(bb, id);
    note(key);
    if (s.visible) s.pressed = sense_click(bb, id, &s.hovered, &s.held);
    return s;
}

// Response of an item that senses hover only (the last item added).
Response hover_response(const ImRect& bb) {
    // IsItemHovered asks about the last item added, so this must be called before another item is
    // submitted. The click fields and the id keep their defaults.
    Response r;
    r.hovered = ImGui::IsItemHovered();
    r.min = bb.Min;
    r.max = bb.Max;
    return r;
}

// A window whose width follows its content (first frames of an auto-fitting window, or one
// that always resizes): rows then take their natural width instead of the available one.
bool sizing_pass(const ImGuiWindow* window) {
    return window->AutoFitFramesX > 0 || (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
}

// Zero, never negative, when the cursor is already past the right edge, so that rectangles built
// from the width are not inverted.
float available_width(const ImGuiWindow* window) {
    return std::max(0.0f, window->WorkRect.Max.x - window->DC.CursorPos.x);
}

// Answers before the item is laid out, at the price of being one frame late. Id 0 is excluded
// because ImGui uses 0 for "nothing hovered", which would otherwise match.
bool previously_hovered(ImGuiID id) { return id != 0 && GImGui->HoveredIdPreviousFrame == id; }

// None leaves out the background, the outline and the navigation highlight. Theme picks the
// style's button colour by state, and Fixed uses one given colour whatever the state.
enum class Fill { None, Theme, Fixed };

// What button_with needs to size and paint a button. The same value must go to button_size and
// button_with when a caller measures first, as empty_state does. The icon fields count only when
// an icon is passed.
struct ButtonLook {
    Fill fill = Fill::None;
    ImU32 fixed_fill = 0;
    bool outline = false;        // the theme's frame border
    float rounding = -1.0f;      // < 0: the theme's frame rounding
    ImVec2 min_size{0, 0};
    ImU32 text_colour = 0;
    float icon_size = 0;
    ImU32 icon_tint = 0;
    bool hand_cursor = false;
};

// Content plus frame padding, raised to the look's minimum. With a 60 by 13 text, a 14 icon, inner
// spacing 4 and padding 8 by 3, the width is 60 + 14 + 4 + 16 = 94 and the height 14 + 6 = 20,
// which a minimum of 26 lifts to 26.
ImVec2 button_size(const ButtonLook& look, IconName icon, std::string_view text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui measures empty text as one line high. Using zero instead lets the icon alone decide
    // the height of an icon-only button.
    ImVec2 t = text.empty() ? ImVec2(0, 0) : text_size(text);
    float w = t.x, h = t.y;
    if (icon) {
        w += look.icon_size + (text.empty() ? 0.0f : style.ItemInnerSpacing.x);
        h = std::max(h, look.icon_size);
    }
    ImVec2 size(w + style.FramePadding.x * 2, h + style.FramePadding.y * 2);
    return ImVec2(std::max(size.x, look.min_size.x), std::max(size.y, look.min_size.y));
}

// The one button of the kit: icon and text centred in a frame painted by `look`. The font of
// the text must be pushed by the caller.
Response button_with(ImGuiID id, const ButtonLook& look, IconName icon, std::string_view text, std::string_view key) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A window that skips items gets no layout space reserved, no id registered and no key noted;
    // the caller receives a default response.
    if (window->SkipItems) return {};
    const ImGuiStyle& style = ImGui::GetStyle();

    const ImVec2 size = button_size(look, icon, text);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // This moves the cursor on, which is why the position was read first. The second argument is
    // the text's offset from the top, so that text placed on the same line shares its baseline.
    ImGui::ItemSize(size, style.FramePadding.y);
    const auto [visible, pressed, hovered, held] = add_clickable(bb, id, key);
    // The rectangle is still filled in for a clipped button, so a caller can rely on its position.
    if (!visible) return make_response(id, bb, false, false, false);

    // Zero is a valid rounding and gives square corners; only a negative value asks for the
    // theme's.
    const float rounding = look.rounding >= 0 ? look.rounding : style.FrameRounding;
    ImDrawList* dl = window->DrawList;
    // In the Theme case the pressed colour needs both held and hovered. Dragging the pointer off a
    // held button returns it to the plain colour, just as a release there gives no click.
    if (look.fill != Fill::None) {
        ImGui::RenderNavHighlight(bb, id);
        // Fixed colours go through the style's alpha too, so that a button inside a disabled
        // block looks disabled like the theme's own.
        const ImU32 fill = look.fill == Fill::Fixed
                               ? ImGui::GetColorU32(look.fixed_fill)
                               : ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                                    : hovered       ? ImGuiCol_ButtonHovered
                                                                    : ImGuiCol_Button);
        dl->AddRectFilled(bb.Min, bb.Max, fill, rounding);
        if (look.outline && style.FrameBorderSize > 0.0f)
            dl->AddRect(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_Border), rounding, 0, style.FrameBorderSize);
    }

    // Content, centred.
    const ImVec2 t = text.empty() ? ImVec2(0, 0) : text_size(text);
    // This sum has to match the one in button_size, otherwise the content sits off centre.
    float content_w = t.x;
    if (icon) content_w += look.icon_size + (text.empty() ? 0.0f : style.ItemInnerSpacing.x);
    // Any width beyond the content is split evenly: a 94 wide button with 78 of content starts 8
    // in. Rounding down puts the icon and text on a whole coordinate.
    float x = std::floor(bb.Min.x + (size.x - content_w) * 0.5f);
    const float mid_y = (bb.Min.y + bb.Max.y) * 0.5f;
    if (icon) {
        draw_icon(dl, *icon, ImVec2(x, std::floor(mid_y - look.icon_size * 0.5f)), look.icon_size,
                  ImGui::GetColorU32(look.icon_tint));
        x += look.icon_size + (text.empty() ? 0.0f : style.ItemInnerSpacing.x);
    }
    draw_text(dl, ImVec2(x, std::floor(mid_y - t.y * 0.5f)), ImGui::GetColorU32(look.text_colour), text);

    // ImGui resets the cursor shape at each new frame, so it is requested again for as long as the
    // hover lasts.
    if (hovered && look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return make_response(id, bb, pressed, hovered, held);
}

// Equal labels under the same id stack give the same id, so repeated labels need a PushID around
// them. A label whose text changes also changes its id, and a press begun under the old text is
// then not completed under the new one.
ImGuiID text_id(std::string_view text) {
    return ImGui::GetCurrentWindow()->GetID(text.data(), text.data() + text.size());
}

// Advances the layout by `amount` vertically, with no item spacing of its own.
void vspace(float amount) {
    // Zero and negative amounts are ignored, so this never moves the cursor up.
    if (amount <= 0) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += amount;
    // Raising the maximum makes the space count towards the window's content size even if no item
    // follows it.
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

// Calls `f` with each glyph of a caption's text: a code point together with the marks that
// follow it, so that letter spacing goes between letters, never between a letter and its
// accent. An ill-formed sequence starts a glyph as a letter does.
template <class F>
void for_each_glyph(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU indexes with 32-bit signed integers, so text beyond INT32_MAX bytes is cut off here.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        const std::int32_t at = i;
        // Moves i past at least one byte, which guarantees that the loop ends, and sets c to a
        // negative value for an ill-formed sequence.
        U8_NEXT(s, i, length, c);
        // A glyph is handed over when the next one begins. For "e", a two-byte combining acute and
        // "x", the accent at byte 1 is a mark and is passed over, then "x" at byte 3 releases
        // bytes 0 to 3. The test at > start keeps a mark at the very beginning from producing an
        // empty glyph, and c < 0 is checked first so that no category is looked up for an invalid
        // value.
        if (at > start && (c < 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)) {
            f(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = at;
        }
    }
    // The last glyph has no successor to release it, so it is handed over here. Empty text calls f
    // not at all.
    if (length > start) f(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length - start)));
}

}  // namespace

// Returns the input unchanged when it is too long for ICU's 32-bit length or when the mapping
// fails, so a caller always has text to show.
std::string upper_case(std::string_view utf8) {
    // Full mapping of the root locale: "ß" becomes "SS", "ΐ" a capital with two marks. ICU
    // copies bytes that are not UTF-8 as they are.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(utf8);
    std::string out;
    // A first estimate only, since the mapping can change the length: "ΐ" grows from two bytes to
    // six.
    out.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())), sink,
                              nullptr, status);
    // Whatever the sink has received by then is dropped, so a failed mapping never yields half a
    // text.
    if (U_FAILURE(status)) return std::string(utf8);
    return out;
}

// Takes 110 off the height and puts half of the rest above, but never less than 12. A height of
// 400 gives 290 / 2 = 145; a height of 100 would give a negative rest, is raised to 24 and gives
// 12. The result is rounded to steps of 1/32, so 45.515 becomes 45.5.
float empty_state_top_space(float available_height) {
    const float space = std::max(available_height - 110.0f, 24.0f) / 2.0f;
    return std::round(space * 32.0f) / 32.0f;
}

// ------------------------------------------------------------------------------- buttons

Response button(IconName icon, std::string_view text) {
    // With no fill and no hand cursor, hovering changes nothing in how this button looks; the
    // caller learns of it from the response.
    ButtonLook look;
    look.text_colour = slot_color(20);
    look.icon_size = 13;
    look.icon_tint = slot_color(20);
    return button_with(text_id(text), look, icon, text, text);
}

// Uses whatever font the caller has in effect. The minimum height of 26 equals that of the filled
// buttons, so the two kinds line up in a row as long as their content fits in it.
Response secondary_button(IconName icon, std::string_view text) {
    ButtonLook look;
    look.fill = Fill::Theme;
    look.outline = true;
    look.min_size = ImVec2(0, 26);
    look.text_colour = slot_color(19);
    look.icon_size = 14;
    look.icon_tint = slot_color(19);
    return button_with(text_id(text), look, icon, text, text);
}

namespace {

// Shared by the buttons with a fixed fill. The id comes in from outside because primary_button
// needs it to choose the fill before anything is laid out. The font scope must open before
// button_with measures the text and stay open until it has painted.
Response filled_with(ImGuiID id, IconName icon, std::string_view text, ImU32 fill, ImU32 text_colour, bool hand) {
    FontScope f("Geist-Medium", text_style_size(TextStyle::Button, base_text_size()));
    ButtonLook look;
    look.fill = Fill::Fixed;
    look.fixed_fill = fill;
    look.rounding = 4;
    look.min_size = ImVec2(0, 26);
    look.text_colour = text_colour;
    look.icon_size = 14;
    look.icon_tint = text_colour;
    look.hand_cursor = hand;
    return button_with(id, look, icon, text, text);
}

}  // namespace

// The given fill stays the same while hovered or held; a caller that wants feedback has to pass
// another colour itself.
Response filled_button(IconName icon, std::string_view text, ImU32 fill, ImU32 text_colour) {
    return filled_with(text_id(text), icon, text, fill, text_colour, false);
}

Response primary_button(IconName icon, std::string_view text) {
    // The hovered fill follows the hover recorded for this id in the previous frame.
    const ImGuiID id = text_id(text);
    // button_with learns of the hover only after it has been given its fill, so the previous
    // frame's answer is used and the colour follows the pointer one frame late.
    const ImU32 fill = slot_color(previously_hovered(id) ? 24 : 23);
    return filled_with(id, icon, text, fill, slot_color(28), true);
}

// The icon name serves as id and as noted key, so two equal icons in one id scope need a PushID.
// With padding 4 by 3 the 13 icon gives 21 by 19, which the minimum turns into 21 by 20.
Response icon_button(std::string_view icon, ImU32 tint) {
    ButtonLook look;
    look.min_size = ImVec2(20, 20);
    look.icon_size = 13;
    look.icon_tint = tint;
    return button_with(text_id(icon), look, icon, {}, icon);
}

Response toolbar_icon_button(std::string_view icon, bool enabled) {
    ButtonLook look;
    look.fill = Fill::Theme;
    look.outline = false;
    look.rounding = 4;
    look.min_size = ImVec2(24, 24);
    look.icon_size = 16;
    look.icon_tint = slot_color(enabled ? 19 : 22);
    // The disabled block also lowers the style's alpha, which fades the fill and the tint because
    // button_with passes both through GetColorU32. Begin and end must stay under the same
    // condition to keep ImGui's stack balanced.
    if (!enabled) ImGui::BeginDisabled(true);
    Response r = button_with(text_id(icon), look, icon, {}, icon);
    if (!enabled) {
        ImGui::EndDisabled();
        // make_response works out double and secondary clicks from the mouse state by itself, so
        // they are cleared here along with the plain click. The rectangle and the hover flag are
        // left as reported.
        r.clicked = r.double_clicked = r.secondary_clicked = false;
    }
    return r;
}

// ---------------------------------------------------------------------------- chips, badge

Response chip(std::string_view text, ChipKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    // Stays in effect to the end of the function, so that measuring and painting use the same
    // font.
    FontScope f("Geist-Medium", 12);
    const ImGuiID id = text_id(text);
    const ImVec2 t = text_size(text);
    // Leaves 12 on either side and 6 above and below: a 40 by 12 text makes a 64 by 24 chip.
    const ImVec2 size(t.x + 24, t.y + 12);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    const bool visible = ImGui::ItemAdd(bb, id);
    note(text);

    // Interaction is sensed even when the chip is scrolled out of view.
    bool hovered = false, held = false, pressed = false;
    // A disabled chip senses hover but never becomes pressed or held. It also leaves no position
    // record, so in the first frame after it is enabled a press on it is let by.
    if (kind == ChipKind::Disabled)
        hovered = ImGui::ItemHoverable(bb, id);
    else
        pressed = sense_click(bb, id, &hovered, &held);

    if (visible) {
        ImDrawList* dl = window->DrawList;
        // Zero stands for "do not draw": a Ghost chip that is not hovered gets neither fill nor
        // outline, and a Disabled one is text alone.
        ImU32 fill = 0, outline = 0, text_colour = 0;
        switch (kind) {
            case ChipKind::Soft:
                fill = slot_color(26);
                outline = slot_color(23);
                text_colour = slot_color(23);
                break;
            case ChipKind::Ghost:
                fill = hovered ? slot_color(13) : 0;
                text_colour = slot_color(hovered ? 19 : 20);
                break;
            case ChipKind::Solid:
                fill = slot_color(hovered ? 24 : 23);
                outline = fill;
                text_colour = slot_color(28);
                break;
            case ChipKind::Disabled: text_colour = slot_color(22); break;
        }
        if (fill) dl->AddRectFilled(bb.Min, bb.Max, fill, 4.0f);
        if (outline)
            dl->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f), outline, 4.0f,
                        0, 1.0f);
        const ImVec2 c = bb.GetCenter();
        draw_text(dl, ImVec2(c.x - t.x * 0.5f, c.y - t.y * 0.5f), text_colour, text);
    }
    if (hovered && kind != ChipKind::Disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return make_response(id, bb, pressed, hovered, held);
}

// The look is chosen from the value before the click, so the chip changes its appearance in the
// next frame while the caller already sees the new value in this one. The id depends on the text
// alone and survives the flip.
Response toggle_chip(bool& on, std::string_view text) {
    Response r = chip(text, on ? ChipKind::Soft : ChipKind::Ghost);
    if (r.clicked) on = !on;
    return r;
}

Response badge(Tone tone, IconName icon, std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    // A tone outside 0..4 falls back to entry 0, which keeps the index within range for both the
    // text and the fill table.
    const auto t_index = static_cast<std::size_t>(tone) < 5 ? static_cast<std::size_t>(tone) : 0;
    const ImU32 colour = slot_color(TONE_TEXT[t_index]);
    FontScope f(text_style_family(TextStyle::Body), 11.5f);
    const ImVec2 t = text_size(text);
    const float icon_w = icon ? 10.0f + 5.0f : 0.0f;
    const float inner_h = std::max(t.y, icon ? 10.0f : 0.0f);
    // The icon takes 10 plus a gap of 5. A 40 by 12 text gives 7 + 40 + 7 = 54 by 14 without an
    // icon and 69 by 14 with one.
    const ImVec2 size(7 + icon_w + t.x + 7, 1 + inner_h + 1);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    // Id 0 makes the badge an item that can be hovered, for a tooltip say, but not pressed or
    // activated.
    if (!ImGui::ItemAdd(bb, 0)) return hover_response(bb);

    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(bb.Min, bb.Max, slot_color(TONE_FILL[t_index]), 9.0f);
    const float mid_y = (bb.Min.y + bb.Max.y) * 0.5f;
    float x = bb.Min.x + 7;
    if (icon) {
        draw_icon(dl, *icon, ImVec2(x, std::floor(mid_y - 5.0f)), 10.0f, colour);
        x += 15.0f;
    }
    draw_text(dl, ImVec2(x, std::floor(mid_y - t.y * 0.5f)), colour, text);
    return hover_response(bb);
}

// ----------------------------------------------------------------------------------- rows

Response list_row(std::string_view icon, std::string_view label, std::optional<std::string_view> value,
                  std::optional<ImU32> tint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    // The id comes from the label alone; neither icon nor value takes part. A changing value thus
    // leaves hover and press intact, but two rows with the same label need a PushID.
    const ImGuiID id = text_id(label);
    constexpr float kPadX = 6, kPadY = 3, kIcon = 14, kGap = 10, kValueGap = 24;

    const ImVec2 label_size = text_size(label);
    ImVec2 value_size(0, 0);
    // The monospaced font is confined to this block, so that the label is still drawn in the
    // caller's font. The drawing step below must open the same font for the measured width to
    // hold.
    if (value) {
        FontScope mono("GeistMono-Medium", 11);
        value_size = text_size(*value);
    }
    // An 80 wide label gives 6 + 14 + 10 + 80 + 6 = 116. A 30 wide value adds 10 + 24 + 30, making
    // 180.
    float natural_w = kPadX + kIcon + kGap + label_size.x + kPadX;
    if (value) natural_w += kGap + kValueGap + value_size.x;
    const float inner_h = std::max({kIcon, label_size.y, value_size.y});
    const ImVec2 pos = window->DC.CursorPos;
    // Measured at its natural width, drawn and sensed across the available width.
    ImGui::ItemSize(ImVec2(natural_w, inner_h + 2 * kPadY));
    // Giving the layout only natural_w keeps a stretched row from feeding its own width back into
    // the window's content size. Where less room is available, the row keeps its natural width and
    // runs past the edge.
    const float w = std::max(natural_w, available_width(window));
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + inner_h + 2 * kPadY));
    const bool was_hovered = previously_hovered(id);
    const auto [visible, pressed, hovered, held] = add_clickable(bb, id, label);
    if (!visible) return make_response(id, bb, false, false, false);

    ImDrawList* dl = window->DrawList;
    // The highlight follows the hover of the previous frame, while the response reports the hover
    // of this one.
    if (was_hovered) dl->AddRectFilled(bb.Min, bb.Max, slot_color(13), 4.0f);
    const float mid_y = (bb.Min.y + bb.Max.y) * 0.5f;
    float x = bb.Min.x + kPadX;
    // A given tint replaces the colour of both the icon and the label; the value keeps its own
    // slot.
    draw_icon(dl, icon, ImVec2(x, std::floor(mid_y - kIcon * 0.5f)), kIcon, tint.value_or(slot_color(21)));
    x += kIcon + kGap;
    draw_text(dl, ImVec2(x, std::floor(mid_y - label_size.y * 0.5f)), tint.value_or(slot_color(19)), label);
    if (value) {
        FontScope mono("GeistMono-Medium", 11);
        // The value is aligned to the right edge. Since the row is never narrower than its natural
        // width, at least 34 (kGap + kValueGap) remains between label and value.
        const float vx = bb.Max.x - kPadX - value_size.x;
        draw_text(dl, ImVec2(vx, std::floor(mid_y - value_size.y * 0.5f)), slot_color(21), *value);
    }
    return make_response(id, bb, pressed, hovered, held);
}

Response tinted_list_row(std::string_view icon, std::string_view label, bool selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    constexpr float kPadX = 8, kIcon = 14, kGap = 9, kMinH = 26;
    // Mixing the icon name into the id lets rows with the same label but different icons live in
    // one list. The scope is closed as soon as the id is known, so the later returns cannot leave
    // it open.
    ImGui::PushID(icon.data(), icon.data() + icon.size());
    const ImGuiID id = text_id(label);
    ImGui::PopID();

    const bool was_hovered = previously_hovered(id);
    const ImU32 text_colour = slot_color(selected ? 23 : 19);
    // Selection wins over hover: a selected row does not change its fill under the pointer. Zero
    // means that no fill is drawn.
    const ImU32 fill = selected ? slot_color(26) : was_hovered ? slot_color(13) : 0;

    const ImVec2 label_size = text_size(label);
    const float natural_w = kPadX + kIcon + kGap + label_size.x + kPadX;
    const float h = std::max(kMinH, label_size.y);
    const bool sizing = sizing_pass(window);
    // While the window fits itself to its content, the row claims at least its natural width so
    // that the window can grow to it. Otherwise it takes exactly the available width, and a label
    // that is too long is shortened when drawn.
    const float w = sizing ? std::max(natural_w, available_width(window)) : available_width(window);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    ImGui::ItemSize(ImVec2(sizing ? natural_w : w, h));
    const auto [visible, pressed, hovered, held] = add_clickable(bb, id, label);
    if (!visible) return make_response(id, bb, false, false, false);

    ImDrawList* dl = window->DrawList;
    if (fill) dl->AddRectFilled(bb.Min, bb.Max, fill, 4.0f);
    const float mid_y = (bb.Min.y + bb.Max.y) * 0.5f;
    const float x = bb.Min.x + kPadX;
    draw_icon(dl, icon, ImVec2(x, std::floor(mid_y - kIcon * 0.5f)), kIcon, text_colour);
    const float tx = x + kIcon + kGap;
    const float right = bb.Max.x - kPadX;
    const ImVec2 tmin(tx, std::floor(mid_y - label_size.y * 0.5f));
    const ImVec2 tmax(right, tmin.y + label_size.y);
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
    // Draws in the style's text colour, hence the push around it. The label ends in an ellipsis
    // when it would pass the right padding; handing over the known size saves measuring it again.
    ImGui::RenderTextEllipsis(dl, tmin, tmax, right, right, label.data(), label.data() + label.size(), &label_size);
    ImGui::PopStyleColor();

    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return make_response(id, bb, pressed, hovered, held);
}

// The text is shown literally, so "%" and "##" have no special meaning. The response carries only
// hover and rectangle.
Response plain_label(std::string_view text) {
    FontScope f(TextStyle::Body);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    Response r;
    r.hovered = ImGui::IsItemHovered();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    return r;
}

// -------------------------------------------------------------------------- headings etc.

void section_heading(std::optional<ImageRef> image, std::string_view title, std::string_view subtitle) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    constexpr float kImage = 19;
    ImVec2 title_size, subtitle_size;
    {
        // Each size is taken under the font that will later draw that text, so the family and size
        // here and in the drawing blocks must be changed together.
        FontScope f("Geist-SemiBold", 13);
        title_size = text_size(title);
    }
    {
        FontScope f(text_style_family(TextStyle::Body), 11);
        subtitle_size = text_size(subtitle);
    }
    const float gap = style.ItemSpacing.x;
    // An image without a texture counts as no image, and no room is kept for it.
    const bool has_image = image && image->texture;
    // With an image, a gap of 8, a 70 wide title and a 50 wide subtitle this is 19 + 8 + 70 + 8 +
    // 50 = 155.
    const float w = (has_image ? kImage + gap : 0.0f) + title_size.x + gap + subtitle_size.x;
    const float h = std::max({has_image ? kImage : 0.0f, title_size.y, subtitle_size.y});
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;

    ImDrawList* dl = window->DrawList;
    const float mid_y = pos.y + h * 0.5f;
    float x = pos.x;
    if (has_image) {
        const ImVec2 a(x, std::floor(mid_y - kImage * 0.5f));
        dl->AddImageRounded(image->texture, a, ImVec2(a.x + kImage, a.y + kImage), ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4.0f);
        x += kImage + gap;
    }
    {
        FontScope f("Geist-SemiBold", 13);
        draw_text(dl, ImVec2(x, std::floor(mid_y - title_size.y * 0.5f)), slot_color(19), title);
    }
    x += title_size.x + gap;
    {
        FontScope f(text_style_family(TextStyle::Body), 11);
        draw_text(dl, ImVec2(x, std::floor(mid_y - subtitle_size.y * 0.5f)), slot_color(21), subtitle);
    }
}

void section_caption(std::string_view text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    constexpr float kSpacing = 0.8f, kSpace = 2;
    FontScope f("Geist-SemiBold", 10);
    // Upper-casing comes before measuring because it can change the number of glyphs, as when one
    // letter becomes two.
    const std::string upper = upper_case(text);

    // Glyph by glyph, with the extra letter spacing between them.
    float w = 0;
    int glyphs = 0;
    for_each_glyph(upper, [&](std::string_view glyph) {
        w += text_size(glyph).x;
        ++glyphs;
    });
    // Spacing counts between glyphs only: widths 6, 7 and 6 give 19 + 2 * 0.8 = 20.6. Without the
    // test, empty text would get a negative width.
    if (glyphs > 1) w += kSpacing * static_cast<float>(glyphs - 1);
    // The font size is used rather than a measured height, so a caption keeps its height even with
    // no text.
    const float text_h = ImGui::GetFontSize();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + kSpace + text_h + kSpace));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;

    ImDrawList* dl = window->DrawList;
    const ImU32 colour = slot_color(21);
    float x = pos.x;
    for_each_glyph(upper, [&](std::string_view glyph) {
        draw_text(dl, ImVec2(x, pos.y + kSpace), colour, glyph);
        // Advances by the same amounts as the measuring pass, so the drawn text fills the reserved
        // width. The spacing added after the last glyph moves nothing visible.
        x += text_size(glyph).x + kSpacing;
    });
}

// True in the frame in which the close button is clicked; hiding the panel is left to the caller.
// The row, the close button and the divider strip are laid out separately, and only the button
// takes clicks.
bool panel_header(std::string_view icon, ImU32 tint, std::string_view title) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    constexpr float kIcon = 15, kGap = 9, kCloseIcon = 14, kClose = 20;

    ImVec2 title_size;
    {
        FontScope f("Geist-SemiBold", 14);
        title_size = text_size(title);
    }
    // The icon plus padding, but at least 20: padding of 4 by 3 gives a width of 22 and a height
    // of 20.
    const float close_w = std::max(kClose, kCloseIcon + style.FramePadding.x * 2);
    const float close_h = std::max(kClose, kCloseIcon + style.FramePadding.y * 2);
    const float row_h = std::max({kIcon, title_size.y, close_h});
    const float natural_w = kIcon + kGap + title_size.x + kGap + close_w;
    const ImVec2 pos = window->DC.CursorPos;
    const float w = std::max(natural_w, available_width(window));
    // Only the natural width is reported, although the close button sits at the far end of the
    // available width. An auto-fitting window is thus not held open by its own header.
    ImGui::ItemSize(ImVec2(natural_w, row_h));

    ImDrawList* dl = window->DrawList;
    const float mid_y = pos.y + row_h * 0.5f;
    draw_icon(dl, icon, ImVec2(pos.x, std::floor(mid_y - kIcon * 0.5f)), kIcon, tint);
    {
        FontScope f("Geist-SemiBold", 14);
        draw_text(dl, ImVec2(pos.x + kIcon + kGap, std::floor(mid_y - title_size.y * 0.5f)), slot_color(19), title);
    }

    // The close button at the right end of the row.
    const ImVec2 cmin(pos.x + w - close_w, std::floor(mid_y - close_h * 0.5f));
    const ImRect close_bb(cmin, ImVec2(cmin.x + close_w, cmin.y + close_h));
    // The id does not depend on the title, so two headers in the same window need different id
    // scopes.
    const ImGuiID close_id = window->GetID("##panel_header_close");
    bool clicked = false;
    // The button lies within the row reserved above, so it is added without an ItemSize of its
    // own.
    if (ImGui::ItemAdd(close_bb, close_id)) {
        note(std::string(title) + "##close");
        bool hovered = false, held = false;
        clicked = sense_click(close_bb, close_id, &hovered, &held);
        const ImVec2 c = close_bb.GetCenter();
        draw_icon(dl, "x", ImVec2(std::floor(c.x - kCloseIcon * 0.5f), std::floor(c.y - kCloseIcon * 0.5f)), kCloseIcon,
                  slot_color(21));
        if (hovered) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(tr("Fermer", "Close"));
            ImGui::EndTooltip();
        }
    }

    // 8 of space, the divider, 6 of space: one strip across the width.
    window->DC.CursorPos.x = pos.x;
    const ImVec2 spos = window->DC.CursorPos;
    const ImRect strip(spos, ImVec2(spos.x + w, spos.y + 8 + 1 + 6));
    // Width 0 makes the strip take up height only; the divider spans the row without influencing
    // the window's content width.
    ImGui::ItemSize(ImVec2(0, strip.GetHeight()));
    if (ImGui::ItemAdd(strip, 0)) {
        const float y = spos.y + 8 + 0.5f;
        dl->AddLine(ImVec2(spos.x, y), ImVec2(spos.x + w, y), slot_color(15), 1.0f);
    }
    return clicked;
}

void toolbar_separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + 4 + 1 + 4, pos.y + 18));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    window->DrawList->AddRectFilled(ImVec2(pos.x + 4, pos.y), ImVec2(pos.x + 5, pos.y + 18), slot_color(16), 0.0f);
}

// Takes 13 of height. As with the header's divider, the width is reported as 0 so that the line
// cannot keep a window from shrinking.
void separator_line() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos = window->DC.CursorPos;
    const float w = available_width(window);
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + 6 + 1 + 6));
    ImGui::ItemSize(ImVec2(0, bb.GetHeight()));
    if (!ImGui::ItemAdd(bb, 0)) return;
    const float y = pos.y + 6 + 0.5f;
    window->DrawList->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + w, y), slot_color(15), 1.0f);
}

std::optional<Response> empty_state(std::string_view icon, std::optional<ImU32> colour, std::string_view title,
                                    std::optional<std::string_view> description, std::optional<std::string_view> action) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The result holds a value exactly when an action was passed, here as well as at the end, so a
    // caller that gave one can read it without testing whether the window was skipped.
    if (window->SkipItems) return action ? std::optional<Response>(Response{}) : std::nullopt;
    constexpr float kIcon = 22;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Kept from the start because the lines below shift the cursor sideways for each part; both
    // the centring and the final reset refer to it.
    const float left = window->DC.CursorPos.x;
    const float width = std::max(0.0f, avail.x);
    // Items follow one another with exactly the stated gaps.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // Half of the free width goes to the left: a 100 wide item in 300 starts 100 in. An item wider
    // than the space starts at the left edge instead of before it.
    auto centre = [&](float item_w) { window->DC.CursorPos.x = left + std::max(0.0f, (width - item_w) * 0.5f); };

    vspace(empty_state_top_space(avail.y));
    centre(kIcon);
    {
        const ImVec2 p = window->DC.CursorPos;
        ImGui::ItemSize(ImVec2(kIcon, kIcon));
        if (ImGui::ItemAdd(ImRect(p, ImVec2(p.x + kIcon, p.y + kIcon)), 0))
            draw_icon(window->DrawList, icon, p, kIcon, colour.value_or(slot_color(21)));
    }
    vspace(8);
    {
        const ImVec2 t = text_size(title);
        centre(t.x);
        // A given colour marks the icon and also lifts the title from slot 21 to slot 19.
        ImGui::PushStyleColor(ImGuiCol_Text, slot_color(colour ? 19 : 21));
        ImGui::TextUnformatted(title.data(), title.data() + title.size());
        ImGui::PopStyleColor();
    }
    if (description) {
        vspace(3);
        FontScope f("GeistMono-Medium", 11.5f);
        // Must follow the font scope above, or the text would be centred by the width it has in
        // another font.
        centre(text_size(*description).x);
        ImGui::PushStyleColor(ImGuiCol_Text, slot_color(21));
        ImGui::TextUnformatted(description->data(), description->data() + description->size());
        ImGui::PopStyleColor();
    }
    std::optional<Response> result;
    if (action) {
        vspace(10);
        // Built here rather than through secondary_button because the width must be known before
        // the button is placed. button_size and button_with receive the same look, so the centring
        // matches what is drawn.
        ButtonLook look;
        look.fill = Fill::Theme;
        look.outline = true;
        look.min_size = ImVec2(0, 26);
        look.text_colour = slot_color(19);
        centre(button_size(look, std::nullopt, *action).x);
        result = button_with(text_id(*action), look, std::nullopt, *action, *action);
    }
    // Matches the item spacing pushed at the start. A return added between the two would leave
    // ImGui's style stack unbalanced.
    ImGui::PopStyleVar();
    window->DC.CursorPos.x = left;
    return result;
}

void progress_bar(float fraction, float width, float height, ImU32 colour) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // Negative sizes become zero, so the rectangle is never inverted.
    width = std::max(0.0f, width);
    height = std::max(0.0f, height);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    // Half the height rounded up, for fully rounded ends: a height of 5 gives a radius of 3.
    const float radius = std::clamp(std::ceil(height / 2.0f), 0.0f, 255.0f);
    // A NaN fraction (nothing known yet) shows an empty bar.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(bb.Min, bb.Max, slot_color(15), radius);
    const float filled = f * width;
    // At zero no filled part is drawn, only the track. A fraction of 0.25 over a width of 200
    // fills 50.
    if (filled > 0.0f) dl->AddRectFilled(bb.Min, ImVec2(bb.Min.x + filled, bb.Max.y), colour, radius);
}

// ---------------------------------------------------------------------------- search field

Response text_input(std::string& text, std::string_view hint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    constexpr float kPadX = 8, kRowH = 24, kGap = 6, kIcon = 13, kClearRoom = 24, kClose = 20;

    const ImVec2 pos = window->DC.CursorPos;
    // At least 8 + 8 + 13 + 6 = 35, so the paddings and the search icon have room even where the
    // window offers less.
    const float w = std::max(available_width(window), 2 * kPadX + kIcon + kGap);
    const ImRect frame(pos, ImVec2(pos.x + w, pos.y + kRowH));
    ImDrawList* dl = window->DrawList;
    // Groups the edit box, the clear button and the frame, so that the surrounding layout sees one
    // item.
    ImGui::BeginGroup();
    dl->AddRectFilled(frame.Min, frame.Max, slot_color(11), 4.0f);
    dl->AddRect(ImVec2(frame.Min.x + 0.5f, frame.Min.y + 0.5f), ImVec2(frame.Max.x - 0.5f, frame.Max.y - 0.5f),
                slot_color(16), 4.0f, 0, 1.0f);
    const float mid_y = pos.y + kRowH * 0.5f;
    draw_icon(dl, "search", ImVec2(pos.x + kPadX, std::floor(mid_y - kIcon * 0.5f)), kIcon, slot_color(21));

    // The width follows the text as it was before this frame's input.
    const bool had_text = !text.empty();
    const float edit_x = pos.x + kPadX + kIcon + kGap;
    // With a frame 200 wide the edit box starts at 27 and may run to 192, which is 165; text in
    // the field takes 24 off for the clear button and leaves 141. The floor of 1 keeps the width
    // positive in a narrow frame.
    const float edit_w = std::max(1.0f, frame.Max.x - kPadX - edit_x - (had_text ? kClearRoom : 0.0f));
    // Must be made from the same string and id scope as the input call below, because the response
    // and the refocusing after a clear refer to the edit box by this id.
    const ImGuiID edit_id = window->GetID("##text_input");
    ImGui::SetCursorScreenPos(ImVec2(edit_x, std::floor(mid_y - ImGui::GetFontSize() * 0.5f)));
    ImGui::SetNextItemWidth(edit_w);
    // The frame is already painted above, so the toolkit's own padding, border and background are
    // switched off for the edit box. The two pops after the input must match the number of pushes.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    // The view need not end in a zero, while the input call expects a C string.
    const std::string hint_z(hint);
    const bool changed = ImGui::InputTextWithHint("##text_input", hint_z.c_str(), &text);
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    note(hint);

    Response r;
    r.id = edit_id;
    r.changed = changed;
    // These queries concern the last item added, so they must come before the clear button, which
    // would take that place.
    r.hovered = ImGui::IsItemHovered();
    r.active = ImGui::IsItemActive();
    r.has_focus = r.active;
    r.lost_focus = ImGui::IsItemDeactivated();
    // Enter ends the editing of a single-line field, so a submission is a loss of focus in the
    // same frame as the key press. Leaving the field by a click sets lost_focus alone; the false
    // argument ignores key repeats.
    r.submitted = r.lost_focus && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    // The rectangle is that of the edit box, not of the whole painted frame.
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();

    // Tests the text after this frame's input, so the button shows up with the first character
    // typed, while the edit box makes room for it one frame later.
    if (!text.empty()) {
        const ImVec2 cmin(frame.Max.x - kPadX - kClose, std::floor(mid_y - kClose * 0.5f));
        const ImRect cbb(cmin, ImVec2(cmin.x + kClose, cmin.y + kClose));
        const ImGuiID clear_id = window->GetID("##text_input_clear");
        window->DC.CursorPos = cmin;
        ImGui::ItemSize(cbb.GetSize());
        if (ImGui::ItemAdd(cbb, clear_id)) {
            note(std::string(hint) + "##clear");
            bool hovered = false, held = false;
            if (ImGui::ButtonBehavior(cbb, clear_id, &hovered, &held)) {
                text.clear();
                // Back into the field at the next frame, reading the emptied text.
                GImGui->NavNextActivateId = edit_id;
                GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
            }
            const ImVec2 c = cbb.GetCenter();
            draw_icon(dl, "x", ImVec2(std::floor(c.x - kIcon * 0.5f), std::floor(c.y - kIcon * 0.5f)), kIcon,
                      slot_color(21));
        }
    }

    // The whole frame is the widget's place in the layout.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(frame.GetSize());
    ImGui::EndGroup();
    return r;
}

}  // namespace orva
