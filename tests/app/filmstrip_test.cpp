// The band under the central view: which list it shows, what its clicks select, how it
// scrolls, what its cells draw and what "keep this photo" rejects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/filmstrip.hpp"
#include "app_ui.hpp"
#include "icons.hpp"
#include "imgui_internal.h"
#include "shoot_fixture.hpp"
#include "theme.hpp"
#include "work/texture_names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_filmstrip_test {

using app_ui::AppUi;
namespace fs = std::filesystem;

namespace {

fs::path p(const std::string& name) { return "/shoot/" + name + ".jpg"; }

std::vector<fs::path> paths(const std::vector<std::string>& names) {
    std::vector<fs::path> v;
    for (const std::string& n : names) v.push_back(p(n));
    return v;
}

class FilmBand : public ::testing::Test {
protected:
    // A folder of photos "00", "01", … (all shown, the first current).
    void folder(std::size_t n) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < n; ++i) names.push_back((i < 10 ? "0" : "") + std::to_string(i));
        folder(names);
    }
    void folder(const std::vector<std::string>& names) {
        a.folder_photos = paths(names);
        a.rebuild_displayed();
        ui.h.frames(3);
    }
    std::optional<orva::shell::Rect> cell(std::size_t i) {
        return ui.h.context().noted_item("film/cell/" + std::to_string(i));
    }
    std::size_t cells_noted() {
        std::size_t n = 0;
        while (cell(n)) ++n;
        return n;
    }
    // Horizontal centre of the strip and of a cell on screen.
    float strip_centre() {
        auto r = ui.h.context().noted_item("film/strip");
        return r ? r->x + r->w / 2 : NAN;
    }
    float cell_centre(std::size_t i) {
        auto r = cell(i);
        return r ? r->x + r->w / 2 : NAN;
    }

    AppUi ui;
    app::App& a = ui.app();
};

// The textures the strip's own draw list drew in the last frame.
std::set<void*> strip_textures() {
    std::set<void*> ids;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("film_strip") != std::string_view::npos && w->Active)
            for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer) ids.insert(cmd.TextureId);
    return ids;
}

}  // namespace

TEST_F(FilmBand, ShowsTheDisplayedListOrTheBurst) {
    ui.h.frame();
    EXPECT_EQ(cells_noted(), 0u);  // no folder: an empty strip
    EXPECT_FALSE(ui.noted("film/keep"));

    folder(8);
    EXPECT_EQ(cells_noted(), 8u);
    EXPECT_FALSE(ui.noted("film/keep"));

    a.band_list = paths({"01", "03", "05"});
    a.view_mode = model::ViewMode::Loupe;
    ui.h.frame();
    EXPECT_EQ(cells_noted(), 3u);
    EXPECT_TRUE(ui.noted("film/keep"));

    a.band_list.reset();
    ui.h.frame();
    EXPECT_EQ(cells_noted(), 8u);
}

TEST_F(FilmBand, ClicksSelectTheirCell) {
    folder(8);
    ui.click("film/cell/3");
    EXPECT_EQ(a.current_index, 3u);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);  // one click only selects

    // A burst whose last member is hidden by the filter.
    a.catalog_entries[p("06")].reject = true;
    a.filter.reject_mode = model::RejectMode::HideRejects;
    a.rebuild_displayed();
    a.band_list = paths({"01", "04", "06"});
    a.band_position = 0;
    a.view_mode = model::ViewMode::Loupe;
    ui.h.frame();
    ui.click("film/cell/1");
    EXPECT_EQ(a.band_position, 1u);
    EXPECT_EQ(a.current_index, 4u);  // "04" in the displayed list
    ui.click("film/cell/2");
    EXPECT_EQ(a.band_position, 2u);
    EXPECT_EQ(a.current_index, 4u);  // "06" is not displayed: the selection stays
}

TEST_F(FilmBand, DoubleClickOpensTheLoupeOnTheCellUnderThePointer) {
    folder(60);
    a.current_index = 30;
    ui.h.frames(3);
    const auto before = cell(27);
    ASSERT_TRUE(before);
    // The first press makes the cell current; the strip must not slide it away before the
    // second press.
    ui.click("film/cell/27");
    ui.click("film/cell/27");
    EXPECT_EQ(a.current_index, 27u);
    EXPECT_EQ(a.view_mode, model::ViewMode::Loupe);
    EXPECT_EQ(cell(27), before);
}

TEST_F(FilmBand, ScrollsToANewCurrentPhotoButLeavesHandScrollingAlone) {
    folder(60);
    a.current_index = 30;
    ui.h.frames(3);
    EXPECT_NEAR(cell_centre(30), strip_centre(), 1.0f);

    // Three notches of the wheel over the strip move it three cells on, and it stays there.
    const auto strip = ui.h.context().noted_item("film/strip");
    ASSERT_TRUE(strip);
    ui.h.move_mouse(strip->x + strip->w / 2, strip->y + strip->h / 2);
    ui.h.frame();
    ImGui::GetIO().MouseWheel = -3.0f;
    ui.h.frames(6);
    const float moved = 3 * (app::kFilmCellWidth + app::kFilmCellSpacing);
    EXPECT_NEAR(cell_centre(30), strip_centre() - moved, 1.0f);

    // Another current photo (the arrow keys, the grid) is brought into view.
    a.current_index = 45;
    ui.h.frames(3);
    EXPECT_NEAR(cell_centre(45), strip_centre(), 1.0f);

    // So is the burst band's current member, though it is the same photo: it sits elsewhere in
    // the band (near its start, where the strip can only scroll to its left end).
    std::vector<std::string> burst;
    for (int i = 40; i < 60; ++i) burst.push_back(std::to_string(i));
    a.band_list = paths(burst);
    a.band_position = 5;  // "45"
    ui.h.frames(3);
    EXPECT_NEAR(cell_centre(5), strip->x + app::kFilmStripEnds + 5 * (app::kFilmCellWidth + app::kFilmCellSpacing) +
                                    app::kFilmCellWidth / 2,
                1.0f);
}

TEST_F(FilmBand, CellsDrawThePictureOfSmallCellTexture) {
    folder({"plain", "developed", "zero"});
    orva::shell::Context& ctx = ui.h.context();
    const orva::shell::RgbaImage px{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
    for (const char* name : {"plain", "developed", "zero"}) a.thumbnails[p(name)] = ctx.load_texture(name, px);
    model::AdjustParams params;
    params.brightness = 0.5f;
    a.develop_values[p("developed")] = params;
    a.small_base_images[p("developed")] = std::make_shared<const decoder::PixelImage>(
        decoder::PixelImage{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 100)});
    // Values all zero: the plain thumbnail, whatever render is cached.
    a.develop_values[p("zero")] = model::AdjustParams{};
    a.adjusted_lo[p("zero")] = {params, ctx.load_texture("stale render", px)};
    ui.h.frame();

    auto render = a.adjusted_lo.find(p("developed"));
    ASSERT_NE(render, a.adjusted_lo.end());
    EXPECT_EQ(render->second.second.name(), work::small_render_texture_name(p("developed"), params));
    const std::set<void*> drawn = strip_textures();
    EXPECT_TRUE(drawn.contains(render->second.second.id()));
    EXPECT_FALSE(drawn.contains(a.thumbnails[p("developed")].id()));
    EXPECT_TRUE(drawn.contains(a.thumbnails[p("plain")].id()));
    EXPECT_TRUE(drawn.contains(a.thumbnails[p("zero")].id()));
    EXPECT_FALSE(drawn.contains(a.adjusted_lo[p("zero")].second.id()));
}

TEST_F(FilmBand, AFailedThumbnailShowsTheWarningTileAsInTheGrid) {
    for (bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "burst band" : "filmstrip");
        folder({"fine", "gone"});
        a.thumbnails[p("fine")] = ui.h.context().load_texture("fine", orva::shell::RgbaImage{4, 2, std::vector<std::uint8_t>(32, 200)});
        a.thumbnail_errors[p("gone")] = "broken file";
        if (burst) {
            a.band_list = paths({"fine", "gone"});
            a.view_mode = model::ViewMode::Loupe;
        }
        ui.h.frames(2);
        EXPECT_TRUE(strip_textures().contains(orva::icon_texture("triangle-alert", 22).id()));
        // The danger soft fill lies on the failed photo's cell only.
        const ImU32 tile = orva::slot_color(30);
        const auto on = [&](std::size_t i) { return shoot::drawn_in(ui.h, cell(i).value_or(orva::shell::Rect{}), tile); };
        EXPECT_TRUE(on(1));
        EXPECT_FALSE(on(0));
        a.band_list.reset();
        a.view_mode = model::ViewMode::Grid;
    }
}

namespace {

struct KeepCase {
    const char* name;
    std::vector<std::string> band;
    std::size_t band_position;
    std::vector<std::string> compare;  // shown in the Compare view, the first focused; empty: the loupe
    std::vector<std::string> rejected_before;
    bool acts;
    std::vector<std::string> rejected_after;
    std::vector<std::string> sidecars;  // the photos whose sidecar must be written
};

const KeepCase kKeepCases[] = {
    {"the band's current member", {"b", "c", "d"}, 1, {}, {}, true, {"b", "d"}, {"b", "d"}},
    {"the focused compare photo, a member", {"b", "c", "d"}, 0, {"d", "b"}, {}, true, {"b", "c"}, {"b", "c"}},
    {"the focused compare photo, outside the burst", {"b", "c", "d"}, 1, {"a", "b"}, {}, false, {}, {}},
    {"a rejected kept photo stays rejected", {"b", "c", "d"}, 2, {}, {"b", "d"}, true, {"b", "c", "d"}, {"c"}},
    {"past the band's end: its last member", {"b", "c", "d"}, 7, {}, {}, true, {"b", "c"}, {"b", "c"}},
};

}  // namespace

TEST_F(FilmBand, KeepRejectsTheOtherMembersOfTheBurst) {
    for (const KeepCase& c : kKeepCases) {
        SCOPED_TRACE(c.name);
        a.catalog_entries.clear();
        a.catalog_entries[p("b")].stars = 2;  // "c" and "d" have no entry
        for (const std::string& r : c.rejected_before) a.catalog_entries[p(r)].reject = true;
        a.filter.reject_mode = model::RejectMode::HideRejects;
        a.folder_photos = paths({"a", "b", "c", "d", "e"});
        a.rebuild_displayed();
        a.band_list = paths(c.band);
        a.band_position = c.band_position;
        a.compare_list = paths(c.compare);
        a.compare_focused = 0;
        a.view_mode = c.compare.empty() ? model::ViewMode::Loupe : model::ViewMode::Compare;
        a.catalog_dirty = a.sidecars_dirty = false;
        a.sidecar_dirty_photos.clear();
        const std::vector<fs::path> displayed_before = a.displayed;

        EXPECT_EQ(app::keep_burst_photo(a, *a.band_list), c.acts);
        std::vector<std::string> rejected;
        for (const char* name : {"a", "b", "c", "d", "e"})
            if (auto e = a.catalog_entries.find(p(name)); e != a.catalog_entries.end() && e->second.reject)
                rejected.push_back(name);
        EXPECT_EQ(rejected, c.rejected_after);
        EXPECT_EQ(a.catalog_dirty, c.acts);
        EXPECT_EQ(a.sidecars_dirty, !c.sidecars.empty());
        const std::vector<fs::path> marked = paths(c.sidecars);
        EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet(marked.begin(), marked.end()));
        EXPECT_EQ(a.catalog_entries[p("b")].stars, 2);
        if (c.acts) {
            // The displayed list was rebuilt: the rejected photos left it.
            for (const std::string& r : c.rejected_after)
                EXPECT_EQ(std::count(a.displayed.begin(), a.displayed.end(), p(r)), 0) << r;
        } else {
            EXPECT_FALSE(a.catalog_entries.contains(p("c")));
            EXPECT_FALSE(a.catalog_entries.contains(p("d")));
            EXPECT_EQ(a.displayed, displayed_before);
        }
    }
}

TEST_F(FilmBand, KeepButtonActsOnlyForAMemberOfTheBurst) {
    folder({"a", "b", "c", "d", "e"});
    a.band_list = paths({"b", "c", "d"});
    a.band_position = 0;
    a.view_mode = model::ViewMode::Loupe;
    ui.h.frame();
    ui.click("film/keep");
    EXPECT_FALSE(a.catalog_entries[p("b")].reject);
    EXPECT_TRUE(a.catalog_entries[p("c")].reject);
    EXPECT_TRUE(a.catalog_entries[p("d")].reject);

    // The compare view's focus lies outside the burst: the button is there but does nothing.
    a.compare_list = paths({"a", "e"});
    a.compare_focused = 0;
    a.view_mode = model::ViewMode::Compare;
    ui.h.frame();
    ASSERT_TRUE(ui.noted("film/keep"));
    ui.click("film/keep");
    EXPECT_FALSE(a.catalog_entries[p("b")].reject);
    EXPECT_FALSE(a.catalog_entries.contains(p("a")));
}

}  // namespace app_filmstrip_test
