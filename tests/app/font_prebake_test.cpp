// The sizes of the fonts the application's views draw with, asked for once per test process
// before any test starts, so that the first font atlas of a test's App holds them all. Without
// it, every view that first draws with a new size asks for a rebuild of the whole atlas before
// the next frame, and a test process (one per test under ctest) rebuilt it up to eight times
// in its first frames, each rebuild costing as much as the App's whole start. A size missing
// from the list is still baked when it is first used; the list only saves rebuilds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fonts.hpp"
#include "imgui.h"
#include "app_ui.hpp"
#include "shell/font_builder.hpp"
#include "shell/headless.hpp"
#include "support/fs_calls.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_font_prebake_test {

namespace {

// Family and size in points of every text the views draw with a fixed size (the text styles
// and the framework's own sizes are baked anyway).
constexpr std::pair<const char*, float> kAppFonts[] = {
    {"Geist", 10},           {"Geist", 11},           {"Geist", 11.5f},          {"Geist", 12},
    {"Geist", 12.5f},        {"Geist", 13},           {"Geist-Medium", 12},      {"Geist-Medium", 13},
    {"Geist-SemiBold", 10},  {"Geist-SemiBold", 13},  {"Geist-SemiBold", 14},    {"Geist-SemiBold", 18},
    {"GeistMono", 9},        {"GeistMono", 11},       {"GeistMono", 11.5f},      {"GeistMono-Medium", 10.5f},
    {"GeistMono-Medium", 11}, {"GeistMono-Medium", 11.5f}, {"GeistMono-Medium", 12}, {"GeistMono-Medium", 12.5f},
};

// Asking for a size records it for every later atlas of the process; it needs a toolkit
// context to be current, not an atlas built in it.
class AppFonts : public ::testing::Environment {
public:
    void SetUp() override {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGuiContext* scratch = ImGui::CreateContext();
        ImGui::SetCurrentContext(scratch);
        for (const auto& [family, size] : kAppFonts) (void)orva::font(family, size);
        ImGui::DestroyContext(scratch);
        ImGui::SetCurrentContext(previous);
    }
};

[[maybe_unused]] ::testing::Environment* const kAppFontsEnvironment = ::testing::AddGlobalTestEnvironment(new AppFonts);

// What the list is for: a window's first atlas holds every listed size, at its exact size.
TEST(AppFonts, TheFirstAtlasOfAWindowHoldsEveryListedSize) {
    orva::shell::Headless h;
    orva::register_fonts(h.context());
    h.frame();
    for (const auto& [family, size] : kAppFonts) {
        SCOPED_TRACE(std::string(family) + " " + std::to_string(size));
        ImFont* f = orva::font(family, size);
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(f->FontSize, size);
    }
    EXPECT_FALSE(h.context().apply_pending_fonts(1.0f)) << "no rebuild asked for";
}

}  // namespace

// The atlas kept on disk serves the start; a zoom later rebuilds it on the UI thread, which
// then calls no file-system function (a folder may be shown, on a disk that hangs).
TEST(AppFonts, TheStartReadsTheKeptAtlasAndAZoomRebuildTouchesNoFile) {
    FS_CALLS_COUNTED_OR_SKIP();
    { app_ui::AppUi first; }  // keeps the atlas, unless another test process did
    app_ui::AppUi ui;
    EXPECT_EQ(orva::shell::last_font_build_groups(), 0u) << "the start read the kept atlas";
    ui.h.context().set_zoom(1.5f);
    testing_support::FsCallCount calls;
    ui.h.frame();
    EXPECT_GE(orva::shell::last_font_build_groups(), 1u) << "rebuilt at the new zoom";
    EXPECT_EQ(calls.on_this_thread(), 0u) << testing::PrintToString(calls.paths_on_this_thread());
}

}  // namespace app_font_prebake_test
