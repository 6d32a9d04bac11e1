// The naming variables' reference list in the Display window: closed at first, the seventeen
// rows in table order once opened, in the current language, and nothing happens on a row click.
#include <gtest/gtest.h>

#include <string>

#include "app_ui.hpp"
#include "vars/variables.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_variables_list_test {

using app_ui::AppUi;

namespace {

struct VariablesList : ::testing::Test {
    VariablesList() {
        ui.app().show_display = true;
        ui.h.frames(3);
        ui.forget_saved();
    }
    std::string row(std::size_t i) { return std::string("variables/") + vars::NAMING_VARIABLES[i].variable; }
    AppUi ui;
};

TEST_F(VariablesList, OpensOnItsHeaderAndListsEveryVariableInOrder) {
    ASSERT_TRUE(ui.noted("variables/header"));
    EXPECT_FALSE(ui.noted(row(0)));

    ui.click("variables/header");
    ui.h.frame();
    float last_y = -1;
    for (std::size_t i = 0; i < vars::NAMING_VARIABLES.size(); ++i) {
        SCOPED_TRACE(row(i));
        const auto r = ui.h.context().noted_item(row(i));
        ASSERT_TRUE(r.has_value());
        EXPECT_GT(r->y, last_y);
        last_y = r->y;
    }

    // A row is text only.
    const std::string pattern = ui.app().thumbnail_label_pattern;
    ui.click(row(3));
    EXPECT_EQ(ui.app().thumbnail_label_pattern, pattern);
    EXPECT_FALSE(ui.saved().has_value());
    EXPECT_TRUE(ui.noted(row(3)));

    ui.click("variables/header");
    ui.h.frame();
    EXPECT_FALSE(ui.noted(row(0)));
}

TEST_F(VariablesList, DescriptionsFollowTheLanguage) {
    const std::size_t camera = 12;  // "boîtier" / "camera body"
    ASSERT_EQ(std::string(vars::NAMING_VARIABLES[camera].variable), "{camera}");
    ui.click("variables/header");
    ui.h.frame();
    const auto french = ui.h.context().noted_item(row(camera));
    ASSERT_TRUE(french.has_value());

    ui.click("English");
    // The English title is a section of its own, closed at first.
    EXPECT_FALSE(ui.noted(row(camera)));
    ui.click("variables/header");
    ui.h.frame();
    const auto english = ui.h.context().noted_item(row(camera));
    ASSERT_TRUE(english.has_value());
    EXPECT_GT(english->w, french->w + 10);
}

}  // namespace

}  // namespace app_variables_list_test
