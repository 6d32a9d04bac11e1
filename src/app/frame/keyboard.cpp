#include "app/frame/keyboard.hpp"

#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "imgui.h"

namespace app {

using orva::shell::Key;
using orva::shell::KeyEvent;
using model::ViewMode;
using Tag = KeyAction::Tag;

std::int32_t grid_row_step(float thumbnail_size) {
    const float step = std::floor(1400.0f / (thumbnail_size + 24.0f));
    // A size that leaves no finite positive step (NaN, or a cell of no width) moves one row.
    if (!(step >= 1.0f)) return 1;
    if (step >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(step);
}

namespace {

// Consumes every unconsumed press of `key`; true when there was one.
bool take(std::vector<KeyEvent>& events, Key key) {
    bool pressed = false;
    for (KeyEvent& e : events) {
        if (!e.consumed && e.key == key) {
            e.consumed = true;
            pressed = true;
        }
    }
    return pressed;
}

}  // namespace

std::vector<KeyAction> collect_key_actions(std::vector<KeyEvent>& events, bool shift, model::ViewMode mode,
                                           float thumbnail_size) {
    std::vector<KeyAction> out;
    const bool grid = mode == model::ViewMode::Grid;
    if (take(events, Key::Right)) out.push_back({Tag::Move, +1});
    if (take(events, Key::Left)) out.push_back({Tag::Move, -1});
    if (grid && take(events, Key::Down)) out.push_back({Tag::Move, grid_row_step(thumbnail_size)});
    if (grid && take(events, Key::Up)) out.push_back({Tag::Move, -grid_row_step(thumbnail_size)});
    const bool enter = take(events, Key::Enter);
    const bool space = take(events, Key::Space);
    if (enter || space) out.push_back({Tag::ToggleLoupe});
    if ((mode == model::ViewMode::Loupe || mode == model::ViewMode::Compare) && take(events, Key::Escape)) out.push_back({Tag::Back});
    if (take(events, Key::C)) out.push_back({Tag::CompareBurst});
    if (mode == model::ViewMode::Loupe && take(events, Key::R)) out.push_back({Tag::Crop});
    for (int digit = 0; digit <= 5; ++digit) {
        const Key key = static_cast<Key>(static_cast<int>(Key::Num0) + digit);
        if (take(events, key)) out.push_back({shift ? Tag::SetLabel : Tag::SetRating, digit});
    }
    if (take(events, Key::X)) out.push_back({Tag::ToggleReject});
    if (take(events, Key::T)) out.push_back({Tag::ToggleTag});
    if (take(events, Key::F2)) out.push_back({Tag::OpenRename});
    return out;
}

namespace {

void back_to_grid(App& app) {
    app.band_list.reset();
    app.view_mode = model::ViewMode::Grid;
}

void execute(App& app, const KeyAction& a) {
    switch (a.tag) {
        case Tag::Move: app.move_by(a.value); break;
        case Tag::ToggleLoupe:
            if (app.crop_mode) {
                app.apply_crop();
            } else if (app.view_mode == model::ViewMode::Grid) {
                app.view_mode = model::ViewMode::Loupe;
            } else if (app.view_mode == model::ViewMode::Loupe) {
                back_to_grid(app);
            } else {
                app.close_compare();
            }
            break;
        case Tag::Back:
            if (app.crop_mode)
                app.cancel_crop();
            else if (app.view_mode == model::ViewMode::Compare)
                app.close_compare();
            else
                back_to_grid(app);
            break;
        case Tag::SetRating: app.set_rating(static_cast<std::uint8_t>(a.value)); break;
        case Tag::SetLabel: app.set_color_label(static_cast<std::uint8_t>(a.value)); break;
        case Tag::ToggleReject: app.toggle_reject(); break;
        case Tag::ToggleTag: app.toggle_tagged(); break;
        case Tag::OpenRename: app.show_rename = true; break;
        case Tag::CompareBurst: app.toggle_compare(); break;
        case Tag::Crop:
            if (app.crop_mode)
                app.apply_crop();
            else
                app.start_crop();
            break;
    }
}

}  // namespace

void execute_key_actions(App& app, std::span<const KeyAction> actions) {
    for (const KeyAction& a : actions) {
        execute(app, a);
        // An action that changed the photo or left the loupe ends a crop in progress.
        app.leave_crop_if_moved();
    }
}

void run_keyboard_actions(App& app, orva::shell::Context& ctx) {
    // A crop left behind by a view or photo change made elsewhere since the last frame.
    app.leave_crop_if_moved();
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || io.WantCaptureKeyboard) return;
    auto& events = ctx.keys().all();
    bool shift = io.KeyShift;
    for (const KeyEvent& e : events) shift = shift || e.mods.shift;
    const std::vector<KeyAction> actions = collect_key_actions(events, shift, app.view_mode, app.thumbnail_size);
    execute_key_actions(app, actions);
}

}  // namespace app
