// A folder opens off the UI thread: its listing, catalogue and sidecars are read (its journals
// settled first) by a thread of their own while the window goes on drawing, and it shows whole
// once they are read. Driven through the app's frames as a user's pick opens it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "saving_fixture.hpp"
#include "support/fs_calls.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace app_folder_opening_test {

namespace {

namespace fs = std::filesystem;

bool under(const std::string& path, const fs::path& folder) { return path.rfind(folder.string(), 0) == 0; }

}  // namespace

TEST(FolderOpening, TheUiThreadReadsNoFileOfTheFolderAndTheFolderShowsWholeOnceRead) {
    FS_CALLS_COUNTED_OR_SKIP();
    saving::SavingFolder f;
    // A rating in the catalogue, a develop value in the sidecar, another folder open meanwhile.
    f.a.set_rating(4);
    f.a.develop_values[f.A].brightness = 0.5f;
    f.a.mark_sidecar_dirty(f.A);
    f.a.save_folder();
    ASSERT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty || f.a.save_failed);
    const fs::path other = f.dir / "other";
    f.dir.write("other/C.JPG", "not a jpeg");
    f.ui.open_settled(other);
    ASSERT_EQ(f.a.current_folder, other);

    std::vector<std::string> ui_paths;
    std::size_t elsewhere = 0;
    {
        testing_support::FsCallCount count;
        f.a.folder_to_open = f.shoot;  // the user's pick, taken at the next frame's start
        f.ui.h.frame();
        // (The pick's frame may take in an answer that came quickly: that open_folder itself
        // never shows the folder is the next test's first check.)
        // Meanwhile the window says what it opens, and shows nothing of the folder left.
        if (f.a.folder_opening) {
            EXPECT_TRUE(f.ui.noted("row/piece")) << "the command bar names the folder being opened";
            EXPECT_TRUE(f.a.displayed.empty());
        }
        ASSERT_TRUE(f.ui.folder_shown());
        for (const std::string& p : count.paths_on_this_thread())
            if (under(p, f.shoot)) ui_paths.push_back(p);
        elsewhere = count.elsewhere_for(f.shoot / ".vistrelo.json");
    }
    EXPECT_TRUE(ui_paths.empty()) << "the UI thread read " << testing::PrintToString(ui_paths);
    EXPECT_GT(elsewhere, 0u) << "the catalogue was read by no thread";

    EXPECT_EQ(f.a.current_folder, f.shoot);
    EXPECT_EQ(f.a.folder_photos, (std::vector<fs::path>{f.A, f.B}));
    ASSERT_TRUE(f.a.current_index);
    EXPECT_EQ(f.a.catalog_entries.at(f.A).stars, 4);
    EXPECT_EQ(f.a.develop_values.at(f.A).brightness, 0.5f);
    EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty) << "what was read is not unsaved";
}

// The folder left with changes not yet saved is saved by the thread of the next opening, before
// that reads anything: the UI thread writes none of its files, and what it held is on disk once
// the new folder shows, or once the program ends right after the pick.
TEST(FolderOpening, AFolderLeftWithUnsavedChangesIsSavedOffTheUiThreadBeforeTheNextShows) {
    FS_CALLS_COUNTED_OR_SKIP();
    for (const bool quit_at_once : {false, true}) {
        SCOPED_TRACE(quit_at_once ? "quit right after the pick" : "the next folder shown");
        saving::SavingFolder f;
        const fs::path other = f.dir / "other";
        f.dir.write("other/C.JPG", "not a jpeg");
        f.a.set_rating(3);  // A, in the catalogue and its sidecar
        f.a.develop_values[f.B].brightness = 0.25f;
        f.a.mark_sidecar_dirty(f.B);
        ASSERT_TRUE(f.a.catalog_dirty && f.a.sidecars_dirty);

        std::vector<std::string> ui_paths;
        {
            testing_support::FsCallCount count;
            f.a.folder_to_open = other;
            f.ui.h.frame();
            if (quit_at_once) f.a.on_exit();
            else ASSERT_TRUE(f.ui.folder_shown());
            for (const std::string& p : count.paths_on_this_thread())
                if (under(p, f.shoot)) ui_paths.push_back(p);
        }
        EXPECT_TRUE(ui_paths.empty()) << "the UI thread wrote " << testing::PrintToString(ui_paths);
        EXPECT_FALSE(f.a.save_failed) << (f.a.save_errors.empty() ? "" : f.a.save_errors.front());
        const auto stored = work::load_catalog(f.shoot);
        ASSERT_TRUE(stored.contains(f.A)) << "the rating of the folder left is not saved";
        EXPECT_EQ(stored.at(f.A).stars, 3);
        ASSERT_TRUE(xmp::load_sidecar(f.A) && xmp::load_sidecar(f.B));
        EXPECT_EQ(xmp::load_sidecar(f.A)->rating, 3);
        EXPECT_EQ(xmp::load_sidecar(f.B)->develop.brightness, 0.25f);
        if (!quit_at_once) {
            // Opened again, it shows what was saved and nothing is unsaved.
            f.ui.open_settled(f.shoot);
            EXPECT_EQ(f.a.catalog_entries.at(f.A).stars, 3);
            EXPECT_EQ(f.a.develop_values.at(f.B).brightness, 0.25f);
            EXPECT_FALSE(f.a.catalog_dirty || f.a.sidecars_dirty);
        }
    }
}

// Folders asked for while one is read: the last one opens, and what it shows is its own.
TEST(FolderOpening, AFolderAskedForWhileAnotherIsReadOpensInItsPlace) {
    saving::SavingFolder f;
    f.dir.write("second/S.JPG", "not a jpeg");
    f.dir.write("third/T.JPG", "not a jpeg");
    f.a.open_folder(f.dir / "second");
    ASSERT_TRUE(f.a.folder_opening) << "the opening answered within its own call";
    f.a.open_folder(f.dir / "third");
    ASSERT_TRUE(f.ui.folder_shown());
    EXPECT_EQ(f.a.current_folder, f.dir / "third");
    EXPECT_EQ(f.a.folder_photos, std::vector<fs::path>{f.dir / "third/T.JPG"});
    EXPECT_FALSE(f.a.catalog_entries.contains(f.A));
}

}  // namespace app_folder_opening_test
