#pragma once
// The reminder of the main shortcuts at the right end of the status bar: eight key chips.
#include <array>

#include "app/ui/layout.hpp"

namespace app {

struct ShortcutHint {
    const char* key;
    const char* action;
};

// The eight hints in reading order, in the current language.
std::array<ShortcutHint, 8> shortcut_hints();

// One chip's content: the key in GeistMono-Medium 11 (accent), then the action (muted).
void shortcut_row(const char* key, const char* action);

// The chips, added to `row` from left to right so that the last one ends the row.
void shortcut_help(ui::Row& row);

}  // namespace app
