#pragma once
// The culling shortcuts: the frame's key presses turned into a short list of actions, then
// executed in order on the application record.
#include <cstdint>
#include <span>
#include <vector>

#include "shell/keys.hpp"
#include "model/view_types.hpp"

namespace app {

class App;

// One keyboard action of a frame: a one-byte tag and a value (the move's delta, the digit).
struct KeyAction {
    enum class Tag : std::uint8_t {
        Move = 0,          // arrows
        ToggleLoupe = 1,   // Enter or Space
        Back = 2,          // Escape
        SetRating = 3,     // digit without Shift
        SetLabel = 4,      // digit with Shift
        ToggleReject = 5,  // X
        ToggleTag = 6,     // T
        OpenRename = 7,    // F2
        CompareBurst = 8,  // C
        Crop = 9,          // R
    };
    Tag tag = Tag::Move;
    std::int32_t value = 0;
    bool operator==(const KeyAction&) const = default;
};

// Positions the vertical arrows move in the grid: max(1, floor(1400 / (size + 24))), from
// the fixed width 1400 whatever the number of columns shown.
std::int32_t grid_row_step(float thumbnail_size);

// The actions of one frame's key events, one per press or repeat not consumed before, in the
// order the keys were pressed; the presses that gave an action are consumed. A digit is a
// label when Shift was held with it. `mode` is the view mode before any action runs: it
// decides which keys act in this frame.
std::vector<KeyAction> collect_key_actions(std::vector<orva::shell::KeyEvent>& events, model::ViewMode mode,
                                           float thumbnail_size);

// Runs the actions in order.
void execute_key_actions(App& app, std::span<const KeyAction> actions);

}  // namespace app
