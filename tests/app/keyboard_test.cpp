// The culling shortcuts: which actions a frame's key presses give, and what they do to the
// record when driven through real headless frames.
#include <gtest/gtest.h>

#include <map>

#include "app/app.hpp"
#include "app/frame/keyboard.hpp"
#include "app_ui.hpp"
#include "imgui_internal.h"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_keyboard_test {

using app::App;
using app::KeyAction;
using orva::shell::Key;
using orva::shell::KeyEvent;
using orva::shell::Modifiers;
using model::ViewMode;
using Path = std::filesystem::path;
using Tag = KeyAction::Tag;

namespace {

// The defaults give a fresh press with no modifiers that nothing has taken yet, so a case spells
// out only what differs; fields not set here keep KeyEvent's own defaults.
KeyEvent ev(Key k, Modifiers mods = {}, bool repeat = false, bool consumed = false) {
    KeyEvent e;
    e.key = k;
    e.mods = mods;
    e.repeat = repeat;
    e.consumed = consumed;
    return e;
}
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};

KeyAction act(Tag t, std::int32_t v = 0) { return KeyAction{t, v}; }

}  // namespace

// Huge cells, a negative size and NaN all give 1, so an arrow key still moves. Smaller cells make
// longer rows, 6 at size 200 and 11 at 100; size 0 is accepted and gives 58.
TEST(KeyActions, GridRowStep) {
    struct Case {
        float size;
        std::int32_t step;
    };
    for (const Case& c : {Case{200, 6}, Case{1400, 1}, Case{100, 11}, Case{0, 58}, Case{5000, 1}, Case{-100, 1},
                          Case{std::numeric_limits<float>::quiet_NaN(), 1}})
        EXPECT_EQ(app::grid_row_step(c.size), c.step) << c.size;
}

// Calls collect_key_actions directly, without an App or a frame, so a case depends only on its
// events, view mode and cell size.
TEST(KeyActions, Collection) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        model::ViewMode mode;
        float size;
        std::vector<KeyAction> expected;
    };
    // A key without a meaning in the given mode gives no action at all, so expected can be shorter
    // than events. The mode stays the same for all events of a case: Enter followed by R in the
    // grid gives ToggleLoupe alone, though R would crop in the loupe.
    const std::vector<Case> cases = {
        {"every repeat moves",
         {ev(Key::Right), ev(Key::Right, {}, true), ev(Key::Right, {}, true), ev(Key::Right, {}, true),
          ev(Key::Right, {}, true)},
         model::ViewMode::Grid, 200, std::vector<KeyAction>(5, act(Tag::Move, 1))},
        {"a repeat alone is a press", {ev(Key::Left, {}, true)}, model::ViewMode::Loupe, 200, {act(Tag::Move, -1)}},
        {"vertical arrows in the grid", {ev(Key::Up), ev(Key::Down)}, model::ViewMode::Grid, 200,
         {act(Tag::Move, -6), act(Tag::Move, 6)}},
        {"large cells step one", {ev(Key::Down)}, model::ViewMode::Grid, 1400, {act(Tag::Move, 1)}},
        {"vertical arrows only in the grid", {ev(Key::Down), ev(Key::Up)}, model::ViewMode::Loupe, 200, {}},
        {"Enter and Space toggle each", {ev(Key::Space), ev(Key::Enter)}, model::ViewMode::Grid, 200,
         {act(Tag::ToggleLoupe), act(Tag::ToggleLoupe)}},
        {"Escape in the grid", {ev(Key::Escape)}, model::ViewMode::Grid, 200, {}},
        {"Escape in the loupe", {ev(Key::Escape)}, model::ViewMode::Loupe, 200, {act(Tag::Back)}},
        {"Escape in compare", {ev(Key::Escape)}, model::ViewMode::Compare, 200, {act(Tag::Back)}},
        {"R only in the loupe", {ev(Key::R)}, model::ViewMode::Grid, 200, {}},
        {"R in compare", {ev(Key::R)}, model::ViewMode::Compare, 200, {}},
        {"R in the loupe", {ev(Key::R)}, model::ViewMode::Loupe, 200, {act(Tag::Crop)}},
        {"mode of the frame's start", {ev(Key::Enter), ev(Key::R)}, model::ViewMode::Grid, 200,
         {act(Tag::ToggleLoupe)}},
        {"digit", {ev(Key::Num4)}, model::ViewMode::Grid, 200, {act(Tag::SetRating, 4)}},
        {"digit 0 clears", {ev(Key::Num0)}, model::ViewMode::Grid, 200, {act(Tag::SetRating, 0)}},
        {"Shift digit", {ev(Key::Num3, kShift)}, model::ViewMode::Compare, 200, {act(Tag::SetLabel, 3)}},
        {"Shift of each press", {ev(Key::Num3, kShift), ev(Key::Num3), ev(Key::Num2, kShift)}, model::ViewMode::Grid,
         200, {act(Tag::SetLabel, 3), act(Tag::SetRating, 3), act(Tag::SetLabel, 2)}},
        {"digits above 5 do nothing", {ev(Key::Num6), ev(Key::Num9)}, model::ViewMode::Grid, 200, {}},
        {"Ctrl is ignored", {ev(Key::Num4, kCtrl)}, model::ViewMode::Grid, 200, {act(Tag::SetRating, 4)}},
        {"a press taken by the zoom", {ev(Key::Num0, kCtrl, false, true)}, model::ViewMode::Grid, 200, {}},
        {"the order of the presses",
         {ev(Key::F2), ev(Key::T), ev(Key::X), ev(Key::Num2), ev(Key::R), ev(Key::C), ev(Key::Escape), ev(Key::Enter),
          ev(Key::Left), ev(Key::Right), ev(Key::Num2)},
         model::ViewMode::Loupe, 200,
         {act(Tag::OpenRename), act(Tag::ToggleTag), act(Tag::ToggleReject), act(Tag::SetRating, 2), act(Tag::Crop),
          act(Tag::CompareBurst), act(Tag::Back), act(Tag::ToggleLoupe), act(Tag::Move, -1), act(Tag::Move, 1),
          act(Tag::SetRating, 2)}},
    };
    // Copied, because collect_key_actions marks the events it uses as consumed and cases is const.
    for (Case c : cases) {
        // Noted before the call: one case starts with an event already consumed, which must not
        // count as newly taken.
        std::vector<bool> taken_before;
        for (const KeyEvent& e : c.events) taken_before.push_back(e.consumed);
        const std::vector<KeyAction> got = app::collect_key_actions(c.events, c.mode, c.size);
        EXPECT_EQ(got, c.expected) << c.what;
        // A press that gave an action is consumed; the others are left as they were.
        std::size_t consumed_now = 0;
        // The else belongs to the inner if: an event that went from free to consumed is counted,
        // and any other must have kept its flag.
        for (std::size_t i = 0; i < c.events.size(); ++i)
            if (c.events[i].consumed && !taken_before[i]) ++consumed_now;
            else EXPECT_EQ(c.events[i].consumed, taken_before[i]) << c.what << " event " << i;
        EXPECT_EQ(consumed_now, got.size()) << c.what;
    }
}

namespace {

// Runs whole frames of a headless UI: keys are queued, a frame is drawn, and the tests read the
// App's state. GoogleTest builds a new fixture for each test, so no selection, rating or view
// carries over.
class Keys : public ::testing::Test {
protected:
    app_ui::AppUi ui;
    // Bound to the App inside ui, so ui has to be declared first: members are initialised in the
    // order of their declaration.
    App& a = ui.app();

    static Path p(const std::string& n) { return Path("/shoot") / n; }
    // Replaces the folder with photos named 0.jpg, 1.jpg and so on, then rebuilds displayed, whose
    // positions the selection uses. It does not itself clear catalog_entries, the view or the
    // band.
    void folder_of(std::size_t n) {
        a.folder_photos.clear();
        for (std::size_t i = 0; i < n; ++i) a.folder_photos.push_back(p(std::to_string(i) + ".jpg"));
        a.rebuild_displayed();
    }
    // Each call is a frame of its own. Tests that need several keys in one frame queue them
    // through ui.h.press and draw once.
    void press(Key k, Modifiers m = {}) {
        ui.h.press(k, m);
        ui.h.frame();
    }
    // Uses find, since operator[] would add an empty entry for a photo never rated. A missing
    // entry counts as 0 stars; an index past displayed throws from at.
    std::uint8_t stars(std::size_t i) {
        auto it = a.catalog_entries.find(a.displayed.at(i));
        return it == a.catalog_entries.end() ? 0 : it->second.stars;
    }
};

}  // namespace

TEST_F(Keys, RatingAndLabelKeys) {
    folder_of(3);
    // The middle photo of three, so that the last checks can catch a key that reaches a neighbour
    // on either side.
    a.current_index = 1;
    press(Key::Num4);
    EXPECT_EQ(stars(1), 4);
    press(Key::Num4);
    EXPECT_EQ(stars(1), 4) << "the rating key does not toggle";
    press(Key::Num3, kShift);
    EXPECT_EQ(a.catalog_entries[a.displayed[1]].color, 3);
    press(Key::Num3, kShift);
    EXPECT_EQ(a.catalog_entries[a.displayed[1]].color, std::nullopt) << "Shift 3 on label 3 removes it";
    press(Key::X);
    press(Key::T);
    EXPECT_TRUE(a.catalog_entries[a.displayed[1]].reject);
    EXPECT_TRUE(a.catalog_entries[a.displayed[1]].tagged);
    press(Key::Num0);
    EXPECT_EQ(stars(1), 0);
    EXPECT_EQ(stars(0), 0);
    EXPECT_EQ(stars(2), 0);
}

// Ctrl alone does not stop a digit from rating, as the Collection table shows for Ctrl 4. The
// rating survives here because the zoom consumes the press before the key actions are collected,
// so that order must hold.
TEST_F(Keys, CtrlZeroResetsTheZoomAndNotTheRating) {
    folder_of(2);
    a.catalog_entries[a.displayed[0]].stars = 3;
    a.settings.appearance.scale = 1.5f;
    press(Key::Num0, kCtrl);
    EXPECT_EQ(a.settings.appearance.scale, 1.0f);
    EXPECT_EQ(stars(0), 3);
}

TEST_F(Keys, NothingWhileAWidgetHasTheKeyboard) {
    folder_of(2);
    // What an active text field does every frame: it asks for text input in the next one.
    ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    ui.h.press(Key::X);
    ui.h.press(Key::Num4);
    ui.h.press(Key::Enter);
    ui.h.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(a.catalog_entries.empty());
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    // Focus gone: the same keys act again.
    press(Key::Num4);
    // ImGui drops the request at each new frame unless it is made again, so it held for one frame
    // only. current_index was not set: the key acts on the first photo.
    EXPECT_EQ(stars(0), 4);
}

// Moves wrap over the ten photos: Down from 8 is 8 + 6 = 14, which is 4, and Up from 2 is 2 - 6 =
// -4, which is 6. With nothing selected, Left lands on the last photo, 9.
TEST_F(Keys, MovesWrapAround) {
    folder_of(10);
    struct Case {
        std::optional<std::size_t> from;
        Key key;
        std::size_t to;
    };
    for (const Case& c : {Case{9, Key::Right, 0}, Case{std::nullopt, Key::Left, 9}, Case{8, Key::Down, 4},
                          Case{2, Key::Up, 6}, Case{3, Key::Right, 4}}) {
        a.current_index = c.from;
        press(c.key);
        EXPECT_EQ(a.current_index, c.to) << "from " << c.from.value_or(99) << " key " << static_cast<int>(c.key);
    }
    // Five presses of one frame (a press and its repeats) move by five.
    a.current_index = 0;
    for (int i = 0; i < 5; ++i) ui.h.press(Key::Right, {}, {}, i > 0);
    ui.h.frame();
    EXPECT_EQ(a.current_index, 5u);
    // The row step follows the cell size.
    a.thumbnail_size = 1400;
    a.current_index = 0;
    press(Key::Down);
    EXPECT_EQ(a.current_index, 1u);
}

TEST_F(Keys, EveryPressOfAFrameActsInItsOrder) {
    // Forty presses of a fast culling pass: ratings, labels, flags and moves, with repeats.
    struct Press {
        Key key;
        Modifiers mods = {};
        bool repeat = false;
    };
    // With 20 photos and a row step of 6, the selection goes 0, 1, 2, 4, then Down to 10, back to
    // 8, Up to 2, on to 3, 9, 15, 14, 15, then Up to 9, over to 10 and back to 9. A change in this
    // list moves the photos expected below.
    const std::vector<Press> presses = {
        {Key::Num3}, {Key::Right}, {Key::Num3}, {Key::Right}, {Key::Num5}, {Key::Right}, {Key::Right, {}, true},
        {Key::Num1, kShift}, {Key::X}, {Key::Down}, {Key::Num2}, {Key::T}, {Key::Left}, {Key::Left, {}, true},
        {Key::Num4}, {Key::Num4, kShift}, {Key::Up}, {Key::X}, {Key::Num0}, {Key::Right}, {Key::Num2, kShift},
        {Key::T}, {Key::T}, {Key::Down}, {Key::Down, {}, true}, {Key::Num1}, {Key::Num3, kShift}, {Key::Num3, kShift},
        {Key::Left}, {Key::Num5}, {Key::X}, {Key::Right}, {Key::Num2}, {Key::Num5, kShift}, {Key::Up},
        {Key::Num4}, {Key::Right}, {Key::T}, {Key::Num1}, {Key::Left},
    };
    ASSERT_EQ(presses.size(), 40u);
    // Copies the result, because both runs use the same App and the second clears what the first
    // left.
    struct Outcome {
        std::map<Path, model::ImageMeta> entries;
        std::optional<std::size_t> current;
    };
    auto run = [&](bool one_frame) {
        folder_of(20);
        // Needed between the runs: X, T and a repeated label toggle, so entries left from the
        // first run would be flipped by the second.
        a.catalog_entries.clear();
        a.current_index = 0;
        for (const Press& k : presses) {
            ui.h.press(k.key, k.mods, {}, k.repeat);
            if (!one_frame) ui.h.frame();
        }
        if (one_frame) ui.h.frame();
        return Outcome{{a.catalog_entries.begin(), a.catalog_entries.end()}, a.current_index};
    };
    const Outcome apart = run(false);
    const Outcome together = run(true);
    EXPECT_EQ(together.current, apart.current);
    EXPECT_EQ(together.entries, apart.entries);
    // The first pairs rated the photo they were pressed on, then moved on.
    const auto& shown = a.displayed;
    EXPECT_EQ(together.entries.at(shown[0]).stars, 3);
    EXPECT_EQ(together.entries.at(shown[1]).stars, 3);
    EXPECT_EQ(together.entries.at(shown[2]).stars, 0) << "rated 5, then 0 after coming back up";
    EXPECT_TRUE(together.entries.at(shown[2]).reject);
    EXPECT_EQ(together.entries.at(shown[15]).color, 5);
    EXPECT_EQ(together.current, 9u);
}

// With a band in the loupe, arrows step through band_list and not through the folder. The
// selection follows to where the band photo stands in displayed, here 4 and then 1.
TEST_F(Keys, MovesInTheBurstBand) {
    folder_of(6);
    a.view_mode = model::ViewMode::Loupe;
    a.band_list = {p("4.jpg"), p("1.jpg"), p("absent.jpg")};
    a.band_position = 0;
    a.current_index = 4;
    press(Key::Right);
    EXPECT_EQ(a.band_position, 1u);
    EXPECT_EQ(a.current_index, 1u);
    press(Key::Right);
    EXPECT_EQ(a.band_position, 2u);
    EXPECT_EQ(a.current_index, 1u) << "a band photo that is not displayed leaves the selection";
    press(Key::Right);
    EXPECT_EQ(a.band_position, 0u);
    EXPECT_EQ(a.current_index, 4u);
}

// Checks that the visible window, compare_panes wide from compare_first, follows the focus: with
// two panes, focus 2 needs first 1, focus 0 needs 0, and Left from 0 wraps to 3, which needs 2.
TEST_F(Keys, MovesInCompare) {
    folder_of(4);
    a.toggle_compare();
    ASSERT_EQ(a.view_mode, model::ViewMode::Compare);
    a.compare_panes = 2;
    a.compare_focused = 1;
    a.compare_first = 0;
    press(Key::Right);
    EXPECT_EQ(a.compare_focused, 2u);
    EXPECT_EQ(a.compare_first, 1u);
    a.compare_focused = 3;
    a.compare_first = 2;
    press(Key::Right);
    EXPECT_EQ(a.compare_focused, 0u);
    EXPECT_EQ(a.compare_first, 0u);
    press(Key::Left);
    EXPECT_EQ(a.compare_focused, 3u);
    EXPECT_EQ(a.compare_first, 2u);
    press(Key::Down);
    EXPECT_EQ(a.compare_focused, 3u) << "no vertical moves in compare";
}

TEST_F(Keys, ViewChanges) {
    folder_of(3);
    // Enter opens the loupe; an R of the same frame was read in the grid and does nothing.
    ui.h.press(Key::Enter);
    ui.h.press(Key::R);
    ui.h.frame();
    EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    EXPECT_FALSE(a.crop_mode);
    // Space back to the grid drops the band.
    a.band_list = {p("0.jpg"), p("1.jpg")};
    press(Key::Space);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_EQ(a.band_list, std::nullopt);
    // Escape in the grid does nothing.
    a.band_list = {p("0.jpg"), p("1.jpg")};
    press(Key::Escape);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_TRUE(a.band_list.has_value());
    a.band_list.reset();
    // C enters compare, Enter leaves it for the grid; F2 opens the Batch rename window.
    a.view_mode = model::ViewMode::Loupe;
    press(Key::C);
    EXPECT_EQ(a.view_mode, model::ViewMode::Compare);
    press(Key::Enter);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    press(Key::C);
    press(Key::C);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    press(Key::F2);
    EXPECT_TRUE(a.show_rename);
}

TEST_F(Keys, CropTool) {
    folder_of(3);
    a.view_mode = model::ViewMode::Loupe;
    // Starts with a stored crop, so that opening the tool can be seen to load it. The zoom of 4
    // and the ratio of 1.5 below are leftovers that opening must reset.
    a.crops[a.displayed[0]] = {0.1f, 0.1f, 0.9f, 0.9f};
    a.loupe_zoom = 4.0f;
    a.crop_ratio = 1.5f;
    press(Key::R);
    ASSERT_TRUE(a.crop_mode);
    EXPECT_EQ(a.crop_rect, (model::CropRect{0.1f, 0.1f, 0.9f, 0.9f}));
    EXPECT_EQ(a.crop_ratio, std::nullopt);
    EXPECT_EQ(a.loupe_zoom, 1.0f);
    // Escape cancels the crop and stays in the loupe; the stored crop is kept.
    a.crop_rect = {0.3f, 0.3f, 0.7f, 0.7f};
    press(Key::Escape);
    EXPECT_FALSE(a.crop_mode);
    EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    EXPECT_EQ(a.crop_for_path(a.displayed[0]), (model::CropRect{0.1f, 0.1f, 0.9f, 0.9f}));
    // Enter and R confirm.
    for (Key confirm : {Key::Enter, Key::R}) {
        press(Key::R);
        ASSERT_TRUE(a.crop_mode);
        a.crop_rect = {0.2f, 0.0f, 1.0f, 1.0f};
        // Outside the crop tool Enter would leave the loupe; with the tool open it stores
        // crop_rect and the view stays.
        press(confirm);
        EXPECT_FALSE(a.crop_mode);
        EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
        EXPECT_EQ(a.crop_for_path(a.displayed[0]), (model::CropRect{0.2f, 0.0f, 1.0f, 1.0f}));
        // The second round then starts without a stored crop, so the one it finds must come from
        // its own confirming key.
        a.crops.clear();
    }
}

// A crop rectangle belongs to the photo it was drawn on, so leaving that photo has to drop it;
// otherwise the next Enter could store it on another one.
TEST_F(Keys, MovingWhileCroppingStoresNothing) {
    folder_of(3);
    a.view_mode = model::ViewMode::Loupe;
    press(Key::R);
    ASSERT_TRUE(a.crop_mode);
    a.crop_rect = {0.25f, 0.25f, 0.75f, 0.75f};
    press(Key::Right);
    EXPECT_FALSE(a.crop_mode) << "another photo: the crop tool is left";
    EXPECT_EQ(a.current_index, 1u);
    press(Key::Enter);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_TRUE(a.crops.empty()) << "nothing stored on either photo";

    // The view switched to the grid by a control between two frames.
    a.view_mode = model::ViewMode::Loupe;
    press(Key::R);
    ASSERT_TRUE(a.crop_mode);
    a.crop_rect = {0.25f, 0.25f, 0.75f, 0.75f};
    // Set directly, without a key, so only the following frame can notice that the loupe is gone
    // and close the tool.
    a.view_mode = model::ViewMode::Grid;
    ui.h.frame();
    EXPECT_FALSE(a.crop_mode);
    a.current_index = 1;
    a.view_mode = model::ViewMode::Loupe;
    press(Key::Enter);
    EXPECT_TRUE(a.crops.empty());
}

// Covers the way from loupe over compare to grid: the photo focused last in compare becomes the
// selection, and keys in the grid must go by it and not by the band the loupe had.
TEST_F(Keys, GridAfterCompareRatesTheSelectedPhoto) {
    folder_of(5);
    const Path b1 = a.displayed[1], b2 = a.displayed[2], b3 = a.displayed[3];
    a.bursts = {{b1, b2, b3}};
    // Maps each path to its group in bursts, so the two must agree; all three belong to group 0.
    a.burst_index = {{b1, 0}, {b2, 0}, {b3, 0}};
    // Loupe on the burst's first photo, with its band.
    a.view_mode = model::ViewMode::Loupe;
    a.current_index = 1;
    a.band_list = a.bursts[0];
    a.band_position = 0;
    press(Key::C);
    ASSERT_EQ(a.view_mode, model::ViewMode::Compare);
    press(Key::Right);
    press(Key::Right);
    press(Key::Escape);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_EQ(a.current_index, 3u);
    // band_position was 0 before compare, so a band still in use would send this rating to photo
    // 1.
    press(Key::Num2);
    EXPECT_EQ(stars(3), 2) << "the photo shown as selected";
    EXPECT_EQ(stars(1), 0) << "not the band's photo";
}

}  // namespace app_keyboard_test
