// Quitting while a file job runs: the job is cancelled, the photo in progress is finished, and
// the quit returns only after the worker's final record, leaving only whole copies behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/ingest.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_quit_during_job_test {

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using transfer::TransferMode;

constexpr int kFiles = 12;
constexpr std::size_t kFileSize = std::size_t{4} << 20;  // a verified copy takes a while

std::string random_bytes(std::mt19937& rng) {
    std::string bytes(kFileSize, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
    return bytes;
}

// Every entry of `folder` (hidden ones too), which must each be a whole copy of the source of
// the same name; their number.
std::size_t whole_copies(const fs::path& folder, const fs::path& sources) {
    std::size_t n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const fs::path source = sources / name;
        EXPECT_TRUE(fs::exists(source)) << "left in " << folder << ": " << name;
        if (fs::exists(source)) {
            EXPECT_TRUE(read_file(e.path()) == read_file(source)) << name << " is not a whole copy";
        }
        ++n;
    }
    return n;
}

std::vector<std::string> all_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class QuitDuringJob : public ::testing::TestWithParam<TransferMode> {};

TEST_P(QuitDuringJob, CancelsWaitsForTheFinalRecordAndLeavesOnlyWholeCopies) {
    app_ui::AppUi ui;
    app::App& a = ui.app();
    a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
    TempDir sources, dest, backup;
    std::mt19937 rng(11);
    std::vector<fs::path> files;
    for (int i = 1; i <= kFiles; ++i) files.push_back(sources.write("IMG_" + std::to_string(1000 + i) + ".jpg", random_bytes(rng)));

    const bool ingest = GetParam() == TransferMode::Ingest;
    if (ingest) {
        a.source_files = files;
        a.ingest_destination = dest.path();
        a.ingest_backup = true;
        a.ingest_backup_folder = backup.path();
        a.ingest_subfolder_pattern = "";
        a.ingest_name_pattern = "{filename}";
        ASSERT_TRUE(app::start_ingest(a));
    } else {
        std::vector<app::ScopeItem> scope;
        for (const fs::path& f : files) scope.push_back({f, model::ImageMeta{}});
        ASSERT_FALSE(app::start_file_job(a, TransferMode::Copy, scope, dest.path(), true, 0, 85));
    }
    // Quit once the first photo is done, while the job is on a later one.
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        return a.job_done >= 1;
    }));
    a.on_exit();

    EXPECT_FALSE(a.file_job) << "the quit returned before the job's final record";
    ASSERT_LT(a.job_done, files.size()) << "the job had already ended: nothing was cancelled";
    EXPECT_EQ(a.job_total, files.size());
    EXPECT_EQ(whole_copies(dest.path(), sources.path()), a.job_done);
    if (ingest) {
        EXPECT_EQ(whole_copies(backup.path(), sources.path()), a.job_done);
    }

    // Nothing goes on writing after the quit.
    const std::vector<std::string> at_quit = all_names(dest.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(all_names(dest.path()), at_quit);
}

INSTANTIATE_TEST_SUITE_P(Jobs, QuitDuringJob, ::testing::Values(TransferMode::Copy, TransferMode::Ingest),
                         [](const ::testing::TestParamInfo<TransferMode>& info) {
                             return info.param == TransferMode::Ingest ? std::string("IngestWithBackup")
                                                                       : std::string("Copy");
                         });

}  // namespace

}  // namespace app_quit_during_job_test
