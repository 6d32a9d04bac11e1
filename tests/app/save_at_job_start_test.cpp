// What is unsaved when a copy, a move or a rename starts, or when the window is closed, is
// written off the UI thread: by the job's own thread before its first step, or in the background
// while the close waits. Driven through the windows' buttons and the shell's close request, as a
// user meets them, with every file call of the UI thread counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/rename.hpp"
#include "saving_fixture.hpp"
#include "support/fs_calls.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace app_save_at_job_start_test {

namespace {

namespace fs = std::filesystem;

enum class Step { Copy, Move, Rename, Close };

const char* name_of(Step s) {
    switch (s) {
        case Step::Copy: return "copy";
        case Step::Move: return "move";
        case Step::Rename: return "rename";
        case Step::Close: return "close";
    }
    return "";
}

// Files inside `folder` (the folder's own path, which a job start looks up, is not one of them).
bool inside(const std::string& path, const fs::path& folder) {
    return path.rfind(folder.string() + "/", 0) == 0;
}

}  // namespace

TEST(SaveAtJobStart, UnsavedChangesAreWrittenOffTheUiThreadAndReachWhatFollows) {
    FS_CALLS_COUNTED_OR_SKIP();
    for (const Step step : {Step::Copy, Step::Move, Step::Rename, Step::Close}) {
        SCOPED_TRACE(name_of(step));
        saving::SavingFolder f;
        const fs::path dest = f.dir / "dest";
        fs::create_directory(dest);
        f.a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no autosave meanwhile
        f.a.set_rating(4);  // A
        f.a.develop_values[f.B].brightness = 0.5f;
        f.a.mark_sidecar_dirty(f.B);
        ASSERT_TRUE(f.a.catalog_dirty && f.a.sidecars_dirty);
        if (step == Step::Rename) {
            // The plan is made from the photos' summaries: once they are in, it stays current.
            ASSERT_TRUE(testing_support::wait_until([&] {
                f.ui.h.frame();
                return f.a.photo_info.size() == 2 && f.a.info_pending.empty();
            }));
            f.a.rename_pattern = "x{seq}";
            f.a.show_rename = true;
            ASSERT_TRUE(testing_support::wait_until([&] {
                f.ui.h.frame();
                return !f.a.rename_planning && app::current_rename_plan(f.a) != nullptr;
            }));
        } else if (step != Step::Close) {
            f.a.folder_picker = [&] { return std::optional<fs::path>(dest); };
            f.a.show_transfer = true;
            f.a.transfer_mode = step == Step::Move ? transfer::TransferMode::Move : transfer::TransferMode::Copy;
            f.ui.h.frames(2);
            f.ui.click("Dossier cible…");
            ASSERT_EQ(f.a.transfer_destination, dest);
        }
        f.ui.h.frames(2);

        std::vector<std::string> ui_paths;
        bool closed = false;
        {
            testing_support::FsCallCount count;
            switch (step) {
                case Step::Copy: f.ui.click("Copier 2 photo(s)"); break;
                case Step::Move: f.ui.click("Déplacer 2 photo(s)"); break;
                case Step::Rename: f.ui.click("Renommer 2 photo(s)"); break;
                case Step::Close:
                    EXPECT_FALSE(f.ui.h.ask_to_close()) << "the close waited for its save on the UI thread";
                    closed = app_ui::quit_settled(f.ui.h, f.a);
                    break;
            }
            if (step != Step::Close) {
                EXPECT_TRUE(f.a.file_job) << "the job did not start";
                EXPECT_TRUE(testing_support::wait_until([&] {
                    f.ui.h.frame();
                    return !f.a.file_job && !f.a.background_save;
                }));
            }
            // Neither in the folder nor where the job puts the photos (the records' entries for a
            // folder not open, written into its catalogue).
            for (const std::string& p : count.paths_on_this_thread())
                if (inside(p, f.shoot) || inside(p, dest)) ui_paths.push_back(p);
        }
        EXPECT_TRUE(ui_paths.empty()) << "the UI thread wrote " << testing::PrintToString(ui_paths);
        EXPECT_FALSE(f.a.save_failed) << (f.a.save_errors.empty() ? "" : f.a.save_errors.front());
        EXPECT_TRUE(f.a.job_errors.empty()) << f.a.job_errors.front();

        // Wherever the photos are now, their files carry what the user did before the step.
        const fs::path at = step == Step::Copy || step == Step::Move ? dest : f.shoot;
        const fs::path a = at / (step == Step::Rename ? "x1.JPG" : "A.JPG");
        const fs::path b = at / (step == Step::Rename ? "x2.JPG" : "B.JPG");
        const auto stored = work::load_catalog(at);
        ASSERT_TRUE(stored.contains(a)) << "the rating made before the " << name_of(step) << " is lost";
        EXPECT_EQ(stored.at(a).stars, 4);
        ASSERT_TRUE(xmp::load_sidecar(a) && xmp::load_sidecar(b));
        EXPECT_EQ(xmp::load_sidecar(a)->rating, 4);
        EXPECT_EQ(xmp::load_sidecar(b)->develop.brightness, 0.5f);
        if (step == Step::Close) {
            EXPECT_TRUE(closed) << "the window did not close once its save was written";
        }
        // (The folder a move took the photos out of has its catalogue to write again, without them.)
        if (step == Step::Copy || step == Step::Rename) {
            EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty);
        }
        if (step == Step::Copy) {
            // The source keeps them too: its own save is the one written before the copy.
            EXPECT_EQ(work::load_catalog(f.shoot).at(f.A).stars, 4);
            EXPECT_EQ(xmp::load_sidecar(f.B)->develop.brightness, 0.5f);
        }
    }
}

}  // namespace app_save_at_job_start_test
