// A copy or move started as the application's file job and taken in frame by frame: refusals
// at the start, photos moved away leaving the folder, the burst band and the compare list, and a
// copy into the open folder taken into it in memory with its entry.
#include "app/actions/file_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_ui.hpp"
#include "decoder/thumb_cache.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "work/catalog.hpp"

namespace {

namespace fs = std::filesystem;
using app::App;
using app::ScopeItem;
using app_ui::AppUi;
using testing_support::names_in;
using testing_support::TempDir;
using transfer::TransferMode;

class FileJob : public ::testing::Test {
protected:
    FileJob() : a(ui.app()) {
        a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            folder.write(name, name);
            a.folder_photos.push_back(folder / name);
        }
        a.current_folder = folder.path();
        a.catalog_entries[folder / "a.jpg"].stars = 3;
        a.catalog_entries[folder / "b.jpg"].stars = 5;
        a.rebuild_displayed();
    }

    std::vector<ScopeItem> scope(std::initializer_list<const char*> names) {
        std::vector<ScopeItem> out;
        for (const char* n : names) {
            const fs::path p = folder / n;
            auto it = a.catalog_entries.find(p);
            out.push_back({p, it == a.catalog_entries.end() ? model::ImageMeta{} : it->second});
        }
        return out;
    }

    // Frames until the job's final record has been taken in.
    bool run_frames() {
        return testing_support::wait_until([&] {
            ui.h.frame();
            return !a.file_job;
        });
    }

    AppUi ui;
    App& a;
    TempDir folder;
};

TEST_F(FileJob, MoveIntoTheOpenFolderIsRefusedAndTouchesNothing) {
    const std::optional<std::string> why =
        app::start_file_job(a, TransferMode::Move, scope({"a.jpg"}), folder.path(), true, 0, 85);
    ASSERT_TRUE(why);
    EXPECT_FALSE(a.file_job);
    EXPECT_EQ(a.job_errors, std::vector<std::string>{*why});
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(FileJob, MovedPhotosLeaveTheFolderTheBandAndTheCompareList) {
    TempDir dest;
    a.band_list = std::vector<fs::path>{folder / "a.jpg", folder / "b.jpg"};
    a.band_position = 1;
    a.compare_list = {folder / "b.jpg", folder / "c.jpg"};
    a.compare_focused = 1;
    // Thumbnail cache entries under the old and the new path would pass for current (the photo
    // keeps its modification time): both go.
    TempDir cache;
    a.thumbnail_cache_base = cache.path();
    const std::vector<fs::path> cached = {folder / "a.jpg", dest / "a.jpg", folder / "c.jpg"};
    for (const fs::path& photo : cached) {
        const fs::path entry = *decoder::thumbnail_cache_path(photo, cache.path());
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << "jpeg";
    }
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Move, scope({"a.jpg", "b.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(a.file_job);
    // A second start while the first runs is refused and leaves the first in place.
    EXPECT_TRUE(app::start_file_job(a, TransferMode::Copy, scope({"c.jpg"}), dest.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());

    EXPECT_TRUE(a.job_errors.empty());
    EXPECT_EQ(a.job_done, 2u);
    EXPECT_EQ(a.folder_photos, std::vector<fs::path>{folder / "c.jpg"});
    EXPECT_FALSE(a.catalog_entries.contains(folder / "a.jpg"));
    EXPECT_FALSE(a.band_list) << "both members of the band moved away";
    EXPECT_EQ(a.compare_list, std::vector<fs::path>{folder / "c.jpg"});
    EXPECT_EQ(a.compare_focused, 0u);
    EXPECT_TRUE(a.catalog_dirty);
    EXPECT_EQ(names_in(dest.path()), (std::vector<std::string>{".vistrelo.json", "a.jpg", "b.jpg"}));
    EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(cached[0], cache.path())));
    EXPECT_FALSE(fs::exists(*decoder::thumbnail_cache_path(cached[1], cache.path())));
    EXPECT_TRUE(fs::exists(*decoder::thumbnail_cache_path(cached[2], cache.path())));
    const auto moved = work::load_catalog(dest.path());
    EXPECT_EQ(moved.at(dest / "a.jpg").stars, 3);
    EXPECT_EQ(moved.at(dest / "b.jpg").stars, 5);
}

TEST_F(FileJob, CopyIntoTheOpenFolderAddsThePhotosAndTheirEntriesInMemory) {
    a.catalog_dirty = false;
    ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope({"a.jpg", "c.jpg"}), folder.path(), true, 0, 85));
    ASSERT_TRUE(run_frames());

    EXPECT_TRUE(a.job_errors.empty());
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{folder / "a (1).jpg", folder / "a.jpg", folder / "b.jpg",
                                                      folder / "c (1).jpg", folder / "c.jpg"}));
    ASSERT_TRUE(a.catalog_entries.contains(folder / "a (1).jpg"));
    EXPECT_EQ(a.catalog_entries.at(folder / "a (1).jpg").stars, 3);
    EXPECT_FALSE(a.catalog_entries.contains(folder / "c (1).jpg"));
    EXPECT_TRUE(a.catalog_dirty) << "the open folder's next save writes the new entry";
    EXPECT_FALSE(fs::exists(folder / ".vistrelo.json")) << "the worker leaves the open folder's catalogue to it";
}

}  // namespace
