#pragma once
// The application in headless frames with an open folder of made-up photos shown in the grid,
// for the tests of the grid and its cells: no photo file exists, previews fail at once and
// summaries are empty, so nothing touches the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_ui.hpp"
#include "imgui_internal.h"
#include "shell/context.hpp"

namespace grid_fixture {

namespace fs = std::filesystem;
using ImageResult = std::variant<decoder::PixelImage, std::string>;

inline std::vector<fs::path> photos(std::size_t n) {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("/shoot/IMG_" + std::to_string(10000 + i) + ".jpg");
    return out;
}

class GridUi : public ::testing::Test {
protected:
    GridUi() : a(ui.app()), ctx(ui.h.context()) {
        a.preview_loader = [](const fs::path&) -> ImageResult { return std::string("no preview here"); };
        a.info_reader = [](const fs::path&) { return info::PhotoInfo{}; };
    }

    // The folder "/shoot" open with `n` photos, all displayed, none current.
    void show(std::size_t n) {
        p = photos(n);
        a.current_folder = "/shoot";
        a.folder_photos = p;
        a.rebuild_displayed();
        a.current_index.reset();
        ui.h.frames(2);
    }

    // Width and height of the central area: the window less the side panels and the bands.
    float side_panels() const { return ctx.panel_width("orva_sidebar") + ctx.panel_width("orva_inspector"); }
    // Resizes the window so that the central area is `width` wide.
    void central_width(float width) {
        ui.h.resize(width + side_panels(), 900);
        ui.h.frames(2);
    }

    std::optional<orva::shell::Rect> cell(std::size_t i) const { return ctx.noted_item("cell/" + std::to_string(i)); }
    // The positions of the displayed list whose cells were laid out in the last frame.
    std::vector<std::size_t> cells_laid_out() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < a.displayed.size(); ++i)
            if (cell(i)) out.push_back(i);
        return out;
    }

    // The grid's scroll area.
    static ImGuiWindow* grid_window() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, "/vs_grid_")) return w;
        return nullptr;
    }
    // The draw list of the grid's scroll area in the last frame.
    ImDrawList* grid_draw_list() const {
        const ImDrawData* data = ui.h.draw_data();
        for (int i = 0; data && i < data->CmdListsCount; ++i)
            if (data->CmdLists[i]->_OwnerName && std::strstr(data->CmdLists[i]->_OwnerName, "/vs_grid_"))
                return data->CmdLists[i];
        return nullptr;
    }

    // Turns the wheel over the grid (negative: down) and lets the scroll settle.
    void wheel(float steps) {
        const ImGuiWindow* w = grid_window();
        ASSERT_NE(w, nullptr);
        ui.h.move_mouse(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
        ui.h.frame();
        ImGui::GetIO().MouseWheel = steps;
        ui.h.frames(3);
    }

    app_ui::AppUi ui;
    app::App& a;
    orva::shell::Context& ctx;
    std::vector<fs::path> p;
};

}  // namespace grid_fixture
