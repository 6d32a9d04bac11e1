// What is unsaved is written while the window is idle: the frame that performs a pending save,
// or the retry after a failed one, is asked for by the frame that left it pending, and an idle
// window with nothing pending draws nothing. Driven through headless frames left to idle as the
// native loop would.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "app/actions/folder.hpp"
#include "saving_fixture.hpp"
#include "support/fs_calls.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_idle_autosave_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orva::shell::Key;
using std::chrono::steady_clock;

// The saving folder in a window tall enough for the whole inspector, left until it is idle.
struct IdleFolder : saving::SavingFolder {
    IdleFolder() {
        ui.h.resize(1400, 2200);
        settle();
    }
    // Idles until a whole stretch draws nothing (the thumbnails and summaries are in).
    void settle() {
        EXPECT_TRUE(testing_support::wait_until([&] { return ui.h.idle_for(300ms) == 0; }))
            << "the window never became idle";
    }
    // How long after now the shell was asked for the next frame; none when it was not.
    std::optional<steady_clock::duration> next_frame_in() {
        const std::optional<steady_clock::time_point> at = ui.h.context().repaint_deadline();
        if (!at) return std::nullopt;
        return *at - steady_clock::now();
    }
};

}  // namespace

TEST(IdleAutosave, ARatingMadeRightAfterASaveIsWrittenWithoutFurtherInput) {
    IdleFolder f;
    f.a.last_save -= 1s;
    f.press(Key::Num3);
    ASSERT_TRUE(app_ui::autosave_settled(f.ui.h, f.a));
    ASSERT_EQ(f.saved_stars(f.A), 3) << "the first rating's save is started in its own frame";
    ASSERT_FALSE(f.a.catalog_dirty);

    // Within 500 ms of that save: the autosave waits, and the frame asks for the one that saves.
    // The spacing counts from now, so that a loaded machine's slow frames since the save do not
    // use it up before the press.
    f.a.last_save = steady_clock::now();
    f.press(Key::Num4);
    ASSERT_TRUE(f.a.catalog_dirty);
    const std::optional<steady_clock::duration> in = f.next_frame_in();
    ASSERT_TRUE(in) << "nothing would draw the frame that saves the rating";
    EXPECT_LE(*in, 510ms);

    EXPECT_GE(f.ui.h.idle_for(2s), 1);
    EXPECT_EQ(f.saved_stars(f.A), 4);
    EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty);
    EXPECT_EQ(xmp::load_sidecar(f.A)->rating, 4);
    // Nothing is pending any more: the idle window draws nothing.
    EXPECT_EQ(f.ui.h.idle_for(1s), 0);
}

TEST(IdleAutosave, ASliderChangeIsWrittenOnceItHasRested) {
    IdleFolder f;
    const std::optional<orva::shell::Rect> track = f.ui.h.context().noted_item("inspector/slider/brightness");
    ASSERT_TRUE(track) << "no brightness slider in the inspector";
    f.ui.h.click(std::floor(track->x + 0.75f * track->w), track->y + track->h * 0.5f);
    f.ui.h.frames(3);  // the native loop settles three frames after an input
    ASSERT_NE(f.a.develop_values[f.A].brightness, 0.0f);
    ASSERT_TRUE(f.a.sidecars_dirty);
    ASSERT_FALSE(f.a.catalog_dirty) << "a develop change raises only the sidecar flag";
    const std::optional<steady_clock::duration> in = f.next_frame_in();
    ASSERT_TRUE(in) << "nothing would draw the frame that saves the develop change";
    EXPECT_LE(*in, 510ms);

    EXPECT_GE(f.ui.h.idle_for(2s), 1);
    EXPECT_FALSE(f.a.sidecars_dirty);
    const std::optional<xmp::XmpValues> sidecar = xmp::load_sidecar(f.A);
    ASSERT_TRUE(sidecar);
    EXPECT_NEAR(sidecar->develop.brightness, f.a.develop_values[f.A].brightness, 1e-3);
    EXPECT_EQ(f.ui.h.idle_for(1s), 0);
}

// The autosave of a rating writes the catalogue and the sidecar off the UI thread: the frames
// from the key to the save's end make no file-system call of their own, and the files hold the
// rating once the save's end has been taken in.
TEST(IdleAutosave, TheAutosaveWritesOffTheUiThread) {
    FS_CALLS_COUNTED_OR_SKIP();
    IdleFolder f;
    f.a.last_save -= 1s;
    std::size_t ui_calls = 0;
    std::vector<std::string> ui_paths;
    {
        testing_support::FsCallCount count;
        f.press(Key::Num2);
        EXPECT_TRUE(f.a.background_save || !f.a.catalog_dirty) << "the rating's frame starts its save";
        ASSERT_TRUE(app_ui::autosave_settled(f.ui.h, f.a));
        ui_calls = count.on_this_thread();
        ui_paths = count.paths_on_this_thread();
    }
    EXPECT_EQ(ui_calls, 0u) << testing::PrintToString(ui_paths);
    EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty || f.a.save_failed);
    EXPECT_EQ(f.saved_stars(f.A), 2);
    EXPECT_EQ(xmp::load_sidecar(f.A)->rating, 2);
}

// A save asked for while the autosave is being written (a folder left, the window closed, a file
// job starting) waits for it, then writes what changed since: nothing is written twice at once
// and nothing set meanwhile is lost. The autosave shares the catalogue's entries rather than
// copying them on the UI thread (a million of them took 0.6 s), and a change made meanwhile
// copies only the part of them it touches.
TEST(IdleAutosave, ASaveAskedForWhileTheAutosaveIsWrittenWaitsForItAndKeepsTheLaterChange) {
    IdleFolder f;
    ASSERT_EQ(f.a.current_photo(), f.A);
    f.a.set_rating(3);
    app::start_background_save(f.a);
    ASSERT_TRUE(f.a.background_save);
    const std::size_t parts = f.a.catalog_entries.parts_in_use();
    ASSERT_GT(parts, 0u);
    EXPECT_EQ(f.a.catalog_entries.shared_parts(), parts) << "the save took a copy of the entries";
    // Changed while it is written: still unsaved afterwards, and the next save writes it.
    f.a.set_rating(5);
    EXPECT_EQ(f.a.catalog_entries.shared_parts(), parts - 1);
    f.a.save_folder();
    EXPECT_FALSE(f.a.background_save);
    EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty || f.a.save_failed);
    EXPECT_EQ(f.saved_stars(f.A), 5);
    EXPECT_EQ(xmp::load_sidecar(f.A)->rating, 5);
}

// The folder is replaced by a file (as a card taken out leaves it): every save fails until it is
// back. The retry waits 5 s and has its frame asked for; shortened here, it goes on while the
// window idles, and the first retry after the folder is back writes the rating.
TEST(IdleAutosave, AFailedSaveIsRetriedWhileIdleUntilItSucceeds) {
    IdleFolder f;
    f.replace_folder_by_file();
    f.a.last_save -= 1s;
    f.press(Key::Num5);
    ASSERT_TRUE(app_ui::autosave_settled(f.ui.h, f.a));
    ASSERT_TRUE(f.a.save_failed) << "the save must have been tried and failed";
    ASSERT_TRUE(f.a.catalog_dirty);
    const std::optional<steady_clock::duration> in = f.next_frame_in();
    ASSERT_TRUE(in) << "nothing would draw the frame that retries the save";
    EXPECT_GT(*in, 4s);
    EXPECT_LE(*in, 5010ms);

    f.a.save_retry_wait = 100ms;
    f.ui.h.frame();  // the next retry is asked for with the shorter wait
    EXPECT_GE(f.ui.h.idle_for(1s), 3) << "the retries stopped while the window idled";
    EXPECT_TRUE(f.a.save_failed);

    f.bring_folder_back();
    EXPECT_TRUE(testing_support::wait_until([&] {
        f.ui.h.idle_for(50ms);
        return !f.a.save_failed;
    }));
    EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty);
    EXPECT_EQ(f.saved_stars(f.A), 5);
    EXPECT_EQ(f.ui.h.idle_for(1s), 0);
}

}  // namespace app_idle_autosave_test
