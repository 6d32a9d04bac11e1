// The segmented choice row in a window of its own: the current option highlighted and no
// other, buttons at least 24 high and 2 apart, a click on another option storing its value
// and raising the changed flag, a click on the current one doing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/choice_list.hpp"
#include "app/ui/colors.hpp"
#include "fonts.hpp"
#include "shell/headless.hpp"
#include "shoot_fixture.hpp"
#include "theme.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_choice_list_test {

using orva::shell::Context;
using orva::shell::Headless;
using orva::shell::Rect;

namespace {

struct Host : orva::shell::Application {
    std::function<void()> body;
    void update(Context&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 200));
        ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (body) body();
        ImGui::End();
    }
};

// One window holding a choice row over `T`, with the Paper palette.
template <class T>
struct RowHost {
    Headless h;
    std::vector<app::Choice<T>> options;
    T value;
    bool changed = false;

    RowHost(std::vector<app::Choice<T>> choices, T start) : options(std::move(choices)), value(start) {
        h.create([&](Context& ctx) {
            orva::register_fonts(ctx);
            orva::ThemeSettings s;
            s.theme = orva::ThemeChoice::Paper;
            orva::apply_theme(ctx, s);
            auto a = std::make_unique<Host>();
            a->body = [this] { app::choice_row<T>(options, value, changed); };
            return a;
        });
        h.frames(2);
    }
    Rect button(const char* label) { return h.context().noted_item(label).value_or(Rect{}); }
    bool highlighted(const char* label) {
        return shoot::drawn_in(h, button(label), orva::slot_color(app::ui::kAccentSoftFill));
    }
    // Clicks the option and then moves the pointer away, so that no hover tints a button.
    void click(const char* label) {
        ASSERT_TRUE(h.click_item(label)) << label;
        h.move_mouse(590, 190);
        h.frames(2);
    }
};

}  // namespace

TEST(ChoiceRow, OnlyTheCurrentOptionIsHighlighted) {
    RowHost<std::uint8_t> row({{0, "Nom"}, {1, "Notes"}, {2, "Date"}}, 1);
    const char* labels[] = {"Nom", "Notes", "Date"};
    for (int i = 0; i < 3; ++i) {
        const Rect r = row.button(labels[i]);
        EXPECT_GE(r.h, 24.0f) << labels[i];
        if (i > 0) {
            EXPECT_NEAR(r.x - row.button(labels[i - 1]).right(), 2.0f, 0.01f) << labels[i];
        }
        const bool current = i == 1;
        EXPECT_EQ(row.highlighted(labels[i]), current) << labels[i];
        // Text: slot 19 on the current option, slot 21 on the others.
        EXPECT_EQ(shoot::drawn_in(row.h, r, orva::slot_color(app::ui::kText)), current) << labels[i];
        EXPECT_EQ(shoot::drawn_in(row.h, r, orva::slot_color(app::ui::kMutedText)), !current) << labels[i];
    }
}

TEST(ChoiceRow, ClicksStoreAnotherValueAndTheCurrentOneChangesNothing) {
    struct Case {
        std::uint8_t start;
        bool changed_before;
        const char* click;
        std::uint8_t after;
        bool changed_after;
    };
    const Case cases[] = {
        {1, false, "Date", 2, true},
        {1, false, "Notes", 1, false},  // the current option
        {1, true, "Notes", 1, true},    // the flag is never cleared
        {7, false, "Nom", 0, true},     // a value no option has
    };
    for (const Case& c : cases) {
        RowHost<std::uint8_t> row({{0, "Nom"}, {1, "Notes"}, {2, "Date"}}, c.start);
        row.changed = c.changed_before;
        row.click(c.click);
        EXPECT_EQ(row.value, c.after) << c.click;
        EXPECT_EQ(row.changed, c.changed_after) << c.click;
        EXPECT_TRUE(row.highlighted(c.click)) << c.click;
    }
}

TEST(ChoiceRow, AValueNoOptionHasHighlightsNothing) {
    RowHost<std::uint8_t> row({{0, "Nom"}, {1, "Notes"}}, 7);
    EXPECT_FALSE(row.highlighted("Nom"));
    EXPECT_FALSE(row.highlighted("Notes"));
}

TEST(ChoiceRow, OptionalRatioMatchesOnlyExactlyOrWhenBothAreAbsent) {
    using Ratio = std::optional<float>;
    const std::vector<app::Choice<Ratio>> options = {{std::nullopt, "Libre"}, {1.5f, "3:2"}, {1.0f, "1:1"}};
    struct Case {
        Ratio value;
        const char* lit;  // nullptr: none
    };
    const Case cases[] = {
        {std::nullopt, "Libre"},
        {1.5f, "3:2"},
        {1.0f, "1:1"},
        {std::nextafter(1.5f, 2.0f), nullptr},
        {0.0f, nullptr},
    };
    for (const Case& c : cases) {
        RowHost<Ratio> row(options, c.value);
        for (const char* l : {"Libre", "3:2", "1:1"})
            EXPECT_EQ(row.highlighted(l), c.lit && std::string(c.lit) == l) << l;
    }
    RowHost<Ratio> row(options, std::nextafter(1.5f, 2.0f));
    row.click("3:2");
    EXPECT_EQ(row.value, Ratio(1.5f));
    EXPECT_TRUE(row.changed);
    row.changed = false;
    row.click("Libre");
    EXPECT_EQ(row.value, std::nullopt);
    EXPECT_TRUE(row.changed);
}

}  // namespace app_choice_list_test
