#include "glfw_input.hpp"

#include <string>

namespace orva::shell {

namespace {

Modifiers mods_from(int m) {
    return Modifiers{(m & kGlfwModControl) != 0, (m & kGlfwModShift) != 0, (m & kGlfwModAlt) != 0,
                     (m & kGlfwModSuper) != 0};
}

// The key the toolkit sees: a letter as the keyboard layout names it, so that Ctrl+A, C, V,
// X and Z of the text fields are the keys that bear those letters.
int toolkit_key(int key, const char* name) {
    const int a = static_cast<int>(Key::A), z = static_cast<int>(Key::Z);
    if (key >= a && key <= z && name && name[0] && !name[1]) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return a + (c - 'a');
        if (c >= 'A' && c <= 'Z') return a + (c - 'A');
    }
    return key;
}

}  // namespace

void take_glfw_key(Context& ctx, int key, int action, int mods, const char* name) {
    if (action != kGlfwRepeat) ctx.feed_key(static_cast<Key>(toolkit_key(key, name)), action == kGlfwPress);
    if (action == kGlfwRelease) return;
    KeyEvent e;
    e.key = static_cast<Key>(key);
    e.repeat = action == kGlfwRepeat;
    e.mods = mods_from(mods);
    if (name) e.text = name;
    ctx.feed_press(std::move(e));
}

}  // namespace orva::shell
