#pragma once
// The window system's key events as the native run loop receives them from GLFW, handed to the
// context's input queue. Kept apart from the loop so that tests can drive the same path with
// GLFW's own codes, without a window.
#include "context.hpp"

namespace orva::shell {

// GLFW's values (checked against GLFW's header where the loop is built).
inline constexpr int kGlfwRelease = 0;
inline constexpr int kGlfwPress = 1;
inline constexpr int kGlfwRepeat = 2;
inline constexpr int kGlfwModShift = 0x1;
inline constexpr int kGlfwModControl = 0x2;
inline constexpr int kGlfwModAlt = 0x4;
inline constexpr int kGlfwModSuper = 0x8;

// One key callback: `key` and `mods` as GLFW gives them, `name` the key's name on the current
// keyboard layout (glfwGetKeyName; null when it has none). Every change of state goes to the
// toolkit in order; the frame's key events get the presses and repeats.
void take_glfw_key(Context& ctx, int key, int action, int mods, const char* name);

}  // namespace orva::shell
