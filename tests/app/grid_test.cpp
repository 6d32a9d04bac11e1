// The central area: its dispatch and empty states, the grid's columns, rows and the rows it
// lays out, the visible range it hands to the decode queue, and its clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/views/grid.hpp"
#include "grid_fixture.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "work/decode_threads.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_grid_test {

namespace {

using app::grid_columns;
using app::grid_row_count;
using app::grid_row_range;
using app::RowRange;
using grid_fixture::GridUi;
using orva::shell::Key;
using testing_support::wait_until;
namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ------------------------------------------------------------------------------ the geometry

TEST(GridGeometry, ColumnsRowsAndRowsLaidOut) {
    struct Columns {
        float width;
        std::size_t columns;
    };
    // The column pitch at S = 200 is 208.
    for (const Columns& c : {Columns{0, 1}, Columns{-50, 1}, Columns{kNaN, 1}, Columns{207.9f, 1}, Columns{208, 1},
                             Columns{415.9f, 1}, Columns{416, 2}, Columns{623, 2}, Columns{624, 3}, Columns{625, 3},
                             Columns{1040, 5}})
        EXPECT_EQ(grid_columns(c.width, 200), c.columns) << c.width;
    EXPECT_EQ(grid_columns(96, 40), 2u);  // another cell size: pitch 48

    EXPECT_EQ(grid_row_count(7, 3), 3u);
    EXPECT_EQ(grid_row_count(6, 3), 2u);
    EXPECT_EQ(grid_row_count(1, 4), 1u);
    EXPECT_EQ(grid_row_count(0, 4), 0u);

    struct Rows {
        float top, bottom;
        std::size_t rows;
        RowRange range;
    };
    // Rows 234 apart (S = 200, 6 of item spacing) in a view 682 high.
    const float pitch = 234;
    for (const Rows& r : {
             Rows{0, 682, 75, {0, 4}},               // the rows touched, and one more below
             Rows{2340, 3022, 75, {10, 14}},         // scrolled by 10 rows
             Rows{234, 936, 75, {1, 5}},             // edges exactly on rows
             Rows{2400, 3082, 75, {10, 15}},         // a view across five rows
             Rows{16862, 17544, 75, {71, 75}},       // at the end: one row earlier, as many rows
             Rows{0, 682, 2, {0, 2}},                // fewer rows than the view holds
             Rows{0, 682, 4, {0, 4}},
             Rows{0, 682, 1, {0, 1}},
         })
        EXPECT_EQ(grid_row_range(r.top, r.bottom, pitch, r.rows), r.range) << r.top << " " << r.rows;
}

// ------------------------------------------------------------------------------- dispatch

class CentralView : public GridUi {};

TEST_F(CentralView, EmptyStatesInEveryViewModeAndLanguage) {
    // Inside the central area: between the side panels and between the bands.
    auto in_central = [&](const std::string& key) {
        const std::optional<orva::shell::Rect> r = ctx.noted_item(key);
        if (!r) return false;
        const float x = r->x + r->w / 2, y = r->y + r->h / 2;
        return x > ctx.panel_width("orva_sidebar") && x < 1400 - ctx.panel_width("orva_inspector") && y > 68 &&
               y < 900 - 26 - 124;
    };
    struct Case {
        orva::Language lang;
        bool folder_open;
        const char* action;
    };
    for (const Case& c : {Case{orva::Language::Fr, false, "Ouvrir un dossier…"},
                          Case{orva::Language::En, false, "Open a folder…"},
                          Case{orva::Language::Fr, true, "Ouvrir un autre dossier…"},
                          Case{orva::Language::En, true, "Open another folder…"}}) {
        for (model::ViewMode mode : {model::ViewMode::Grid, model::ViewMode::Loupe, model::ViewMode::Compare}) {
            SCOPED_TRACE(std::string(c.action) + " in mode " + std::to_string(static_cast<int>(mode)));
            orva::set_language(c.lang);
            if (c.folder_open) {
                // Every photo of the folder filtered out.
                a.current_folder = "/shoot";
                a.folder_photos = grid_fixture::photos(3);
                a.filter.tagged_only = true;
            } else {
                a.current_folder.reset();
                a.folder_photos.clear();
                a.filter = {};
            }
            a.rebuild_displayed();
            ASSERT_TRUE(a.displayed.empty());
            a.view_mode = mode;
            ui.h.frames(2);
            EXPECT_TRUE(in_central(c.action));
            EXPECT_TRUE(cells_laid_out().empty());
            // The compare view did not run: it would have gone back to the grid.
            EXPECT_EQ(a.view_mode, mode);
        }
    }
    orva::set_language(orva::Language::Fr);
}

TEST_F(CentralView, TheEmptyStateButtonOpensThePickedFolder) {
    int asked = 0;
    std::optional<fs::path> answer;
    a.folder_picker = [&] {
        ++asked;
        return answer;
    };
    ui.h.frames(2);
    // Cancelled: nothing changes.
    ui.click("Ouvrir un dossier…");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(a.current_folder);

    testing_support::TempDir dir;
    dir.write("a.jpg", "not decoded here");
    dir.write("b.jpg", "not decoded here");
    a.thumbnail_loader = [](const fs::path&) -> grid_fixture::ImageResult { return std::string("no thumbnail"); };
    answer = dir.path();
    ui.click("Ouvrir un dossier…");
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(ui.folder_shown());
    EXPECT_EQ(a.current_folder, dir.path());
    EXPECT_EQ(a.displayed, (std::vector<fs::path>{dir / "a.jpg", dir / "b.jpg"}));
    ui.h.frame();
    EXPECT_TRUE(cell(0) && cell(1));
    if (a.decode_queue) a.decode_queue->stop();
}

// ---------------------------------------------------------------------------------- layout

class Grid : public GridUi {
protected:
    // Right-clicks the cell at position `i` and lets its menu settle.
    void open_cell_menu(std::size_t i) {
        const orva::shell::Rect r = *cell(i);
        ui.h.move_mouse(r.x + r.w / 2, r.y + r.h / 2);
        ui.h.frame();
        ui.h.mouse_button(1, true);
        ui.h.frame();
        ui.h.mouse_button(1, false);
        ui.h.frames(3);
    }
};

TEST_F(Grid, ColumnsFollowTheWidthOfTheCentralArea) {
    show(7);
    struct Case {
        float width;
        std::size_t columns;
    };
    for (const Case& c : {Case{623, 2}, Case{624, 3}, Case{207, 1}}) {
        SCOPED_TRACE(c.width);
        central_width(c.width);
        ASSERT_TRUE(cell(0));
        const orva::shell::Rect first = *cell(0);
        std::size_t in_first_row = 0;
        for (std::size_t i : cells_laid_out()) {
            const orva::shell::Rect r = *cell(i);
            const std::size_t row = i / c.columns, column = i % c.columns;
            EXPECT_FLOAT_EQ(r.x, first.x + 208.0f * static_cast<float>(column)) << i;
            EXPECT_FLOAT_EQ(r.y, first.y + 234.0f * static_cast<float>(row)) << i;
            EXPECT_FLOAT_EQ(r.w, 200);
            EXPECT_FLOAT_EQ(r.h, 226);
            if (row == 0) ++in_first_row;
        }
        EXPECT_EQ(in_first_row, c.columns);
    }
    // 7 photos in 3 columns: 3 rows, the last one with one cell, every cell laid out.
    central_width(624);
    EXPECT_EQ(cells_laid_out(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_FLOAT_EQ(cell(6)->x, cell(0)->x);
    central_width(1400);
    EXPECT_EQ(cells_laid_out().size(), 7u);
}

TEST_F(Grid, OnlyTheRowsInViewAreLaidOutAndScrolledToTheEndAsManyAsAtTheTop) {
    show(301);  // a short last row
    auto queue = std::make_shared<work::DecodeQueue>();
    a.decode_queue = queue;
    ui.h.frames(2);
    const ImGuiWindow* w = grid_window();
    ASSERT_NE(w, nullptr);
    const std::size_t columns = grid_columns(w->Size.x, 200);
    const std::size_t rows = grid_row_count(301, columns);
    const float pitch = 200 + 28 + ImGui::GetStyle().ItemSpacing.y;

    // The cells laid out are exactly those of the rows from the rule, and the queue has them.
    auto expect_rows = [&](RowRange want) {
        std::vector<std::size_t> cells;
        for (std::size_t i = want.first * columns; i < std::min<std::size_t>(301, want.end * columns); ++i)
            cells.push_back(i);
        EXPECT_EQ(cells_laid_out(), cells);
        EXPECT_EQ(queue->visible_range(), std::make_pair(cells.front(), cells.back() + 1));
    };
    const RowRange top = grid_row_range(0, w->InnerRect.GetHeight(), pitch, rows);
    EXPECT_EQ(top.first, 0u);
    expect_rows(top);

    wheel(-5);
    EXPECT_GT(w->Scroll.y, 0.0f);
    const RowRange middle = grid_row_range(w->Scroll.y, w->Scroll.y + w->InnerRect.GetHeight(), pitch, rows);
    EXPECT_GT(middle.first, 0u);
    expect_rows(middle);

    wheel(-10000);
    ASSERT_FLOAT_EQ(w->Scroll.y, w->ScrollMax.y);
    const RowRange end = grid_row_range(w->Scroll.y, w->Scroll.y + w->InnerRect.GetHeight(), pitch, rows);
    EXPECT_EQ(end.end, rows);
    EXPECT_EQ(end.end - end.first, top.end - top.first);
    expect_rows(end);
    // The content is exactly as high as its rows: the last cell's caption strip ends at the
    // bottom of the view, with the row's spacing below it.
    const orva::shell::Rect last = *cell(300);
    EXPECT_NEAR(last.y + last.h + 1, w->InnerRect.Max.y, 0.01);
    queue->stop();
}

TEST_F(Grid, ANewFolderOpensScrolledToItsCurrentPhoto) {
    a.thumbnail_loader = [](const fs::path&) -> grid_fixture::ImageResult { return std::string("no thumbnail"); };
    testing_support::TempDir first, second;
    for (int i = 0; i < 90; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        first.write(name, "not decoded here");
        second.write(name, "not decoded here");
    }
    ui.open_settled(first.path());
    ui.h.frames(3);
    wheel(-10000);
    ASSERT_FALSE(cell(0)) << "the first folder's grid is not scrolled down";

    ui.open_settled(second.path());
    ui.h.frames(3);
    ASSERT_EQ(a.current_index, std::optional<std::size_t>(0));
    EXPECT_TRUE(cell(0)) << "the new folder opened where the grid of the last one was scrolled";
    if (a.decode_queue) a.decode_queue->stop();
}

// -------------------------------------------------------------------------- the decode queue

// A decode thread whose decoder records the photos asked for and holds each at a gate.
struct GatedDecoder {
    testing_support::Gate gate;
    struct Log {
        std::mutex mutex;
        std::vector<fs::path> asked;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::vector<fs::path> asked() {
        std::lock_guard lock(log->mutex);
        return log->asked;
    }
    work::ImageLoader loader() {
        return [pass = gate.pass(), log = log](const fs::path& photo) -> grid_fixture::ImageResult {
            {
                std::lock_guard lock(log->mutex);
                log->asked.push_back(photo);
            }
            pass();
            return std::string("not decoded");
        };
    }
};

TEST_F(Grid, TheVisibleRangeReachesTheDecodeThreadsAndStaysOutsideTheGrid) {
    show(300);
    // Nothing is touched before a queue exists, and then the range is the rows in view.
    auto queue = std::make_shared<work::DecodeQueue>();
    queue->replace_jobs(a.displayed);
    a.decode_queue = queue;
    ui.h.frame();
    const auto at_top = queue->visible_range();
    EXPECT_EQ(at_top.first, 0u);
    EXPECT_EQ(at_top.second, cells_laid_out().size());
    // Frames that leave the range as it was store nothing and wake no decode thread.
    const std::uint64_t wakes = queue->range_wakes();
    EXPECT_EQ(wakes, 1u);
    ui.h.frames(3);
    EXPECT_EQ(queue->range_wakes(), wakes);

    GatedDecoder decoder;
    auto [tx, rx] = base::channel<work::DecodeResult>();
    work::start_decode_threads(queue, tx, decoder.loader(), 1);
    tx.reset();
    ASSERT_TRUE(decoder.gate.wait_for_calls(1));
    EXPECT_EQ(decoder.asked().front(), p[0]);

    // Scrolled to the end while the thread decodes: its next photo is the first in view.
    wheel(-10000);
    const auto at_end = queue->visible_range();
    EXPECT_GT(queue->range_wakes(), wakes);
    EXPECT_EQ(at_end.second, 300u);
    EXPECT_EQ(at_end.second - at_end.first, at_top.second - at_top.first);
    EXPECT_EQ(at_end.first, cells_laid_out().front());
    decoder.gate.open();
    ASSERT_TRUE(wait_until([&] { return decoder.asked().size() >= 2; }));
    EXPECT_EQ(decoder.asked()[1], p[at_end.first]);

    // The loupe and the compare view leave the last range of the grid in place.
    queue->set_visible_range(7, 9);
    a.current_index = 150;
    a.view_mode = model::ViewMode::Loupe;
    ui.h.frames(2);
    EXPECT_EQ(queue->visible_range(), std::make_pair(std::size_t{7}, std::size_t{9}));
    // An empty displayed list does not touch the queue either.
    a.view_mode = model::ViewMode::Grid;
    a.filter.tagged_only = true;
    a.rebuild_displayed();
    ui.h.frames(2);
    EXPECT_EQ(queue->visible_range(), std::make_pair(std::size_t{7}, std::size_t{9}));
    // Back in the grid, the range is written again.
    a.filter.tagged_only = false;
    a.rebuild_displayed();
    ui.h.frames(2);
    EXPECT_EQ(queue->visible_range().second, 300u);
    queue->stop();
}

// --------------------------------------------------------------------------------- clicks

TEST_F(Grid, AClickMakesThePhotoCurrentAndAsksForItsPreviewAndSummaryAtOnce) {
    show(10);
    const orva::shell::Rect r = *cell(3);
    ui.h.move_mouse(r.x + r.w / 2, r.y + r.h / 2);
    ui.h.frame();
    EXPECT_FALSE(a.preview_pending.contains(p[3]));
    ui.h.mouse_button(0, true);
    ui.h.frame();
    EXPECT_EQ(a.current_index, 3u);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_TRUE(a.preview_pending.contains(p[3]));
    EXPECT_TRUE(a.info_pending.contains(p[3]));
    ui.h.mouse_button(0, false);
    ui.h.frame();
    EXPECT_EQ(a.current_index, 3u);
    EXPECT_FALSE(a.band_list);

    // The caption strip belongs to the cell too.
    ui.h.click(cell(5)->x + 10, cell(5)->y + 215);
    EXPECT_EQ(a.current_index, 5u);
    // The gap between two cells does not.
    ui.h.click(cell(5)->x + 204, cell(5)->y + 100);
    EXPECT_EQ(a.current_index, 5u);
}

TEST_F(Grid, ADoubleClickOpensTheLoupeWithTheBurstAsBand) {
    show(10);
    // Every summary known, so that none arrives and regroups the photos by capture time.
    for (const fs::path& photo : p) a.photo_info[photo] = {};
    // Bursts as the grouping leaves them: singletons included; photo 5 has none.
    a.bursts = {{p[0]}, {p[1], p[2], p[3]}, {p[4]}};
    a.burst_index = {{p[0], 0}, {p[1], 1}, {p[2], 1}, {p[3], 1}, {p[4], 2}};
    struct Case {
        std::size_t index;
        std::optional<std::vector<fs::path>> band;
        std::size_t position;
    };
    for (const Case& c : {Case{2, std::vector<fs::path>{p[1], p[2], p[3]}, 1}, Case{3, std::vector<fs::path>{p[1], p[2], p[3]}, 2},
                          Case{0, std::nullopt, 0}, Case{5, std::nullopt, 0}}) {
        SCOPED_TRACE(c.index);
        a.view_mode = model::ViewMode::Grid;
        a.band_list = std::vector<fs::path>{p[9]};  // an older band is dropped
        a.band_position = 4;
        ui.h.frames(30);  // apart from the previous double-click
        const orva::shell::Rect r = *cell(c.index);
        ui.h.move_mouse(r.x + r.w / 2, r.y + r.h / 2);
        ui.h.frame();
        ui.h.mouse_button(0, true);
        ui.h.frame();
        ui.h.mouse_button(0, false);
        ui.h.frame();
        EXPECT_EQ(a.view_mode, model::ViewMode::Grid);  // one click: still the grid
        ui.h.mouse_button(0, true);
        ui.h.frame();
        EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
        EXPECT_EQ(a.current_index, c.index);
        EXPECT_EQ(a.band_list, c.band);
        EXPECT_EQ(a.band_position, c.position);
        ui.h.mouse_button(0, false);
        ui.h.frame();
        EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    }
}

}  // namespace

TEST_F(Grid, EscapeClosesTheCellMenuAndTheNextClickActs) {
    show(6);
    open_cell_menu(2);
    ASSERT_TRUE(ctx.noted_item("Renommer par lot…")) << "the menu did not open";

    ui.h.press(Key::Escape);
    ui.h.frames(2);
    EXPECT_FALSE(ctx.noted_item("Renommer par lot…")) << "Escape left the menu open";
    EXPECT_FALSE(a.context_menu_photo);
    // The first click after it makes the photo under the pointer current.
    ASSERT_TRUE(ui.h.click_item("cell/4"));
    ui.h.frame();
    EXPECT_EQ(a.current_index, std::optional<std::size_t>(4));
}

TEST_F(Grid, TheCellMenuKeepsItsPhotoWhenARatingReordersTheGrid) {
    show(6);
    for (const fs::path& photo : p) a.photo_info[photo] = {};
    a.sort_key = model::SortKey::Rating;
    a.rebuild_displayed();
    ui.h.frames(2);
    open_cell_menu(2);
    ASSERT_EQ(a.context_menu_photo, p[2]);
    ASSERT_TRUE(ctx.noted_item("Renommer par lot…"));

    // While the menu is open, 5 on the last photo sends it to the top under the rating
    // sort: the cell where the menu opened now shows photo 1.
    a.current_index = 5;
    ui.h.press(Key::Num5);
    ui.h.frames(2);
    ASSERT_EQ(a.displayed[2], p[1]);
    EXPECT_EQ(a.context_menu_photo, p[2]);
    ASSERT_TRUE(ctx.noted_item("Renommer par lot…")) << "the menu stays open";

    // A filter that hides photo 2 closes it.
    a.filter.min_rating = 5;
    a.rebuild_displayed();
    ui.h.frames(2);
    EXPECT_FALSE(ctx.noted_item("Renommer par lot…"));
    EXPECT_FALSE(a.context_menu_photo);
}

}  // namespace app_grid_test
