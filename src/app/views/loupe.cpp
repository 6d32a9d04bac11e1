/*
 * Shows one photo enlarged in an area, with wheel zoom, drag panning and floating controls. A call
 * of loupe_view picks the best texture at hand, senses the controls and then the photo's area,
 * places and draws the image, and finally draws the controls over it. Zoom, pan and the last photo
 * shown live in App, so they carry over from one frame to the next. Wheel and drag change them
 * before the image is placed, while clicks on the zoom bar are applied at the very end and show in
 * the next frame. The order of the calls matters: ImGui favours the item laid out first for the
 * pointer, but paints what is drawn last on top.
 */
#include "app/views/loupe.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/frame/previews.hpp"
#include "app/frame/steps.hpp"
#include "app/ui/colors.hpp"
#include "app/views/caption.hpp"
#include "app/views/cell_texture.hpp"
#include "app/views/crop_tool.hpp"
#include "app/views/loupe_overlays.hpp"
#include "base/utf8.hpp"
#include "fonts.hpp"
#include "i18n.hpp"
#include "icons.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.hpp"

namespace app {

namespace {

using orva::shell::Context;
using orva::shell::Rect;
using orva::shell::Texture;

// Zoom is relative to the fitted size, not to image pixels: at 1 the whole visible part of the
// photo just fits the area.
constexpr float kMinZoom = 1.0f, kMaxZoom = 20.0f;
// ImGui reports the wheel in steps; the zoom rate is per point of scroll, a step being 50.
constexpr float kPointsPerWheelStep = 50.0f;
// The rate is used as an exponent, so one wheel step multiplies the zoom by exp(0.005 × 50), about
// 1.28, and a step back divides by the same amount.
constexpr float kZoomPerPoint = 0.005f;
constexpr float kPanZoom = 1.001f;  // above it a drag pans
// The two factors nearly cancel out: 2.0 goes to 1.7 and back to 2.006.
constexpr float kZoomOutStep = 0.85f, kZoomInStep = 1.18f;

ImU32 colour(int slot) { return orva::slot_color(slot); }

float clamp_zoom(float z) { return std::clamp(z, kMinZoom, kMaxZoom); }

// The path is drawn in by half a pixel so that the one-pixel line stays within the filled box it
// surrounds.
void outline(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 c, float radius) {
    dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), c, radius, 0, 1.0f);
}

// Text drawn as it is (never a format string), measured in the font current when made.
struct Line {
    std::string text;
    ImFont* font = nullptr;
    float size = 0.0f;
    ImVec2 extent{0, 0};
    ImU32 col = 0;

    // The font scope ends with the constructor, so the font and size are kept for draw, which may
    // run while another font is current. The measuring reads `text`, since `t` has been moved
    // from.
    Line(std::string t, std::string_view family, float points, ImU32 c) : text(std::move(t)), col(c) {
        orva::FontScope scope(family, points);
        font = ImGui::GetFont();
        size = ImGui::GetFontSize();
        extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    }
    bool empty() const { return text.empty(); }
    // The position is rounded down to whole pixels, because centring often gives fractions that
    // would blur the glyphs.
    void draw(ImDrawList* dl, ImVec2 top_left) const {
        dl->AddText(font, size, ImVec2(std::floor(top_left.x), std::floor(top_left.y)), col, text.data(),
                    text.data() + text.size());
    }
};

// ---------------------------------------------------------------------------------- pictures

struct Picture {
    Texture texture;
    bool is_preview = false;  // false exactly when the thumbnail (or nothing) stands in
};

// The render of the photo's develop values: full size when made with exactly them, else the
// small one (made now when its values differ), else a full-size one of older values; none
// when the values are all zero.
std::optional<Texture> adjusted_texture(App& app, Context& ctx, const Path& photo) {
    // No entry and an entry of default values mean the same here: there is nothing to adjust, and
    // the caller goes on to the unadjusted pictures.
    auto values = app.develop_values.find(photo);
    if (values == app.develop_values.end() || values->second == model::AdjustParams{}) return std::nullopt;
    // An entry pairs the values it was rendered with and its texture; both must fit, so a render
    // of an earlier slider position is not taken at this step.
    if (auto hi = app.adjusted_hi.find(photo);
        hi != app.adjusted_hi.end() && hi->second.first == values->second && hi->second.second) {
        app.touch_adjusted_hi(photo);
        return hi->second.second;
    }
    // This pointer is compared with the thumbnail's by address. Equal addresses mean that no
    // adjusted render was found, and returning none lets choose_picture try the preview, which is
    // better than a thumbnail.
    const Texture* small = small_cell_texture(app, ctx, photo);
    // The cells' choice ends on the plain thumbnail when there is no render at all.
    if (!small || !*small || small == thumbnail_texture(app, photo)) return std::nullopt;
    return *small;
}

// Starts the full-size render when it is due; when only the quiet time holds it back, asks for
// the frame in which it will be (nothing else may draw one once the slider is let go).
void keep_full_render(App& app, Context& ctx, const Path& photo) {
    // A clock set in App replaces the steady clock; the due time below must be on the same time
    // line for the subtraction to make sense.
    const Instant now = app.clock ? app.clock() : std::chrono::steady_clock::now();
    if (app.start_hi_render_if_due(photo, now)) return;
    const std::optional<Instant> due = app.hi_render_waits_until(photo);
    if (!due) return;
    using std::chrono::milliseconds;
    // Rounded up, and never later than one quiet time plus a millisecond: a clock that went
    // back only delays the check to the next such frame.
    const milliseconds wait = std::clamp(std::chrono::ceil<milliseconds>(*due - now), milliseconds(0), milliseconds(41));
    // With 12.3 ms left the wait is 13 ms, as waking after 12 would find the render still not due.
    // A due time already past gives 0.
    ctx.request_repaint_after(wait);
}

// The order of preference is the adjusted render, the automatic one while its overlay is on, the
// preview, then the thumbnail. Both background starts come before the first return, so they are
// considered whichever picture wins.
Picture choose_picture(App& app, Context& ctx, const Path& photo) {
    Picture p;
    std::optional<Texture> adjusted = adjusted_texture(app, ctx, photo);
    keep_full_render(app, ctx, photo);
    app.start_auto_if_due(photo);
    if (adjusted) {
        p.texture = *adjusted;
        p.is_preview = true;
        return p;
    }
    // An automatic entry without a texture falls through to the preview instead of leaving the
    // area blank.
    if (app.loupe_overlays[3])
        if (auto it = app.auto_textures.find(photo); it != app.auto_textures.end() && it->second.texture) {
            p.texture = it->second.texture;
            p.is_preview = true;
            return p;
        }
    p.is_preview = app.preview_cache.contains(photo);
    p.texture = app.preview_cache.get(photo);
    // With no thumbnail either, the texture stays empty and loupe_view shows a message in place of
    // the image.
    if (!p.texture)
        if (const Texture* thumb = thumbnail_texture(app, photo)) p.texture = *thumb;
    return p;
}

// ---------------------------------------------------------------------------------- messages

// "Chargement…" centred on the area, or once the preview failed (no thumbnail either) the
// warning and the decoder's error in its place.
void draw_nothing_yet(const App& app, Context& ctx, ImDrawList* dl, const Path& photo, const Rect& a) {
    const float cx = a.x + a.w * 0.5f, cy = a.y + a.h * 0.5f;
    auto failure = app.preview_failures.find(photo);
    if (failure == app.preview_failures.end()) {
        const Line text(orva::tr("Chargement…", "Loading…"), "Geist", 13.0f, colour(ui::kSecondaryText));
        text.draw(dl, ImVec2(cx - text.extent.x * 0.5f, cy - text.extent.y * 0.5f));
        // ID 0 registers the rectangle as an item that takes no clicks and leaves the layout
        // cursor alone; it comes right before note_item, which is given a name but no rectangle.
        ImGui::ItemAdd(ImRect(ImVec2(cx - text.extent.x * 0.5f, cy - text.extent.y * 0.5f),
                              ImVec2(cx + text.extent.x * 0.5f, cy + text.extent.y * 0.5f)),
                       0);
        ctx.note_item("loupe/loading");
        return;
    }
    constexpr float kIcon = 22.0f, kGap = 8.0f;
    // ImGui takes a wrap width of zero or less as no wrapping, so an area narrower than the
    // margins still gets a positive width: 400 gives 352, and 40 gives 1 instead of -8.
    const float wrap = std::max(1.0f, a.w - 48.0f);
    const std::string error = base::to_valid_utf8(failure->second.error);
    // The scope lasts to the end of the function, so the text is measured and drawn in the same
    // font and its line breaks agree.
    orva::FontScope font("Geist", 12.5f);
    const ImVec2 size = ImGui::CalcTextSize(error.data(), error.data() + error.size(), false, wrap);
    // Icon, gap and text are centred as one block: with 30 px of text the block is 22 + 8 + 30 =
    // 60 high and starts 30 above the centre.
    const float top = cy - (kIcon + kGap + size.y) * 0.5f;
    orva::draw_icon(dl, "triangle-alert", ImVec2(std::floor(cx - kIcon * 0.5f), std::floor(top)), kIcon, colour(ui::kWarning));
    // A long error can wrap to more lines than the area is high; the clip keeps it from running
    // over what lies around.
    dl->PushClipRect(ImVec2(a.x, a.y), ImVec2(a.right(), a.bottom()), true);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(std::floor(cx - size.x * 0.5f), std::floor(top + kIcon + kGap)),
                colour(ui::kSecondaryText), error.data(), error.data() + error.size(), wrap);
    dl->PopClipRect();
    ImGui::ItemAdd(ImRect(ImVec2(cx - size.x * 0.5f, top), ImVec2(cx + size.x * 0.5f, top + kIcon + kGap + size.y)), 0);
    ctx.note_item("loupe/failed");
}

// Over the thumbnail that stands in for the preview: the loading line, or once the preview
// failed the warning and the decoder's error on a card, bottom-centred above the area's edge.
void draw_preview_missing(const App& app, Context& ctx, ImDrawList* dl, const Path& photo, const Rect& a) {
    const float cx = a.x + a.w * 0.5f, bottom = a.bottom() - 40.0f;
    auto failure = app.preview_failures.find(photo);
    if (failure == app.preview_failures.end()) {
        const Line text(orva::tr("Chargement de l'aperçu…", "Loading preview…"), "Geist", 12.5f, colour(ui::kSecondaryText));
        const ImVec2 min(cx - text.extent.x * 0.5f, bottom - text.extent.y);
        text.draw(dl, min);
        ImGui::ItemAdd(ImRect(min, ImVec2(min.x + text.extent.x, bottom)), 0);
        ctx.note_item("loupe/loading");
        return;
    }
    constexpr float kIcon = 14.0f, kGap = 6.0f, kPadX = 10.0f, kPadY = 6.0f;
    // In an area 800 wide the text wraps at 700. Padding, icon and gap add 40, so the card is
    // about 740 wide at most and leaves some 30 px on each side.
    const float wrap = std::max(1.0f, a.w - 80.0f - kIcon - kGap);
    const std::string error = base::to_valid_utf8(failure->second.error);
    orva::FontScope font("Geist", 12.5f);
    const ImVec2 size = ImGui::CalcTextSize(error.data(), error.data() + error.size(), false, wrap);
    // A single line of text can be lower than the icon, so the taller of the two sets the height
    // and both are centred on the same middle line.
    const float w = kPadX + kIcon + kGap + size.x + kPadX, h = kPadY + std::max(kIcon, size.y) + kPadY;
    const ImVec2 min(std::floor(cx - w * 0.5f), std::floor(bottom - h)), max(min.x + w, min.y + h);
    dl->AddRectFilled(min, max, colour(ui::kRaisedBackground), 6.0f);
    outline(dl, min, max, colour(ui::kBorder), 6.0f);
    const float mid = min.y + h * 0.5f;
    orva::draw_icon(dl, "triangle-alert", ImVec2(min.x + kPadX, std::floor(mid - kIcon * 0.5f)), kIcon, colour(ui::kWarning));
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + kPadX + kIcon + kGap, std::floor(mid - size.y * 0.5f)),
                colour(ui::kSecondaryText), error.data(), error.data() + error.size(), wrap);
    ImGui::ItemAdd(ImRect(min, max), 0);
    ctx.note_item("loupe/failed");
}

// --------------------------------------------------------------------------------- info card

}  // namespace

// The separator appears when both names are known. With neither the result is empty, and info_card
// then leaves the line out.
std::string loupe_camera_line(const info::PhotoInfo& info) {
    const std::string camera = info.camera.value_or(""), lens = info.lens.value_or("");
    if (!camera.empty() && !lens.empty()) return camera + " · " + lens;
    return camera.empty() ? lens : camera;
}

std::string loupe_exposure_line(const info::PhotoInfo& info) {
    std::string out;
    // The separator goes before a part once something precedes it, so missing values leave no
    // stray dots: ISO 400 and 50 mm alone give "ISO 400 · 50 mm".
    auto part = [&](const std::string& s) {
        if (s.empty()) return;
        if (!out.empty()) out += " · ";
        out += s;
    };
    if (info.iso) part("ISO " + std::to_string(*info.iso));
    if (info.f_number) part("f/" + orva::format_decimals(*info.f_number, 1));
    if (info.shutter) part(*info.shutter);
    // A focal length that is infinite or not a number would print as text such as "inf mm", so it
    // counts as missing. Others are rounded to whole millimetres, 23.6 giving "24 mm".
    if (info.focal_length && std::isfinite(*info.focal_length)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f mm", *info.focal_length);
        part(buf);
    }
    return out;
}

namespace {

void info_card(const App& app, Context& ctx, ImDrawList* dl, const Path& photo, const Rect& a) {
    // Stays null until the photo's summary has arrived; the card then shows just the file name and
    // grows in a later frame.
    const info::PhotoInfo* info = nullptr;
    if (auto it = app.photo_info.find(photo); it != app.photo_info.end()) info = &it->second;
    const Line name(caption_file_name(photo), "Geist-Medium", 13.0f, colour(ui::kText));
    const Line camera(info ? base::to_valid_utf8(loupe_camera_line(*info)) : std::string(), "Geist", 11.5f,
                      colour(ui::kSecondaryText));
    const Line exposure(info ? base::to_valid_utf8(loupe_exposure_line(*info)) : std::string(), "GeistMono", 11.5f,
                        colour(ui::kSecondaryText));

    // All lines are measured before anything is drawn, because the background must be painted
    // first and needs the widest line. The 24 is a 12 px margin on each side.
    const float w = std::max({name.extent.x, camera.empty() ? 0.0f : camera.extent.x, exposure.empty() ? 0.0f : exposure.extent.x}) + 24.0f;
    float h = name.extent.y + 10.0f;
    if (!camera.empty()) h += camera.extent.y + 4.0f;
    if (!exposure.empty()) h += exposure.extent.y + 3.0f;
    h += 10.0f;
    const ImVec2 min(a.x + 16.0f, a.y + 16.0f), max(min.x + w, min.y + h);
    dl->AddRectFilled(min, max, colour(ui::kRaisedBackground), 6.0f);
    outline(dl, min, max, colour(ui::kBorder), 6.0f);
    ImGui::ItemAdd(ImRect(min, max), 0);
    ctx.note_item("loupe/card");

    const float x = min.x + 12.0f;
    float y = min.y + 10.0f;
    name.draw(dl, ImVec2(x, y));
    y += name.extent.y;
    if (!camera.empty()) {
        y += 4.0f;
        camera.draw(dl, ImVec2(x, y));
        y += camera.extent.y;
    }
    if (!exposure.empty()) {
        // Below the camera line, or in its place when there is none.
        y += camera.empty() ? 4.0f : 3.0f;
        exposure.draw(dl, ImVec2(x, y));
    }
}

// ---------------------------------------------------------------------------------- zoom bar

struct ZoomBar {
    // Filled by zoom_bar_input before the photo is laid out and read again after it is drawn,
    // which lets the bar come first for the pointer and still be painted on top.
    ImVec2 min, max;
    ImRect minus, fit, plus;
    bool hover_minus = false, hover_fit = false, hover_plus = false;
    bool click_minus = false, click_fit = false, click_plus = false;
};

// Both the hover query and note_item concern the item just submitted, so no other item may come
// between. The click is returned for the caller to apply later.
bool sense(Context& ctx, const char* id, const ImRect& r, const char* fr, const char* en, bool& hovered) {
    ImGui::SetCursorScreenPos(r.Min);
    const bool clicked = ImGui::InvisibleButton(id, r.GetSize());
    hovered = ImGui::IsItemHovered();
    ctx.note_item(id);
    // The label is passed as an argument to "%s", so a percent sign in a translation is not read
    // as a format.
    if (hovered) ImGui::SetTooltip("%s", orva::tr(fr, en));
    return clicked;
}

ZoomBar zoom_bar_input(Context& ctx, const Rect& a) {
    ZoomBar bar;
    // The bar is 132 by 32 px, 16 px from the right and bottom edges. Inside its 6 px side
    // margins, the 24 px buttons leave 132 - 30 - 30 = 72 px for the fit button.
    bar.min = ImVec2(a.right() - 148.0f, a.bottom() - 48.0f);
    bar.max = ImVec2(a.right() - 16.0f, a.bottom() - 16.0f);
    const float cy = (bar.min.y + bar.max.y) * 0.5f;
    bar.minus = ImRect(ImVec2(bar.min.x + 6.0f, cy - 12.0f), ImVec2(bar.min.x + 30.0f, cy + 12.0f));
    bar.fit = ImRect(ImVec2(bar.min.x + 30.0f, bar.min.y), ImVec2(bar.max.x - 30.0f, bar.max.y));
    bar.plus = ImRect(ImVec2(bar.max.x - 30.0f, cy - 12.0f), ImVec2(bar.max.x - 6.0f, cy + 12.0f));
    bar.click_minus = sense(ctx, "loupe_minus", bar.minus, "Réduire", "Zoom out", bar.hover_minus);
    bar.click_fit = sense(ctx, "loupe_fit", bar.fit, "Ajuster à l'écran", "Fit to screen", bar.hover_fit);
    bar.click_plus = sense(ctx, "loupe_plus", bar.plus, "Agrandir", "Zoom in", bar.hover_plus);
    return bar;
}

long zoom_percent(float zoom) {
    const double p = std::round(static_cast<double>(zoom) * 100.0);
    // Converting not-a-number to an integer is undefined, so it becomes 0 first; an ordinary zoom
    // of 1.18 gives 118.
    if (std::isnan(p)) return 0;
    return static_cast<long>(std::clamp(p, static_cast<double>(std::numeric_limits<long>::min()),
                                        static_cast<double>(std::numeric_limits<long>::max())));
}

void draw_zoom_bar(const App& app, ImDrawList* dl, const ZoomBar& bar) {
    dl->AddRectFilled(bar.min, bar.max, colour(ui::kRaisedBackground), 6.0f);
    outline(dl, bar.min, bar.max, colour(ui::kBorder), 6.0f);
    const ImU32 hover = colour(ui::kHoverFill);
    if (bar.hover_minus) dl->AddRectFilled(bar.minus.Min, bar.minus.Max, hover, 4.0f);
    if (bar.hover_fit)
        dl->AddRectFilled(ImVec2(bar.fit.Min.x + 2.0f, bar.fit.Min.y + 4.0f), ImVec2(bar.fit.Max.x - 2.0f, bar.fit.Max.y - 4.0f),
                          hover, 4.0f);
    if (bar.hover_plus) dl->AddRectFilled(bar.plus.Min, bar.plus.Max, hover, 4.0f);
    // A 14 px icon in a 24 px button leaves (24 - 14) / 2 = 5 px on each side.
    orva::draw_icon(dl, "zoom-out", ImVec2(bar.minus.Min.x + 5.0f, bar.minus.Min.y + 5.0f), 14.0f, colour(ui::kSecondaryText));
    orva::draw_icon(dl, "zoom-in", ImVec2(bar.plus.Min.x + 5.0f, bar.plus.Min.y + 5.0f), 14.0f, colour(ui::kSecondaryText));
    // Read before apply_zoom_bar runs, so the percentage matches the image drawn in this same
    // frame, even when a button has just been clicked.
    const Line percent(orva::format_percent(zoom_percent(app.loupe_zoom)), "GeistMono-Medium", 12.0f, colour(ui::kText));
    const ImVec2 c((bar.min.x + bar.max.x) * 0.5f, (bar.min.y + bar.max.y) * 0.5f);
    percent.draw(dl, ImVec2(c.x - percent.extent.x * 0.5f, c.y - percent.extent.y * 0.5f));
}

void apply_zoom_bar(App& app, const ZoomBar& bar) {
    // The buttons leave the pan as it is, in screen pixels; the next placement limits it to the
    // new size. Near the end of the range the step is cut short: 1.1 × 0.85 = 0.935 becomes 1.
    if (bar.click_minus) app.loupe_zoom = clamp_zoom(app.loupe_zoom * kZoomOutStep);
    if (bar.click_plus) app.loupe_zoom = clamp_zoom(app.loupe_zoom * kZoomInStep);
    if (bar.click_fit) {
        app.loupe_zoom = 1.0f;
        app.loupe_pan = {0.0f, 0.0f};
    }
}

// ------------------------------------------------------------------------------------- input

// Wheel zoom about the pointer, drag to pan, double-click to fit, over the area item just
// laid out.
void navigate(App& app, ImVec2 centre) {
    // The item queries here refer to the last item submitted, so this must follow the photo's area
    // button with no other item between them.
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsItemHovered();
    const float dy = io.MouseWheel * kPointsPerWheelStep;
    if (hovered && dy != 0.0f) {
        const float zoom = app.loupe_zoom;
        const float next = clamp_zoom(zoom * std::exp(kZoomPerPoint * dy));
        // At either end of the zoom range the clamped value equals the old one, and further
        // scrolling leaves zoom and pan alone.
        if (std::fabs(next - zoom) > std::numeric_limits<float>::epsilon()) {
            const ImVec2 p = ImGui::IsMousePosValid() ? io.MousePos : centre;
            const float k = next / zoom;
            // Keeps the image point under the pointer in place. With the pointer 100 px right of
            // the centre, no pan and the zoom going from 1 to 2, the pan becomes -100: the point,
            // now 200 px from the image's middle, is again 100 px from the centre.
            app.loupe_pan[0] = (p.x - centre.x) * (1.0f - k) + app.loupe_pan[0] * k;
            app.loupe_pan[1] = (p.y - centre.y) * (1.0f - k) + app.loupe_pan[1] * k;
            app.loupe_zoom = next;
        }
    }
    // Testing for active instead of hovered lets a drag go on past the area's edge, and keeps one
    // begun on a floating button from moving the photo.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && app.loupe_zoom > kPanZoom) {
        app.loupe_pan[0] += io.MouseDelta.x;
        app.loupe_pan[1] += io.MouseDelta.y;
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        app.loupe_zoom = 1.0f;
        app.loupe_pan = {0.0f, 0.0f};
    }
}

// Keeps the pan so that the image covers the area on each axis where it is larger, centred on
// the others.
float clamp_pan(float pan, float shown, float room) {
    // Written as a negation so that a size that is not a number also centres the image. Past this
    // test the limit is positive, as std::clamp needs its bounds in order.
    if (!(shown > room)) return 0.0f;
    // An image 1500 wide in an area of 1000 may move 250 either way; at 250 its left edge just
    // meets the area's.
    const float limit = (shown - room) * 0.5f;
    return std::clamp(pan, -limit, limit);
}

}  // namespace

void loupe_view(App& app, Context& ctx, Rect a) {
    const std::optional<Path> current = app.current_photo();
    if (!current) return;
    const Path photo = *current;

    if (!app.preview_cache.contains(photo)) request_preview(app, photo);
    request_info(app, photo);
    // Zoom and pan belong to one photo, so another photo starts fitted and centred. This runs
    // before navigate, which thus never adds to the previous photo's pan.
    if (!app.loupe_last_path || *app.loupe_last_path != photo) {
        app.loupe_zoom = 1.0f;
        app.loupe_pan = {0.0f, 0.0f};
        app.loupe_last_path = photo;
    }

    const Picture picture = choose_picture(app, ctx, photo);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre(a.x + a.w * 0.5f, a.y + a.h * 0.5f);

    // The floating controls sense the pointer first: laid out before the photo's area, they
    // keep their clicks when they lie over the photo.
    const ZoomBar bar = zoom_bar_input(ctx, a);
    const OverlayStrip strip = overlay_strip_input(ctx, a);

    // Without a texture there are no dimensions to place, so navigation and the crop tool are
    // skipped as well, while the floating controls go on working.
    if (!picture.texture) {
        draw_nothing_yet(app, ctx, dl, photo, a);
    } else {
        // The crop is in fractions of the picture, so the same values select the same part of a
        // small thumbnail and of a large preview. Crop mode takes the full frame, because the
        // rectangle must be able to grow beyond the saved crop.
        const model::CropRect uv = app.crop_mode ? model::CropRect{} : app.crop_for_path(photo);
        const float cw = uv.right - uv.left, ch = uv.bottom - uv.top;
        const float w = static_cast<float>(picture.texture.width()), h = static_cast<float>(picture.texture.height());

        // In crop mode the crop tool owns the pointer over the photo.
        if (!app.crop_mode) {
            ImGui::SetCursorScreenPos(ImVec2(a.x, a.y));
            // ImGui asserts on a button without size, hence at least 1 px each way when the area
            // has collapsed.
            ImGui::InvisibleButton("loupe_area", ImVec2(std::max(a.w, 1.0f), std::max(a.h, 1.0f)));
            ctx.note_item("loupe/area");
            navigate(app, centre);
        }

        // The smaller ratio makes the cropped part fit both ways: 6000 × 4000 cropped to half its
        // width is 3000 × 4000, and in 1200 × 900 gives min(0.4, 0.225). The ratio may exceed 1,
        // so a small thumbnail fills the space its preview will take.
        const float fit = std::min(a.w / (w * cw), a.h / (h * ch));
        const float scale = app.loupe_zoom * fit;
        const float dw = w * cw * scale, dh = h * ch * scale;
        Rect image{centre.x, centre.y, 0.0f, 0.0f};  // nothing to show: an empty crop or area
        if (std::isfinite(dw) && std::isfinite(dh) && dw > 0.0f && dh > 0.0f) {
            // The limited pan is stored back, so a drag beyond the edge does not pile up movement
            // that would have to be undone before the image moves again.
            app.loupe_pan = {clamp_pan(app.loupe_pan[0], dw, a.w), clamp_pan(app.loupe_pan[1], dh, a.h)};
            const ImVec2 c(centre.x + app.loupe_pan[0], centre.y + app.loupe_pan[1]);
            image = Rect{c.x - dw * 0.5f, c.y - dh * 0.5f, dw, dh};

            // The shadow is the image's rectangle moved down 20 px and cut to the area by hand.
            // The image then covers all but the lowest strip, and the cut can leave nothing, hence
            // the test before drawing.
            const ImVec2 shadow_min(std::max(a.x, image.x), std::max(a.y, image.y + 20.0f));
            const ImVec2 shadow_max(std::min(a.right(), image.right()), std::min(a.bottom(), image.bottom() + 20.0f));
            if (shadow_max.x > shadow_min.x && shadow_max.y > shadow_min.y)
                dl->AddRectFilled(shadow_min, shadow_max, colour(ui::kShadow), 3.0f);
            // Zoomed in, the image is larger than the area, and without the clip it would paint
            // over the neighbouring panels.
            dl->PushClipRect(ImVec2(a.x, a.y), ImVec2(a.right(), a.bottom()), true);
            dl->AddImage(picture.texture.id(), ImVec2(image.x, image.y), ImVec2(image.right(), image.bottom()),
                         ImVec2(uv.left, uv.top), ImVec2(uv.right, uv.bottom));
            dl->PopClipRect();
            ImGui::ItemAdd(ImRect(ImVec2(image.x, image.y), ImVec2(image.right(), image.bottom())), 0);
            ctx.note_item("loupe/image");

            draw_loupe_overlays(app, dl, photo, image, a);
        }
        // Outside the size test above, so that the panel with Cancel stays reachable when the
        // image has no area; crop_overlay itself returns at once then.
        if (app.crop_mode) {
            crop_overlay(app, ctx, image);
            crop_tools(app, ctx, a, image);
        }
        if (!picture.is_preview) draw_preview_missing(app, ctx, dl, photo, a);
    }

    // The crop panel takes the same top-left corner, so the card gives way to it.
    if (!app.crop_mode) info_card(app, ctx, dl, photo, a);
    // From here on the order is the reverse of the sensing: the controls are painted after the
    // photo to lie on top, and their clicks are applied once nothing more in this frame depends on
    // the old values.
    draw_zoom_bar(app, dl, bar);
    draw_overlay_strip(app, dl, strip);
    apply_zoom_bar(app, bar);
    apply_overlay_strip(app, strip);
}

}  // namespace app
