// The About window: its start-up option is saved at once, its own close control closes it,
// and what it says about the shipped components matches the third-party list installed
// beside the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "about.hpp"
#include "app/windows/about_window.hpp"
#include "app_ui.hpp"
#include "imgui_internal.h"
#include "support/program.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_about_window_test {

using app_ui::AppUi;

namespace {

app::Settings about_open() { return app::Settings{}; }

// Screen position of the centre of a window's title-bar close button.
ImVec2 close_button_of(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w) return ImVec2(-1, -1);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = w->TitleBarHeight() - style.FramePadding.y * 2;
    return ImVec2(w->Pos.x + w->Size.x - style.FramePadding.x - font * 0.5f, w->Pos.y + style.FramePadding.y + font * 0.5f);
}

struct ListRow {
    std::string component, licence, text_file;
};

// The rows of a THIRD-PARTY.md table (every "|" line but the header and the rule).
std::vector<ListRow> read_list(const std::filesystem::path& file) {
    std::vector<ListRow> rows;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("|", 0) != 0 || line.rfind("| Component", 0) == 0 || line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) {
            const auto a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        if (cells.size() >= 3) rows.push_back({cells[0], cells[1], cells[2]});
    }
    return rows;
}

std::filesystem::path licence_dir() { return testing_support::program_dir() / "licences"; }

}  // namespace

TEST(AboutWindow, StartupOptionIsSavedAtOnceAndTheWindowStaysOpen) {
    AppUi ui(about_open());
    ASSERT_TRUE(ui.h.window_shown("###orva_about"));
    ui.click("about_hide");
    EXPECT_TRUE(ui.app().hide_about_checkbox);
    EXPECT_TRUE(ui.app().about_open);
    auto saved = ui.saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->hide_about_on_startup);
    // Unticking it again brings the window back at the following start.
    ui.click("about_hide");
    EXPECT_FALSE(ui.saved()->hide_about_on_startup);
}

TEST(AboutWindow, OwnCloseControlClosesAndTheCommandBarReopens) {
    AppUi ui(about_open());
    ImVec2 close = close_button_of("###orva_about");
    ui.h.click(close.x, close.y);
    EXPECT_FALSE(ui.app().about_open);
    ui.h.frame();
    EXPECT_FALSE(ui.h.window_shown("###orva_about"));
    ui.click("circle-help");
    ui.h.frame();
    EXPECT_TRUE(ui.app().about_open);
    EXPECT_TRUE(ui.h.window_shown("###orva_about"));
}

TEST(AboutWindow, ShippedRowsMatchTheInstalledThirdPartyList) {
    const std::vector<ListRow> list = read_list(licence_dir() / "THIRD-PARTY.md");
    ASSERT_FALSE(list.empty());

    // The count shown is the number of components in the list that ships.
    EXPECT_EQ(app::third_party_count(), list.size());
    const orva::AboutInfo info = app::about_info();
    ASSERT_EQ(info.extra_shipped_rows.size(), 1u);
    EXPECT_NE(info.extra_shipped_rows[0].component.find(std::to_string(list.size())), std::string::npos);
    EXPECT_NE(info.extra_shipped_rows[0].component.find("licences/THIRD-PARTY.md"), std::string::npos);
    EXPECT_TRUE(info.online_service_rows.empty());

    // Every listed component has its licence text beside the binary.
    std::set<std::string> ids;
    for (const ListRow& r : list) {
        const auto text = licence_dir() / r.text_file;
        EXPECT_TRUE(std::filesystem::is_regular_file(text) && std::filesystem::file_size(text) > 0) << r.text_file;
        std::string expr = r.licence;
        for (const char* op : {" AND ", " OR "})
            for (std::size_t p; (p = expr.find(op)) != std::string::npos;) expr.replace(p, std::strlen(op), ",");
        if (auto w = expr.find(" WITH "); w != std::string::npos) expr = expr.substr(0, w);
        std::stringstream ss(expr);
        for (std::string id; std::getline(ss, id, ',');) ids.insert(id);
    }
    // The licence column names exactly the identifiers the list uses.
    std::set<std::string> shown;
    std::stringstream ss(info.extra_shipped_rows[0].licence);
    for (std::string id; std::getline(ss, id, ',');) shown.insert(id.substr(id.find_first_not_of(' ')));
    EXPECT_EQ(shown, ids);

    // The framework's built-in rows name listed components under the same licences.
    for (const orva::AboutRow& row : orva::builtin_shipped_rows()) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const ListRow& r) { return r.component.rfind(row.component, 0) == 0; });
        ASSERT_NE(it, list.end()) << row.component;
        EXPECT_EQ(it->licence, row.licence) << row.component;
    }
}

}  // namespace app_about_window_test
