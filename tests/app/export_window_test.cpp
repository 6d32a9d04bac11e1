// The Export window driven through headless frames: its texts and defaults, and the long edge
// and quality chosen there reaching the JPEG files the job writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_ui.hpp"
#include "base/channel.hpp"
#include "transfer/job.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_export_window_test {

using app_ui::AppUi;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kPhotos = "/work/shared/testdata/photos";
const char* const kNames[] = {"DSC_0107.JPG", "DSC_0108.JPG"};  // 640 and 1000 wide

// Width and height from a JPEG's first start-of-frame segment; 0 × 0 when there is none.
std::pair<unsigned, unsigned> jpeg_size(const std::string& b) {
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return {0, 0};
        const unsigned char m = static_cast<unsigned char>(b[i + 1]);
        const std::size_t len = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        if (m >= 0xC0 && m <= 0xC3) {
            const unsigned h = (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6]);
            const unsigned w = (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]);
            return {w, h};
        }
        i += 2 + len;
    }
    return {0, 0};
}

struct ExportWindow : ::testing::Test {
    ExportWindow() {
        for (const char* n : kNames) fs::copy_file(kPhotos / n, shoot / n);
        ui.open_settled(shoot.path());
        ui.app().folder_picker = [this] { return picked; };
        ui.app().show_export = true;
        ui.h.frames(3);
    }
    bool noted(const std::string& key) { return ui.noted(key); }
    // Chooses `folder`, starts the export and lets the job run to its end.
    void export_into(const fs::path& folder) {
        picked = folder;
        ui.click("Dossier cible…");
        ui.h.frame();
        ASSERT_TRUE(noted("start:on"));
        ASSERT_TRUE(ui.h.click_item("Exporter 2 photo(s)"));
        ASSERT_TRUE(ui.app().file_job);
        for (int i = 0; i < 3000 && ui.app().file_job; ++i) {
            ui.h.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(ui.app().file_job);
        EXPECT_TRUE(ui.app().job_errors.empty());
        ui.h.frame();
    }
    std::vector<fs::path> jpegs_in(const fs::path& folder) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".jpg" || e.path().extension() == ".JPG") out.push_back(e.path());
        return out;
    }
    TempDir shoot;
    std::optional<fs::path> picked;
    AppUi ui;
};

}  // namespace

TEST_F(ExportWindow, TextsAndDefaultsInBothLanguages) {
    struct Case {
        orva::Language lang;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {orva::Language::Fr,
         {"Origine", "2048", "1024", "512", "Aucun dossier choisi", "Photos affichées (2)", "Exporter 2 photo(s)",
          "start:icon:save", "start:off"}},
        {orva::Language::En,
         {"Original", "2048", "1024", "512", "No folder chosen", "Displayed photos (2)", "Export 2 photo(s)",
          "start:icon:save", "start:off"}},
    };
    for (const Case& c : cases) {
        orva::set_language(c.lang);
        ui.h.frame();
        for (const std::string& t : c.texts) EXPECT_TRUE(noted(t)) << t;
    }
    EXPECT_EQ(ui.app().export_long_edge, 2048u);
    EXPECT_EQ(ui.app().export_quality, 85u);
    // A running job greys the start even with a folder chosen.
    picked = shoot.path() / "out";
    ui.click("Target folder…");  // the table ended in English
    ui.h.frame();
    EXPECT_TRUE(noted("start:on"));
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    ui.app().file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                             transfer::TransferMode::Copy};
    ui.h.frames(2);
    EXPECT_TRUE(noted("start:off"));
    ui.app().file_job.reset();
    ui.h.frames(3);  // the window shrinks without the progress rows and is centred again
    // A tagged scope with nothing tagged leaves nothing to export.
    ui.click("scope/2");
    EXPECT_TRUE(noted("Export 0 photo(s)"));
}

TEST_F(ExportWindow, LongEdgeAndQualityReachTheJob) {
    std::multiset<unsigned> source_edges;
    for (const char* n : kNames) {
        const auto [w, h] = jpeg_size(testing_support::read_file(shoot / n));
        ASSERT_GT(std::max(w, h), 512u) << n;
        source_edges.insert(std::max(w, h));
    }
    ui.click("512");
    ASSERT_EQ(ui.app().export_long_edge, 512u);

    TempDir fine, coarse;
    ui.app().export_quality = 100;
    export_into(fine.path());
    ui.app().export_quality = 50;
    export_into(coarse.path());

    const std::vector<fs::path> a = jpegs_in(fine.path()), b = jpegs_in(coarse.path());
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    std::uintmax_t fine_bytes = 0, coarse_bytes = 0;
    for (const fs::path& p : a) {
        const auto [w, h] = jpeg_size(testing_support::read_file(p));
        EXPECT_EQ(std::max(w, h), 512u) << p;
        fine_bytes += fs::file_size(p);
    }
    for (const fs::path& p : b) coarse_bytes += fs::file_size(p);
    EXPECT_LT(coarse_bytes, fine_bytes);

    // "Original" keeps the decoded size.
    ui.click("Origine");
    ASSERT_EQ(ui.app().export_long_edge, 0u);
    TempDir full;
    export_into(full.path());
    std::multiset<unsigned> full_edges;
    for (const fs::path& p : jpegs_in(full.path())) {
        const auto [w, h] = jpeg_size(testing_support::read_file(p));
        full_edges.insert(std::max(w, h));
    }
    EXPECT_EQ(full_edges, source_edges);
}

}  // namespace app_export_window_test
