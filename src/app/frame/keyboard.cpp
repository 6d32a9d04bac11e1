/*
 * Turns a frame's unconsumed key presses into actions, then runs them in order on the application
 * record. Collection reads the view mode once and marks the presses it uses as consumed, while
 * execution looks at the live crop and view state, which earlier actions of the same frame may
 * have changed. A crop in progress is checked before the keys are read and again after each
 * action.
 */
#include "app/frame/keyboard.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "app/app.hpp"
#include "app/frame/steps.hpp"
#include "imgui.h"

namespace app {

using orva::shell::Key;
using orva::shell::KeyEvent;
using model::ViewMode;
using Tag = KeyAction::Tag;

// A size of 200 gives 1400 / 224 = 6.25, so the step is 6.
std::int32_t grid_row_step(float thumbnail_size) {
    const float step = std::floor(1400.0f / (thumbnail_size + 24.0f));
    // A size that leaves no finite positive step (NaN, or a cell of no width) moves one row.
    if (!(step >= 1.0f)) return 1;
    // As a float the limit rounds up to 2147483648, so this catches each value the cast below
    // could not hold. The result can also be negated for Up without overflow.
    if (step >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(step);
}

namespace {

// The action of one press, when its key has one in `mode`.
std::optional<KeyAction> action_of(const KeyEvent& e, model::ViewMode mode, float thumbnail_size) {
    const bool grid = mode == ViewMode::Grid;
    switch (e.key) {
        case Key::Right: return KeyAction{Tag::Move, +1};
        case Key::Left: return KeyAction{Tag::Move, -1};
        case Key::Down:
            if (grid) return KeyAction{Tag::Move, grid_row_step(thumbnail_size)};
            return std::nullopt;
        case Key::Up:
            if (grid) return KeyAction{Tag::Move, -grid_row_step(thumbnail_size)};
            return std::nullopt;
        case Key::Enter:
        case Key::Space: return KeyAction{Tag::ToggleLoupe};
        // In the grid Escape gives no action, so the press stays unconsumed.
        case Key::Escape:
            if (mode == ViewMode::Loupe || mode == ViewMode::Compare) return KeyAction{Tag::Back};
            return std::nullopt;
        case Key::C: return KeyAction{Tag::CompareBurst};
        case Key::R:
            if (mode == ViewMode::Loupe) return KeyAction{Tag::Crop};
            return std::nullopt;
        case Key::X: return KeyAction{Tag::ToggleReject};
        case Key::T: return KeyAction{Tag::ToggleTag};
        case Key::F2: return KeyAction{Tag::OpenRename};
        default: break;
    }
    // Relies on Num0 to Num5 having consecutive values. Other keys land outside 0 to 5 and give
    // nothing.
    const int digit = static_cast<int>(e.key) - static_cast<int>(Key::Num0);
    if (digit >= 0 && digit <= 5) return KeyAction{e.mods.shift ? Tag::SetLabel : Tag::SetRating, digit};
    return std::nullopt;
}

}  // namespace

std::vector<KeyAction> collect_key_actions(std::vector<KeyEvent>& events, model::ViewMode mode, float thumbnail_size) {
    std::vector<KeyAction> out;
    for (KeyEvent& e : events) {
        if (e.consumed) continue;
        if (std::optional<KeyAction> a = action_of(e, mode, thumbnail_size)) {
            e.consumed = true;
            out.push_back(*a);
        }
    }
    return out;
}

namespace {

// The band goes too, because the loupe's prefetch walks it instead of the displayed list while it
// is set.
void back_to_grid(App& app) {
    app.band_list.reset();
    app.view_mode = model::ViewMode::Grid;
}

void execute(App& app, const KeyAction& a) {
    switch (a.tag) {
        case Tag::Move: app.move_by(a.value); break;
        case Tag::ToggleLoupe:
            // Crop comes first: Enter or Space then applies it and leaves the view mode switch for
            // another press.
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
        // Undoes one level per press. Two Escapes in one frame while cropping in the loupe cancel
        // the crop, then return to the grid.
        case Tag::Back:
            if (app.crop_mode)
                app.cancel_crop();
            else if (app.view_mode == model::ViewMode::Compare)
                app.close_compare();
            else
                back_to_grid(app);
            break;
        // Collected digits are 0 to 5, so the narrowing loses nothing.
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
    // Returning before collection leaves the presses unconsumed while ImGui has the keyboard.
    if (io.WantTextInput || io.WantCaptureKeyboard) return;
    // Enter then R pressed in one frame from the grid opens the loupe but starts no crop, as R was
    // judged in grid mode.
    const std::vector<KeyAction> actions = collect_key_actions(ctx.keys().all(), app.view_mode, app.thumbnail_size);
    execute_key_actions(app, actions);
}

}  // namespace app
