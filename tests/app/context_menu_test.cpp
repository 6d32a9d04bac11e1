// The context menu of a grid cell in real headless frames: which rows it shows, what each does,
// and that it closes after every action.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/views/context_menu.hpp"
#include "fonts.hpp"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_context_menu_test {

namespace {

namespace fs = std::filesystem;
using app::App;

struct Label {
    const char* fr;
    const char* en;
    const char* operator()() const { return orva::tr(fr, en); }
};

const Label kTransfer{"Copier / Déplacer…", "Copy / Move…"};
const Label kExport{"Exporter en JPEG…", "Export as JPEG…"};
const Label kRename{"Renommer par lot…", "Batch rename…"};
const Label kCompare{"Comparer la rafale", "Compare the burst"};
const Label kDescribe{"Décrire la photo", "Describe the photo"};
const Label kRate{"Noter la photo", "Rate the photo"};
const Label kDevelop{"Générer des corrections XMP", "Generate XMP adjustments"};
const Label kAll{"Tout (un seul appel)", "All (a single call)"};
const Label kBest{"Choisir la meilleure de la rafale", "Pick the best of the burst"};
const Label kNoModel{"Aucun modèle sélectionné", "No model selected"};
const Label kNoServer{"Ollama non disponible", "Ollama not available"};
// Every row in menu order.
const std::vector<Label> kRows{kTransfer, kExport, kRename, kCompare, kDescribe, kRate,
                               kDevelop,  kAll,    kBest,   kNoModel, kNoServer};

// The first photo of a burst of three, shot after a single photo.
const fs::path kSingle = "/shoot/IMG_1.jpg";
const std::vector<fs::path> kBurst{"/shoot/IMG_2.jpg", "/shoot/IMG_3.jpg", "/shoot/IMG_4.jpg"};

class ContextMenu : public ::testing::Test {
protected:
    ContextMenu() : a(host.app()) {
        host.show([this](App& app, orva::shell::Context& ctx) {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImGui::Button("cell", ImVec2(200, 200));
            ctx.note_item("cell");
            app::open_context_menu_on_click(app, photo);
            app::thumbnail_context_menu(app);
        });
        a.displayed = {kSingle, kBurst[0], kBurst[1], kBurst[2]};
        a.folder_photos = a.displayed;
        a.bursts = {{kSingle}, kBurst};
        a.burst_index = {{kSingle, 0}, {kBurst[0], 1}, {kBurst[1], 1}, {kBurst[2], 1}};
        a.current_index = 0;
        a.group_bursts = true;
        host.h.frames(2);
    }
    // The menu reads the AI state from the record, as the cell does.
    void set_ai_ready(bool ready, const char* model) {
        a.ai_model = model;
        a.ollama_status = ready ? ai::OllamaStatus::Running : ai::OllamaStatus::NotRunning;
    }
    ~ContextMenu() override { orva::set_language(orva::Language::Fr); }

    bool noted(const char* key) { return host.ctx().noted_item(key).has_value(); }
    // Right-clicks the cell and lets the popup settle where it opened.
    void open_menu() {
        const orva::shell::Rect cell = *host.ctx().noted_item("cell");
        host.h.move_mouse(cell.x + 40, cell.y + 40);
        host.h.frame();
        host.h.mouse_button(1, true);
        host.h.frame();
        host.h.mouse_button(1, false);
        host.h.frames(3);
        ASSERT_TRUE(noted(kTransfer())) << "the menu did not open";
    }
    // Clicks a row of the open menu, then draws one more frame.
    void click_row(const Label& row) {
        ASSERT_TRUE(host.h.click_item(row())) << "no row " << row();
        host.h.frame();
    }
    bool menu_open() { return noted(kTransfer()); }

    app_ui::ViewHost host;
    App& a;
    fs::path photo = kSingle;
};

}  // namespace

TEST_F(ContextMenu, ShowsTheRowsOfTheBurstAndTheAiState) {
    struct Case {
        bool ai_ready;
        fs::path photo;
        bool group_bursts;
        const char* model;
        std::vector<Label> rows;
    };
    const Case cases[] = {
        {false, kSingle, true, "", {kTransfer, kExport, kRename, kNoModel}},
        {true, kSingle, true, "", {kTransfer, kExport, kRename, kNoModel}},
        {false, kSingle, true, "llava:7b", {kTransfer, kExport, kRename, kNoServer}},
        {false, kBurst[0], true, "llava:7b", {kTransfer, kExport, kRename, kCompare, kNoServer}},
        {false, kBurst[0], false, "llava:7b", {kTransfer, kExport, kRename, kNoServer}},
        {true, kSingle, true, "llava:7b", {kTransfer, kExport, kRename, kDescribe, kRate, kDevelop, kAll}},
        {true, kBurst[1], true, "llava:7b", {kTransfer, kExport, kRename, kCompare, kDescribe, kRate, kDevelop, kAll, kBest}},
        {true, kBurst[1], false, "llava:7b", {kTransfer, kExport, kRename, kDescribe, kRate, kDevelop, kAll}},
    };
    for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
        orva::set_language(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (lang == orva::Language::En ? "en" : "fr") << ", ai ready " << c.ai_ready
                                              << ", photo " << c.photo << ", grouped " << c.group_bursts << ", model '"
                                              << c.model << "'");
            set_ai_ready(c.ai_ready, c.model);
            photo = c.photo;
            a.group_bursts = c.group_bursts;
            open_menu();
            std::vector<std::string> shown, wanted;
            for (const Label& row : kRows)
                if (noted(row())) shown.push_back(row());
            for (const Label& row : c.rows) wanted.push_back(row());
            EXPECT_EQ(shown, wanted);
            // In that order, top to bottom, in a menu at least 220 wide.
            float y = 0;
            for (const Label& row : c.rows) {
                const orva::shell::Rect r = *host.ctx().noted_item(row());
                EXPECT_GT(r.y, y) << row();
                EXPECT_GE(r.w, 220.0f - 2 * orva::kMenuPadding) << row();
                y = r.y;
            }
            if (c.ai_ready && *c.model) {
                // A separator between the three single tasks and "all in one call".
                const auto rate = *host.ctx().noted_item(kRate()), develop = *host.ctx().noted_item(kDevelop()),
                           all = *host.ctx().noted_item(kAll());
                EXPECT_GT(all.y - develop.bottom(), develop.y - rate.bottom() + 2);
            }
            // Closed by a click elsewhere, to start the next case afresh.
            host.h.click(900, 800);
            host.h.frame();
            ASSERT_FALSE(menu_open());
        }
    }
}

TEST_F(ContextMenu, FileRowsOpenTheirWindowAndCloseTheMenu) {
    struct Case {
        Label row;
        bool App::*flag;
    };
    const Case cases[] = {{kTransfer, &App::show_transfer}, {kExport, &App::show_export}, {kRename, &App::show_rename}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.fr);
        a.show_transfer = a.show_export = a.show_rename = false;
        open_menu();
        click_row(c.row);
        EXPECT_FALSE(menu_open());
        for (bool App::*flag : {&App::show_transfer, &App::show_export, &App::show_rename})
            EXPECT_EQ(a.*flag, flag == c.flag);
        EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    }
}

TEST_F(ContextMenu, CompareTheBurstMakesThePhotoCurrentFirst) {
    photo = kBurst[1];  // the current photo is the single one before it
    open_menu();
    click_row(kCompare);
    EXPECT_FALSE(menu_open());
    ASSERT_EQ(a.view_mode, model::ViewMode::Compare);
    EXPECT_EQ(a.compare_list, kBurst);
    EXPECT_EQ(a.compare_panes, 3u);
    EXPECT_EQ(a.compare_focused, 1u);
    EXPECT_EQ(a.current_photo(), kBurst[1]);
    EXPECT_EQ(a.current_index, 2u);
}

TEST_F(ContextMenu, KeepsItsPhotoThroughAReorderAndClosesWhenItLeaves) {
    set_ai_ready(true, "llava:7b");
    photo = kBurst[1];
    open_menu();
    // The list reorders under the open menu (a new sort, say) and the cell where it opened
    // now shows another photo: the rows still act on the photo the menu was opened on.
    a.displayed = {kBurst[2], kBurst[1], kBurst[0], kSingle};
    photo = kSingle;
    host.h.frames(2);
    ASSERT_TRUE(menu_open());
    click_row(kCompare);
    EXPECT_FALSE(menu_open());
    ASSERT_EQ(a.view_mode, model::ViewMode::Compare);
    EXPECT_EQ(a.compare_list, kBurst);
    EXPECT_EQ(a.current_photo(), kBurst[1]);
    EXPECT_EQ(a.current_index, 1u);
    a.close_compare();

    // The photo leaves the displayed list (a filter, a move): the menu closes, nothing done.
    photo = kBurst[1];
    a.displayed = {kSingle, kBurst[0], kBurst[1], kBurst[2]};
    a.current_index = 0;
    open_menu();
    a.displayed = {kSingle, kBurst[0], kBurst[2]};
    host.h.frame();
    EXPECT_FALSE(menu_open());
    EXPECT_FALSE(a.context_menu_photo.has_value());
    host.h.frames(2);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_EQ(a.current_index, 0u);
}

TEST_F(ContextMenu, AiRowsWithoutAWorkerChangeNothingAndCloseTheMenu) {
    set_ai_ready(true, "llava:7b");  // the server answers, though no worker has started yet
    photo = kBurst[0];
    for (const Label& row : {kDescribe, kRate, kDevelop, kAll, kBest}) {
        SCOPED_TRACE(row.fr);
        open_menu();
        click_row(row);
        EXPECT_FALSE(menu_open());
        EXPECT_FALSE(a.show_ai_console);
        EXPECT_FALSE(a.show_transfer || a.show_export || a.show_rename);
        EXPECT_TRUE(a.ai_console.empty());
        EXPECT_TRUE(a.catalog_entries.empty());
        EXPECT_FALSE(a.ai_worker.has_value());
        EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
        EXPECT_EQ(a.current_index, 0u);
    }
    // The photo's burst is no longer known (regrouped while the menu is open): the row goes.
    open_menu();
    ASSERT_TRUE(noted(kBest()));
    a.burst_index.erase(kBurst[0]);
    host.h.frame();
    EXPECT_TRUE(menu_open());
    EXPECT_FALSE(noted(kBest()));
}

TEST_F(ContextMenu, TheUnavailableHintCannotBeClicked) {
    open_menu();
    click_row(kNoModel);
    EXPECT_TRUE(menu_open());
    EXPECT_FALSE(a.show_ai_console || a.show_transfer || a.show_export || a.show_rename);
}

}  // namespace app_context_menu_test
