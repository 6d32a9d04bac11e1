#pragma once
// Key events of one frame. ImGui 1.86 keeps only key state, so the shell records every press
// and repeat with its modifiers here; code that acts on a press consumes it so that nobody
// else acts on the same press.
#include <string>
#include <vector>

namespace orva::shell {

// Values are those of GLFW's key codes (printable keys use their US-layout ASCII code).
enum class Key : int {
    Unknown = -1,
    Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47,
    Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Semicolon = 59, Equal = 61,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftBracket = 91, Backslash = 92, RightBracket = 93, GraveAccent = 96,
    Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261,
    Right = 262, Left = 263, Down = 264, Up = 265, PageUp = 266, PageDown = 267,
    Home = 268, End = 269,
    F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Kp0 = 320, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    KpDecimal = 330, KpDivide = 331, KpMultiply = 332, KpSubtract = 333, KpAdd = 334,
    KpEnter = 335, KpEqual = 336,
    LeftShift = 340, LeftControl = 341, LeftAlt = 342, LeftSuper = 343,
    RightShift = 344, RightControl = 345, RightAlt = 346, RightSuper = 347,
};
constexpr int kKeyCount = 512;

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // The "command" modifier of shortcuts: Ctrl here.
    bool command() const { return ctrl; }
    bool none() const { return !ctrl && !shift && !alt && !super; }
    bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
    Key key = Key::Unknown;
    bool repeat = false;
    Modifiers mods;
    // The character the key produces on the current keyboard layout without modifiers
    // (for example "-" for the 6 key of a French layout); empty when not printable.
    std::string text;
    bool consumed = false;
};

class KeyEvents {
public:
    void clear() { events_.clear(); }
    void push(KeyEvent e) { events_.push_back(std::move(e)); }
    std::vector<KeyEvent>& all() { return events_; }
    const std::vector<KeyEvent>& all() const { return events_; }

    // Consumes the first unconsumed press (or repeat) of `key` with exactly `mods`.
    bool consume(Key key, Modifiers mods);
    // Press and repeat events of `key`, consumed or not, whatever the modifiers.
    int count(Key key) const;

private:
    std::vector<KeyEvent> events_;
};

}  // namespace orva::shell
