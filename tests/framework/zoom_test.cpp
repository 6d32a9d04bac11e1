// The zoom ladder, the keyboard shortcuts on every layout and the three-button control.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "i18n.hpp"
#include "shell/headless.hpp"
#include "zoom.hpp"

using orva::ThemeSettings;
using orva::shell::Context;
using orva::shell::Headless;
using orva::shell::Key;
using orva::shell::KeyEvent;
using orva::shell::Modifiers;

namespace {

// Non-finite scales, used below to check that a scale which is not a number or is infinite is
// treated as 1.0 when stepped, reset or shown as a percentage.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const Modifiers kCtrl{.ctrl = true};

// Forwards each update to a std::function, so a test can write its frame as a lambda. The function
// must be set before the first update, because calling an empty std::function throws; run_app sets
// it while building the object.
struct Body : orva::shell::Application {
    std::function<void(Context&)> body;
    void update(Context& ctx) override { body(ctx); }
};

// The factory captures the parameter by reference and moves out of it, so it must run once, before
// run_app returns. The test lambdas in turn capture locals by reference, and those must outlive
// every frame that is run.
void run_app(Headless& h, std::function<void(Context&)> body) {
    h.create([&](Context&) {
        auto b = std::make_unique<Body>();
        b->body = std::move(body);
        return b;
    });
}

// The key and the character it reports are separate because they disagree between layouts: on
// AZERTY the Num6 key reports "-".
struct Press {
    Key key;
    Modifiers mods;
    const char* text;
};

// One frame with these presses through zoom_shortcuts: the result, and which presses were
// left unconsumed for the rest of the frame.
struct ShortcutFrame {
    bool changed = false;
    std::vector<bool> consumed;
};
// Queues every press before the single frame, so they compete within one update, and a new
// Headless per call keeps presses from leaking between cases. The flags are appended on each
// update, so an exact comparison of the vector also relies on the body running once.
ShortcutFrame shortcut_frame(ThemeSettings& s, const std::vector<Press>& presses) {
    Headless h;
    ShortcutFrame out;
    run_app(h, [&](Context& ctx) {
        out.changed = orva::zoom_shortcuts(ctx, s);
        for (const KeyEvent& e : ctx.keys().all()) out.consumed.push_back(e.consumed);
    });
    for (const Press& p : presses) h.press(p.key, p.mods, p.text);
    h.frame();
    return out;
}

// The language is global, so it is put back after each test; TearDown also runs when an assertion
// has failed.
class Language : public ::testing::Test {
protected:
    void TearDown() override { orva::LANGUAGE = saved_; }
    // Read while the fixture is constructed, before the test body can switch the language.
    std::uint8_t saved_ = orva::LANGUAGE.load();
};

}  // namespace

TEST(ZoomSteps, UpAndDownTheLadder) {
    struct Case {
        float scale, up, down;
    };
    // A scale within about a thousandth of a rung counts as on it: 1.2495 is taken as 1.25, so up
    // gives 1.5 and not 1.25. 1.0011 is already past 1.0, so down returns to 1.0 instead of 0.9.
    // Outside the ladder both directions land on the nearest end: 3.0 gives 2.0 and 0.2 gives 0.5.
    const Case cases[] = {
        {1.0f, 1.1f, 0.9f},    {0.5f, 0.67f, 0.5f},  {2.0f, 2.0f, 1.75f},  {0.67f, 0.75f, 0.5f},
        {0.6705f, 0.75f, 0.5f}, {1.3f, 1.5f, 1.25f},  {3.0f, 2.0f, 2.0f},   {0.2f, 0.5f, 0.5f},
        {1.2495f, 1.5f, 1.1f},  {1.0009f, 1.1f, 0.9f}, {1.0011f, 1.1f, 1.0f},
        // Not finite: applied as 1.0, so stepped from there.
        {kNaN, 1.1f, 0.9f},     {kInf, 1.1f, 0.9f},   {-kInf, 1.1f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Exact comparison: the result has to be the rung itself, not a sum with rounding error.
        EXPECT_EQ(orva::zoom_step_up(c.scale), c.up);
        EXPECT_EQ(orva::zoom_step_down(c.scale), c.down);
    }
}

TEST(ZoomSteps, ChangeIsMoreThanOneThousandth) {
    EXPECT_FALSE(orva::zoom_scale_changed(1.0f, 1.0009f));
    EXPECT_TRUE(orva::zoom_scale_changed(1.0f, 1.0011f));
    // A plain difference test would miss this, since NaN minus 1.0 is NaN and compares false with
    // the threshold. It must count as a change so that NaN can be replaced by 1.0.
    EXPECT_TRUE(orva::zoom_scale_changed(kNaN, 1.0f));
    EXPECT_TRUE(orva::zoom_scale_changed(kInf, 1.0f));
    EXPECT_FALSE(orva::zoom_scale_changed(kNaN, kNaN));
    EXPECT_FALSE(orva::zoom_scale_changed(kInf, kInf));
}

TEST(ZoomShortcuts, KeysOnEveryLayout) {
    const Modifiers ctrl_shift{.ctrl = true, .shift = true};
    const Modifiers ctrl_alt{.ctrl = true, .alt = true};
    struct Case {
        const char* what;
        float scale;
        Press press;
        float expected;
        bool changed;
        bool consumed;
    };
    // The reported character decides first: Key::Minus reporting ")" is not minus, while
    // Key::Slash reporting "=" zooms in. With no character, the key itself decides. At either end
    // of the ladder the press is consumed although nothing changes, which is why the two flags are
    // separate.
    const Case cases[] = {
        {"US Ctrl =", 1.0f, {Key::Equal, kCtrl, "="}, 1.1f, true, true},
        {"US Ctrl Shift = (Ctrl +)", 1.0f, {Key::Equal, ctrl_shift, "="}, 1.1f, true, true},
        {"US Ctrl -", 1.0f, {Key::Minus, kCtrl, "-"}, 0.9f, true, true},
        {"US Ctrl 0", 1.5f, {Key::Num0, kCtrl, "0"}, 1.0f, true, true},
        {"Ctrl + at the top", 2.0f, {Key::Equal, kCtrl, "="}, 2.0f, false, true},
        {"Ctrl - at the bottom", 0.5f, {Key::Minus, kCtrl, "-"}, 0.5f, false, true},
        {"Ctrl 0 at actual size", 1.0f, {Key::Num0, kCtrl, "0"}, 1.0f, false, true},
        {"0.67 down", 0.67f, {Key::Minus, kCtrl, "-"}, 0.5f, true, true},
        {"0.6705 up", 0.6705f, {Key::Equal, kCtrl, "="}, 0.75f, true, true},
        // AZERTY: 0 is Shift of the à key, - is the 6 key, = (and + with Shift) is right of ).
        {"AZERTY Ctrl à (0)", 1.5f, {Key::Num0, kCtrl, "\u00E0"}, 1.0f, true, true},
        {"AZERTY Ctrl 6 (-)", 1.0f, {Key::Num6, kCtrl, "-"}, 0.9f, true, true},
        {"AZERTY Ctrl =", 1.0f, {Key::Slash, kCtrl, "="}, 1.1f, true, true},
        {"AZERTY Ctrl Shift = (+)", 1.0f, {Key::Slash, ctrl_shift, "="}, 1.1f, true, true},
        {"AZERTY Ctrl ) is not minus", 1.0f, {Key::Minus, kCtrl, ")"}, 1.0f, false, false},
        // A layout whose + has a key of its own.
        {"Ctrl +", 1.0f, {Key::RightBracket, kCtrl, "+"}, 1.1f, true, true},
        {"keypad +", 1.0f, {Key::KpAdd, kCtrl, "+"}, 1.1f, true, true},
        {"keypad -", 1.0f, {Key::KpSubtract, kCtrl, "-"}, 0.9f, true, true},
        {"keypad 0", 1.25f, {Key::Kp0, kCtrl, "0"}, 1.0f, true, true},
        {"no character reported", 1.0f, {Key::Equal, kCtrl, ""}, 1.1f, true, true},
        {"without Ctrl", 1.0f, {Key::Equal, {}, "="}, 1.0f, false, false},
        {"Ctrl Alt (AltGr)", 1.0f, {Key::Equal, ctrl_alt, "="}, 1.0f, false, false},
        {"Ctrl another key", 1.0f, {Key::Num1, kCtrl, "1"}, 1.0f, false, false},
        {"not a number steps from 1.0", kNaN, {Key::Equal, kCtrl, "="}, 1.1f, true, true},
        {"not a number back to 1.0", kNaN, {Key::Num0, kCtrl, "0"}, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThemeSettings s;
        s.scale = c.scale;
        ShortcutFrame f = shortcut_frame(s, {c.press});
        // NaN never compares equal, so the NaN cases pass only if the stored scale was really
        // replaced.
        EXPECT_FLOAT_EQ(s.scale, c.expected);
        EXPECT_EQ(f.changed, c.changed);
        EXPECT_EQ(f.consumed, std::vector<bool>{c.consumed});
    }
}

TEST(ZoomShortcuts, FirstMatchInOrderIsTheOnlyOneConsumed) {
    struct Case {
        const char* what;
        std::vector<Press> presses;
        float expected;
        std::vector<bool> consumed;
    };
    // Priority goes by action, not by order of pressing: 0, then +, then =, then -. In the second
    // case both presses lead to 1.75, so only the flags show which one was taken. In the last, 1.5
    // goes to 1.25 and not on to 1.1, leaving the second press unconsumed.
    const Case cases[] = {
        {"0 before +", {{Key::Equal, kCtrl, "="}, {Key::Num0, kCtrl, "0"}}, 1.0f, {false, true}},
        {"+ before =", {{Key::Equal, kCtrl, "="}, {Key::KpAdd, kCtrl, "+"}}, 1.75f, {false, true}},
        {"= before -", {{Key::Minus, kCtrl, "-"}, {Key::Equal, kCtrl, "="}}, 1.75f, {false, true}},
        {"one press per frame", {{Key::Minus, kCtrl, "-"}, {Key::Minus, kCtrl, "-"}}, 1.25f, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThemeSettings s;
        // From 1.5 reset, up and down give three different results, 1.0, 1.75 and 1.25, and each
        // is a change.
        s.scale = 1.5f;
        ShortcutFrame f = shortcut_frame(s, c.presses);
        EXPECT_TRUE(f.changed);
        EXPECT_FLOAT_EQ(s.scale, c.expected);
        EXPECT_EQ(f.consumed, c.consumed);
    }
}

TEST(ZoomShortcuts, ConsumedPressIsGoneForTheRestOfTheFrame) {
    Headless h;
    ThemeSettings s;
    // Starts true so that the test fails if the body never runs.
    bool seen_after = true;
    run_app(h, [&](Context& ctx) {
        orva::zoom_shortcuts(ctx, s);
        seen_after = ctx.consume_key(Key::Minus, kCtrl);
    });
    h.press(Key::Minus, kCtrl, "-");
    h.frame();
    EXPECT_FLOAT_EQ(s.scale, 0.9f);
    EXPECT_FALSE(seen_after);
}

TEST_F(Language, PercentageAndTooltips) {
    using orva::ZoomButton;
    orva::set_language(orva::Language::Fr);
    EXPECT_EQ(orva::zoom_percent_label(1.25f), "125\u00A0%");
    EXPECT_EQ(orva::zoom_percent_label(0.67f), "67\u00A0%");
    EXPECT_EQ(orva::zoom_percent_label(kNaN), "100\u00A0%");
    // The tooltips use the minus sign U+2212, not the hyphen that the key reports.
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::Out), "R\u00E9duire l'interface (Ctrl \u2212)");
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::Reset), "Taille r\u00E9elle (Ctrl 0)");
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::In), "Agrandir l'interface (Ctrl +)");
    orva::set_language(orva::Language::En);
    EXPECT_EQ(orva::zoom_percent_label(1.25f), "125%");
    // 0.125 is exact in binary, so this is a true half, 12.5; rounding to even would give 12.
    EXPECT_EQ(orva::zoom_percent_label(0.125f), "13%");  // halves away from zero
    // The label is not limited to the ladder, whose top is 2.0.
    EXPECT_EQ(orva::zoom_percent_label(3.0f), "300%");
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::Out), "Zoom out (Ctrl \u2212)");
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::Reset), "Actual size (Ctrl 0)");
    EXPECT_STREQ(orva::zoom_tooltip(ZoomButton::In), "Zoom in (Ctrl +)");
}

TEST(ZoomControl, ButtonsStepResetAndStopAtTheEnds) {
    struct Case {
        const char* button;
        float scale, expected;
        bool changed;
    };
    const Case cases[] = {
        {"orva::zoom::in", 1.0f, 1.1f, true},    {"orva::zoom::out", 1.0f, 0.9f, true},
        {"orva::zoom::reset", 1.25f, 1.0f, true}, {"orva::zoom::reset", 1.0f, 1.0f, false},
        {"orva::zoom::in", 2.0f, 2.0f, false},   {"orva::zoom::out", 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " at " + std::to_string(c.scale));
        Headless h;
        ThemeSettings s;
        s.scale = c.scale;
        // Counts over all frames, including any the click runs, so a change must be reported in
        // exactly one of them.
        int changes = 0;
        run_app(h, [&](Context& ctx) {
            ctx.central_panel({}, [&](orva::shell::Rect) {
                if (orva::zoom_control(s)) ++changes;
            });
        });
        h.frame();
        // Asserted at the ends too: if the click missed its button, a count of 0 would prove
        // nothing.
        ASSERT_TRUE(h.click_item(c.button));
        EXPECT_FLOAT_EQ(s.scale, c.expected);
        EXPECT_EQ(changes, c.changed ? 1 : 0);
    }
}

TEST(ZoomControl, OneRowWithATooltipEvenWhenDisabled) {
    Headless h;
    ThemeSettings s;
    // The top of the ladder, where zooming in has nowhere to go.
    s.scale = 2.0f;
    run_app(h, [&](Context& ctx) {
        ctx.central_panel({}, [&](orva::shell::Rect) { orva::zoom_control(s); });
    });
    h.frame();
    auto out = h.context().noted_item("orva::zoom::out");
    auto reset = h.context().noted_item("orva::zoom::reset");
    auto in = h.context().noted_item("orva::zoom::in");
    // Fatal, because the optionals are dereferenced below.
    ASSERT_TRUE(out && reset && in);
    // Exact equality: neighbouring buttons share an edge, with no gap or overlap.
    EXPECT_EQ(out->right(), reset->x);
    EXPECT_EQ(reset->right(), in->x);
    EXPECT_EQ(out->y, in->y);
    EXPECT_GE(out->w, 20.0f);
    EXPECT_GE(out->h, 20.0f);
    EXPECT_GE(reset->w, 44.0f);

    // Checked before the mouse moves, so that the tooltip seen afterwards comes from hovering.
    EXPECT_FALSE(h.window_shown("##Tooltip_00"));
    h.move_mouse(in->x + in->w / 2, in->y + in->h / 2);
    h.frames(2);
    EXPECT_TRUE(h.window_shown("##Tooltip_00"));
}
