// Sidecars stay with their own photos: a new photo placed by an ingest, a copy, a move or an
// export reads no other photo's sidecar and lends none of its own, and the two photos of a
// RAW + JPEG pair, which share one sidecar, keep their own ratings and rejects through a save,
// a reopening and a batch rename. Everything is driven through the application's frames and
// jobs and checked as the folder reads when it is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/file_jobs.hpp"
#include "app/actions/ingest.hpp"
#include "app/actions/rename.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_pair_sidecars_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using model::CropRect;
using orva::shell::Key;
using testing_support::TempDir;
using transfer::TransferMode;

const fs::path kPhotos = "/work/shared/testdata/photos";

// What the application shows of a photo: its stars, reject flag and crop.
struct Shown {
    std::uint8_t stars = 0;
    bool reject = false;
    std::optional<CropRect> crop;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    os << int(s.stars) << (s.reject ? " rejected" : "") << " crop ";
    if (s.crop) os << s.crop->left << "," << s.crop->top << "," << s.crop->right << "," << s.crop->bottom;
    else os << "none";
    return os;
}

Shown shown(const App& a, const fs::path& photo) {
    Shown s;
    if (auto it = a.catalog_entries.find(photo); it != a.catalog_entries.end()) {
        s.stars = it->second.stars;
        s.reject = it->second.reject;
    }
    if (auto it = a.crops.find(photo); it != a.crops.end()) s.crop = it->second;
    return s;
}

// The folder's photos and what the application shows of each, as an opening reads them.
std::map<fs::path, Shown> opened(AppUi& ui, const fs::path& folder) {
    ui.open_settled(folder);
    std::map<fs::path, Shown> out;
    for (const fs::path& p : ui.app().folder_photos) out[p] = shown(ui.app(), p);
    return out;
}

// Makes `photo` the current one and presses `key` on it, as the user does in the grid.
void press_on(AppUi& ui, const fs::path& photo, Key key) {
    App& a = ui.app();
    const auto it = std::find(a.displayed.begin(), a.displayed.end(), photo);
    ASSERT_NE(it, a.displayed.end()) << photo;
    a.current_index = static_cast<std::size_t>(it - a.displayed.begin());
    ui.h.press(key);
    ui.h.frame();
}

bool job_ended(AppUi& ui) {
    return testing_support::wait_until([&] {
        ui.h.frame();
        return !ui.app().file_job;
    });
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string stem_lower(const fs::path& p) { return lower(p.stem().string()); }
std::string ext_lower(const fs::path& p) { return lower(p.extension().string()); }

}  // namespace

// A photo arriving where another camera's photo of the same name stands, or beside a sidecar of
// another photo, takes a name whose sidecar is its own: after the job and a reopening each photo
// shows its own values, and the new photo's next save leaves its neighbour's values alone. A
// RAW + JPEG pair copied together keeps sharing its sidecar under one new stem.
TEST(NewPhotoNames, NoPlacementReadsOrLendsAnotherPhotosSidecar) {
    struct Photo {
        Photo(const char* n, std::uint8_t s = 0, std::optional<CropRect> c = {}, bool j = false)
            : name(n), stars(s), crop(c), jpeg(j) {}
        const char* name;
        std::uint8_t stars;
        std::optional<CropRect> crop;
        bool jpeg;  // a decodable JPEG (what an export needs)
    };
    struct Case {
        const char* label;
        TransferMode mode;
        std::vector<Photo> source;  // all placed by the job
        std::vector<Photo> dest;    // already in the destination
    };
    const CropRect a{0.1f, 0.1f, 0.9f, 0.9f}, b{0.2f, 0.0f, 1.0f, 0.7f};
    const std::vector<Case> cases{
        {"ingest beside another camera's photo and sidecar", TransferMode::Ingest, {{"IMG_0001.CR3"}},
         {{"IMG_0001.JPG", 4, a}}},
        {"copy of a photo and its sidecar beside a photo without one", TransferMode::Copy, {{"IMG_0001.CR3", 2, b}},
         {{"IMG_0001.JPG"}}},
        {"move of a photo and its sidecar beside a photo without one", TransferMode::Move, {{"IMG_0001.CR3", 2, b}},
         {{"IMG_0001.JPG"}}},
        {"export beside a RAW and its sidecar", TransferMode::ExportJpeg, {{"IMG_0001.JPG", 0, std::nullopt, true}},
         {{"IMG_0001.CR3", 3, a}}},
        {"copy of a RAW + JPEG pair beside another camera's photo", TransferMode::Copy,
         {{"IMG_0002.CR3"}, {"IMG_0002.JPG", 3, b}},
         {{"IMG_0002.JPG"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir source, dest, elsewhere;
        AppUi ui;
        App& app = ui.app();
        // Both folders as the application saved them.
        const auto fill = [&](const TempDir& dir, const std::vector<Photo>& photos) {
            for (const Photo& p : photos) {
                if (p.jpeg) fs::copy_file(kPhotos / "DSC_0101.JPG", dir / p.name);
                else dir.write(p.name, std::string("bytes of ") + p.name + " from " + dir.path().string());
            }
            ui.open_settled(dir.path());
            for (const Photo& p : photos) {
                const fs::path photo = dir / p.name;
                if (p.stars) press_on(ui, photo, static_cast<Key>(static_cast<int>(Key::Num0) + p.stars));
                if (p.crop) {
                    app.crops[photo] = *p.crop;
                    app.mark_catalog_dirty();
                    app.mark_sidecar_dirty(photo);
                }
            }
            ui.open_settled(elsewhere.path());  // leaving the folder saves it
        };
        fill(dest, c.dest);
        fill(source, c.source);
        const std::map<fs::path, Shown> dest_before = opened(ui, dest.path());
        const std::map<fs::path, Shown> source_before = opened(ui, source.path());
        ASSERT_EQ(dest_before.size(), c.dest.size());

        if (c.mode == TransferMode::Ingest) {
            ui.open_settled(elsewhere.path());
            for (const Photo& p : c.source) app.source_files.push_back(source / p.name);
            app.ingest_destination = dest.path();
            app.ingest_subfolder_pattern = "";
            app.ingest_name_pattern = "{filename}";
            app.open_after_ingest = false;
            ASSERT_TRUE(app::start_ingest(app));
        } else {
            std::vector<app::ScopeItem> scope;
            for (const Photo& p : c.source) {
                const fs::path photo = source / p.name;
                auto it = app.catalog_entries.find(photo);
                scope.push_back({photo, it == app.catalog_entries.end() ? model::ImageMeta{} : it->second});
            }
            ASSERT_EQ(app::start_file_job(app, c.mode, scope, dest.path(), true, 0, 85), std::nullopt);
        }
        ASSERT_TRUE(job_ended(ui));
        EXPECT_TRUE(app.job_errors.empty()) << app.job_errors.front();

        // Each photo shows its own values: those there before keep theirs, a copied or moved
        // photo those it had at its source, an ingested or exported one none.
        const std::map<fs::path, Shown> after = opened(ui, dest.path());
        ASSERT_EQ(after.size(), c.dest.size() + c.source.size());
        std::vector<fs::path> arrived;
        for (const auto& [photo, values] : after) {
            if (auto it = dest_before.find(photo); it != dest_before.end()) EXPECT_EQ(values, it->second) << photo;
            else arrived.push_back(photo);
        }
        for (const Photo& p : c.source) {
            const std::string ext = c.mode == TransferMode::ExportJpeg ? ".jpg" : ext_lower(p.name);
            const auto it = std::find_if(arrived.begin(), arrived.end(), [&](const fs::path& q) { return ext_lower(q) == ext; });
            ASSERT_NE(it, arrived.end()) << p.name;
            const bool carries = c.mode == TransferMode::Copy || c.mode == TransferMode::Move;
            EXPECT_EQ(after.at(*it), carries ? source_before.at(source / p.name) : Shown{}) << *it;
            // No photo that was there before reads its sidecar.
            for (const auto& [other, values] : dest_before) EXPECT_NE(stem_lower(other), stem_lower(*it)) << *it;
        }
        if (c.source.size() == 2) {
            ASSERT_EQ(arrived.size(), 2u);
            EXPECT_EQ(xmp::sidecar_path(arrived[0]), xmp::sidecar_path(arrived[1])) << "the pair keeps sharing";
        }

        // The new photos' next save writes their own sidecars, not their neighbours'.
        for (const fs::path& photo : arrived) press_on(ui, photo, Key::Num1);
        ui.open_settled(elsewhere.path());
        const std::map<fs::path, Shown> later = opened(ui, dest.path());
        for (const auto& [photo, values] : dest_before) EXPECT_EQ(later.at(photo), values) << photo << " after the save";
        for (const fs::path& photo : arrived) EXPECT_EQ(later.at(photo).stars, 1) << photo;
    }
}

// A RAW + JPEG pair shares one sidecar, which holds the values of the photo it was written
// from: rating the JPEG of one pair and rejecting the RAW of another, then reopening, shows each
// photo with its own values only, and so does a batch rename, which keeps each pair on one
// stem with its one sidecar.
TEST(RawJpegPairs, EachPhotoKeepsItsOwnRatingAndRejectThroughReopeningAndRename) {
    TempDir dir, elsewhere;
    for (const char* name : {"A_0002.IIQ", "A_0002.JPG", "A_0003.IIQ", "A_0003.JPG"})
        dir.write(name, std::string("bytes of ") + name);
    AppUi ui;
    App& a = ui.app();
    ui.open_settled(dir.path());
    press_on(ui, dir / "A_0002.JPG", Key::Num2);
    press_on(ui, dir / "A_0003.IIQ", Key::X);
    ui.open_settled(elsewhere.path());

    const auto expect_own = [&](const std::map<std::string, Shown>& wanted) {
        ui.open_settled(dir.path());
        ASSERT_EQ(a.folder_photos.size(), wanted.size());
        for (const auto& [name, values] : wanted) EXPECT_EQ(shown(a, dir / name), values) << name;
    };
    const Shown two_stars{2, false, {}}, rejected{0, true, {}}, nothing{};
    {
        SCOPED_TRACE("reopened");
        expect_own({{"A_0002.IIQ", nothing}, {"A_0002.JPG", two_stars}, {"A_0003.IIQ", rejected}, {"A_0003.JPG", nothing}});
    }

    // A rename through the window's plan: the pairs become P_01 and P_02.
    a.rename_pattern = "P_{seq:2}";
    a.rename_scope = transfer::BatchScope::Displayed;
    a.show_rename = true;
    ASSERT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        const transfer::RenamePlan* plan = app::current_rename_plan(a);
        return plan && plan->items.size() == 4;
    }));
    ASSERT_EQ(app::current_rename_plan(a)->conflicts, 0u);
    ASSERT_EQ(app::start_rename(a), std::nullopt);
    ASSERT_TRUE(job_ended(ui));
    EXPECT_TRUE(a.rename_errors.empty()) << a.rename_errors.front();
    a.show_rename = false;
    const std::map<std::string, Shown> renamed{
        {"P_01.IIQ", nothing}, {"P_01.JPG", two_stars}, {"P_02.IIQ", rejected}, {"P_02.JPG", nothing}};
    ui.open_settled(elsewhere.path());
    {
        SCOPED_TRACE("renamed and reopened");
        expect_own(renamed);
    }
    // Every sidecar written again from what its photo shows, and read back.
    for (const fs::path& p : a.folder_photos) a.mark_sidecar_dirty(p);
    ui.open_settled(elsewhere.path());
    {
        SCOPED_TRACE("saved again and reopened");
        expect_own(renamed);
    }
}

}  // namespace app_pair_sidecars_test
