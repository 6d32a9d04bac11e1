// Keys that reach text fields and photos through real headless frames: taps quicker than the
// frames still each reach the field, the common editing shortcuts work in the fields, and keys
// that arrived while a modal dialog held the window are dropped.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/glfw_input.hpp"
#include "shoot_fixture.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_text_keys_test {

using orva::shell::Key;
using orva::shell::Modifiers;
using shoot::Shoot;

namespace {

constexpr Modifiers kCtrl{.ctrl = true};

struct Tap {
    Key key;
    Modifiers mods = {};
};

// The search field of the filter bar, focused and holding `text`.
void edit_search(Shoot& s, const std::string& text) {
    s.ui.click("Rechercher…");
    s.ui.h.type_text(text);
    s.ui.h.frames_until_input_taken();
    s.ui.h.frame();
    ASSERT_EQ(s.a.search_text, text);
}

// Every tap between the same two frames, then the frames the shell asks for.
void tap_all(Shoot& s, const std::vector<Tap>& taps) {
    for (const Tap& t : taps) s.ui.h.press(t.key, t.mods);
    s.ui.h.frames_until_input_taken();
    s.ui.h.frame();
}

}  // namespace

TEST(TextKeys, EveryQuickTapReachesTheField) {
    const std::string full = "IMG_0001 IMG_0002 IMG_0003 IMG_000004";  // 37 characters
    ASSERT_EQ(full.size(), 37u);
    struct Case {
        const char* what;
        std::vector<Tap> taps;
        std::string after;
    };
    const std::vector<Tap> backspaces(37, Tap{Key::Backspace});
    const Case cases[] = {
        {"37 BackSpace taps empty it", backspaces, ""},
        {"three BackSpace", {{Key::Backspace}, {Key::Backspace}, {Key::Backspace}}, full.substr(0, 34)},
        {"arrows then Delete", {{Key::Left}, {Key::Left}, {Key::Left}, {Key::Delete}, {Key::Delete}},
         full.substr(0, 34) + "4"},
        {"Home then Delete", {{Key::Home}, {Key::Delete}, {Key::Delete}, {Key::Delete}, {Key::Delete}}, full.substr(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot s;
        edit_search(s, full);
        tap_all(s, c.taps);
        EXPECT_EQ(s.a.search_text, c.after);
    }
}

TEST(TextKeys, TypingAndTapsKeepTheirOrder) {
    Shoot s;
    edit_search(s, "");
    // Typing and BackSpace taps between two frames: each character and each tap in turn.
    s.ui.h.type_text("abc");
    s.ui.h.press(Key::Backspace);
    s.ui.h.type_text("d");
    s.ui.h.press(Key::Backspace);
    s.ui.h.press(Key::Backspace);
    s.ui.h.type_text("e");
    s.ui.h.frames_until_input_taken();
    s.ui.h.frame();
    EXPECT_EQ(s.a.search_text, "ae");
}

TEST(TextKeys, EditingShortcutsWorkInTheFields) {
    struct Case {
        const char* what;
        std::vector<Tap> taps;
        std::string typed_after;  // typed once the taps were taken
        std::vector<Tap> then;
        std::string after;
    };
    const Case cases[] = {
        {"Ctrl+A then BackSpace", {{Key::A, kCtrl}, {Key::Backspace}}, "", {}, ""},
        {"Ctrl+A, Ctrl+C, End, Ctrl+V", {{Key::A, kCtrl}, {Key::C, kCtrl}, {Key::End}, {Key::V, kCtrl}}, "", {},
         "nuitnuit"},
        {"Ctrl+A, Ctrl+X, then Ctrl+V twice", {{Key::A, kCtrl}, {Key::X, kCtrl}}, "", {{Key::V, kCtrl}, {Key::V, kCtrl}},
         "nuitnuit"},
        {"Ctrl+Z takes back what was typed", {}, "s", {{Key::Z, kCtrl}}, "nuit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot s;
        edit_search(s, "nuit");
        tap_all(s, c.taps);
        if (!c.typed_after.empty()) {
            s.ui.h.type_text(c.typed_after);
            s.ui.h.frames_until_input_taken();
            s.ui.h.frame();
        }
        tap_all(s, c.then);
        EXPECT_EQ(s.a.search_text, c.after);
    }
}

TEST(TextKeys, EditingChordsActHoweverShortThePress) {
    // Chords as the window system reports them through GLFW's key callback, every event of a
    // chord between the same two frames, in the orders keyboards and input tools send them
    // (a quick one often lets Ctrl go before its letter).
    using orva::shell::kGlfwModControl;
    using orva::shell::kGlfwPress;
    using orva::shell::kGlfwRelease;
    struct Event {
        Key key;
        int action;
        int mods;
    };
    auto chord = [](Key letter, bool ctrl_up_first) {
        std::vector<Event> e{{Key::LeftControl, kGlfwPress, 0}, {letter, kGlfwPress, kGlfwModControl}};
        if (ctrl_up_first) e.push_back({Key::LeftControl, kGlfwRelease, kGlfwModControl});
        e.push_back({letter, kGlfwRelease, ctrl_up_first ? 0 : kGlfwModControl});
        if (!ctrl_up_first) e.push_back({Key::LeftControl, kGlfwRelease, kGlfwModControl});
        return e;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Event>> chords;  // each taken in by the frames before the next
        std::string typed;                       // typed afterwards
        std::string after;
    };
    const Case cases[] = {
        {"Ctrl+A, Ctrl let go first, then typing replaces the text", {chord(Key::A, true)}, "x", "x"},
        {"Ctrl+A, the letter let go first", {chord(Key::A, false)}, "x", "x"},
        {"Ctrl+A, Ctrl+C, Ctrl+V, each let go Ctrl first", {chord(Key::A, true), chord(Key::C, true), chord(Key::V, true)},
         "", "nuit"},
        {"Ctrl+A, Ctrl+X", {chord(Key::A, true), chord(Key::X, true)}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shoot s;
        edit_search(s, "nuit");
        for (const std::vector<Event>& events : c.chords) {
            for (const Event& e : events) {
                const char letter[2] = {static_cast<char>(static_cast<int>(e.key) - 'A' + 'a'), 0};
                const bool is_letter = e.key >= Key::A && e.key <= Key::Z;
                orva::shell::take_glfw_key(s.ui.h.context(), static_cast<int>(e.key), e.action, e.mods,
                                           is_letter ? letter : nullptr);
            }
            s.ui.h.frames_until_input_taken();
            s.ui.h.frame();
        }
        if (!c.typed.empty()) {
            s.ui.h.type_text(c.typed);
            s.ui.h.frames_until_input_taken();
            s.ui.h.frame();
        }
        EXPECT_EQ(s.a.search_text, c.after);
    }
}

TEST(ModalInput, KeysOfTheFolderDialogsTimeAreDropped) {
    Shoot s;
    s.a.current_index = 0;
    const shoot::Path first = s.a.displayed[0];
    const auto untouched = s.a.catalog_entries;
    int asked = 0;
    // While the dialog is open the user types at it; the window queues those keys.
    s.a.folder_picker = [&]() -> std::optional<shoot::Path> {
        ++asked;
        for (Key k : {Key::Num5, Key::Right, Key::X, Key::T, Key::Num3}) s.ui.h.press(k);
        s.ui.h.press(Key::Num2, Modifiers{.shift = true});
        s.ui.h.type_text("x5");
        return std::nullopt;  // cancelled
    };
    s.ui.click("folder-open");
    s.ui.h.frames_until_input_taken();
    s.ui.h.frames(2);
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(s.a.current_index, 0u);
    EXPECT_EQ(s.a.catalog_entries, untouched);
    EXPECT_FALSE(s.a.show_rename);

    // Keys after the dialog act as always.
    s.ui.h.press(Key::Num4);
    s.ui.h.frame();
    EXPECT_EQ(s.a.catalog_entries[first].stars, 4);
}

}  // namespace app_text_keys_test
