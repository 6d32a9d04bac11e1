// A batch rename run as the application's file job and taken in frame by frame: everything the
// application keeps per photo ends on the photo it belongs to (names exchanged, chained or
// turned round), answers read while the files moved or sent before are not taken in, and a
// rename cut short is finished when its folder is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/rename.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "transfer/rename.hpp"
#include "work/catalog.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_rename_intake_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using testing_support::read_file;
using testing_support::TempDir;
using transfer::JobProgress;
using transfer::TransferMode;

const char* const kNames[] = {"a.jpg", "b.jpg", "c.jpg"};

decoder::PixelImage flat(std::uint32_t w, std::uint32_t h) {
    return decoder::PixelImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
}

// What a photo carries, read from the application's records under `at`.
struct Carried {
    int stars = -1;
    float brightness = -1;
    std::string camera;
    int thumb_width = -1;
    float failed = -1;
    bool operator==(const Carried&) const = default;
};

Carried carried(const App& a, const fs::path& at) {
    Carried c;
    if (auto it = a.catalog_entries.find(at); it != a.catalog_entries.end()) c.stars = it->second.stars;
    if (auto it = a.develop_values.find(at); it != a.develop_values.end()) c.brightness = it->second.brightness;
    if (auto it = a.photo_info.find(at); it != a.photo_info.end() && it->second.camera) c.camera = *it->second.camera;
    if (auto it = a.thumbnails.find(at); it != a.thumbnails.end()) c.thumb_width = it->second.width();
    if (auto it = a.hi_render_failed.find(at); it != a.hi_render_failed.end()) c.failed = it->second.brightness;
    return c;
}

// The open folder a.jpg, b.jpg, c.jpg (each file holding its own name), every photo with values
// of its own: stars, develop values, a summary, a thumbnail whose width tells it apart, a failed
// render and a decoded preview. Returns what each carries.
std::map<std::string, Carried> fill(AppUi& ui, const TempDir& dir) {
    App& a = ui.app();
    a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
    a.current_folder = dir.path();
    std::map<std::string, Carried> values;
    int i = 0;
    for (const char* name : kNames) {
        ++i;
        const fs::path p = dir.write(name, name);
        a.folder_photos.push_back(p);
        a.catalog_entries[p].stars = static_cast<std::uint8_t>(i);
        a.develop_values[p].brightness = 0.25f * static_cast<float>(i);
        a.photo_info[p].camera = std::string("camera of ") + name;
        a.thumbnails[p] = ui.h.context().load_texture(
            name, orva::shell::RgbaImage{i, 1, std::vector<std::uint8_t>(std::size_t(i) * 4, 255)});
        a.hi_render_failed[p].brightness = static_cast<float>(i);
        a.base_images[p] = std::make_shared<const decoder::PixelImage>(flat(2, 2));
        a.recent_bases.touch(p);
        values[name] = carried(a, p);
    }
    a.rebuild_displayed();
    return values;
}

class RenameIntake : public ::testing::Test {
protected:
    RenameIntake() : a(ui.app()), before(fill(ui, folder)) {}
    fs::path path(const std::string& name) const { return folder / name; }
    Carried carried(const fs::path& at) const { return app_rename_intake_test::carried(a, at); }

    TempDir folder;
    AppUi ui;
    App& a;
    std::map<std::string, Carried> before;
};

TEST(RenameJob, ValuesFollowTheirPhotosWhateverTheOrderOfTheNames) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> moves;  // every photo: old name, new name
    };
    const Case cases[] = {
        {"swap", {{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}, {"c.jpg", "c.jpg"}}},
        {"chain", {{"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"c.jpg", "d.jpg"}}},
        {"cycle", {{"a.jpg", "c.jpg"}, {"b.jpg", "a.jpg"}, {"c.jpg", "b.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        AppUi ui;
        App& x = ui.app();
        std::map<std::string, Carried> before = fill(ui, dir);
        x.compare_list = {dir / "c.jpg", dir / "a.jpg"};
        x.crop_photo = dir / "a.jpg";

        // The plan as the planning thread would have made it for the inputs of now.
        transfer::RenamePlan plan;
        for (const auto& [from, to] : c.moves) plan.items.push_back({dir / from, to});
        x.rename_plan = plan;
        x.rename_plan_request = std::make_shared<const app::RenameRequest>(app::rename_request(x));
        ASSERT_EQ(app::start_rename(x), std::nullopt);
        ASSERT_TRUE(x.file_job);
        EXPECT_EQ(x.file_job->mode, TransferMode::Rename);
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !x.file_job;
        }));
        ASSERT_TRUE(app_ui::autosave_settled(ui.h, x));

        EXPECT_TRUE(x.rename_errors.empty()) << x.rename_errors.front();
        std::map<std::string, std::string> renamed;
        std::vector<fs::path> listed;
        for (const auto& [from, to] : c.moves) {
            SCOPED_TRACE(std::string(from) + " > " + to);
            renamed[from] = to;
            const fs::path now = dir / to;
            listed.push_back(now);
            EXPECT_EQ(carried(x, now), before[from]);
            EXPECT_EQ(read_file(now), from) << "the file itself";
            if (std::string(from) != to) {
                EXPECT_FALSE(x.base_images.contains(dir / from));
                EXPECT_FALSE(x.base_images.contains(now));
                EXPECT_FALSE(x.recent_bases.contains(now));
            }
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(x.folder_photos, listed) << "each photo listed once, under its new name";
        EXPECT_EQ(x.compare_list, (std::vector<fs::path>{dir / renamed["c.jpg"], dir / renamed["a.jpg"]}));
        EXPECT_EQ(x.crop_photo, dir / renamed["a.jpg"]);
        EXPECT_FALSE(x.band_list);
        // The catalogue was saved under the new names, and then the journal went.
        EXPECT_FALSE(x.catalog_dirty);
        const auto saved = work::load_catalog(dir.path());
        for (const auto& [from, to] : c.moves) EXPECT_EQ(saved.at(dir / to).stars, before[from].stars) << from;
        EXPECT_FALSE(fs::exists(transfer::rename_journal_path(dir.path())));
    }
}

TEST_F(RenameIntake, AnswersReadWhileTheFilesMovedOrSentBeforeAreNotTakenIn) {
    const fs::path pa = path("a.jpg"), pb = path("b.jpg"), pc = path("c.jpg"), pd = path("d.jpg");
    // Jobs on their way when the rename starts, each with its pending mark.
    a.preview_pending = {pa, pb, pc};
    a.info_pending = {pa, pc};
    a.auto_pending = {pb, pc};
    const base::Sender<work::DecodeResult> old_previews = a.preview_channel.tx;
    const base::Sender<work::InfoResult> old_infos = a.info_channel.tx;
    const base::Sender<work::AutoPreview> old_autos = a.auto_channel.tx;
    const Carried a_before = before["a.jpg"], b_before = before["b.jpg"], c_before = before["c.jpg"];

    // The rename of a and b into each other and of c to d, held by the test.
    auto [tx, rx] = base::channel<JobProgress>();
    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false), TransferMode::Rename};
    a.rename_folder = folder.path();
    a.rename_paths = {pa, pb, pc, pd};

    // Read while the files moved: not taken in, and nothing new is asked of them.
    info::PhotoInfo during;
    during.camera = "read while moving";
    a.info_channel.tx.send({pa, during});
    a.preview_channel.tx.send({pb, flat(8, 8)});
    ui.h.frame();
    EXPECT_EQ(*a.photo_info.at(pa).camera, "camera of a.jpg");
    EXPECT_FALSE(a.histograms.contains(pb));
    EXPECT_FALSE(a.preview_cache.contains(pb));

    JobProgress first;
    first.name = "a.jpg";
    first.dest = pa;
    first.created = pb;
    first.done = 1;
    first.total = 4;
    tx.send(first);
    ui.h.frame();
    // Nothing is carried over before the final record.
    EXPECT_EQ(carried(pa), a_before);
    EXPECT_EQ(a.job_done, 1u);
    EXPECT_EQ(a.job_file_name, "a.jpg");

    JobProgress second = first;
    second.name = "b.jpg";
    second.dest = pb;
    second.created = pa;
    second.done = 2;
    JobProgress third = first;
    third.name = "c.jpg";
    third.dest = pc;
    third.created = pd;
    third.done = 3;
    JobProgress fourth;
    fourth.name = "x.jpg";
    fourth.dest = path("x.jpg");
    fourth.error = "x.jpg : refused";
    fourth.done = 4;
    fourth.total = 4;
    JobProgress last;
    last.done = 4;
    last.total = 4;
    last.finished = true;
    tx.send(second);
    tx.send(third);
    tx.send(fourth);
    tx.send(last);
    ui.h.frame();
    ASSERT_FALSE(a.file_job);
    EXPECT_EQ(carried(pb), a_before);
    EXPECT_EQ(carried(pa), b_before);
    EXPECT_EQ(carried(pd), c_before);
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{pa, pb, pd}));
    EXPECT_EQ(a.rename_errors, std::vector<std::string>{"x.jpg : refused"});
    EXPECT_TRUE(a.rename_paths.empty());
    // The pending marks of the renamed photos are not carried over (d would wait for ever for
    // the answer to c's job): whatever the views ask for anew under the new names is answered.
    EXPECT_TRUE(testing_support::wait_until([&] {
        ui.h.frame();
        for (const fs::path& p : {pa, pb, pd})
            if (a.preview_pending.contains(p) || a.info_pending.contains(p) || a.auto_pending.contains(p)) return false;
        return true;
    }, std::chrono::milliseconds(5000)));

    // Late answers of the jobs started before the rename come under the old names: they are
    // of the other photo now, and are not taken in.
    info::PhotoInfo late;
    late.camera = "late";
    old_infos.send({pa, late});
    old_previews.send({pa, flat(8, 8)});
    old_autos.send({pb, flat(4, 4), model::AdjustParams{}, {}});
    ui.h.frames(2);
    EXPECT_EQ(carried(pa), b_before);
    EXPECT_EQ(carried(pb), a_before);
    EXPECT_FALSE(a.histograms.contains(pa));
    EXPECT_FALSE(a.base_images.contains(pa));
    EXPECT_FALSE(a.preview_cache.contains(pa));
    EXPECT_FALSE(a.auto_textures.contains(pb));
}

TEST_F(RenameIntake, ARenameCutShortIsFinishedWhenItsFolderIsOpened) {
    // The catalogue on disk still has the entries under the old names, and the journal of a
    // swap whose files are renamed already is in the folder: the process ended before the
    // application saved the catalogue.
    ASSERT_EQ(work::save_catalog(folder.path(), a.catalog_entries), "");
    transfer::RenameJob job;
    auto [tx, rx] = base::channel<JobProgress>();
    job.progress = std::move(tx);
    job.items = {{path("a.jpg"), "b.jpg"}, {path("b.jpg"), "a.jpg"}};
    job.entries = {a.catalog_entries.at(path("a.jpg")), a.catalog_entries.at(path("b.jpg"))};
    transfer::rename_worker(std::move(job));
    ASSERT_EQ(read_file(path("b.jpg")), "a.jpg");
    ASSERT_TRUE(fs::exists(transfer::rename_journal_path(folder.path())));

    ui.open_settled(folder.path());
    EXPECT_FALSE(fs::exists(transfer::rename_journal_path(folder.path())));
    EXPECT_EQ(a.catalog_entries.at(path("b.jpg")).stars, 1);
    EXPECT_EQ(a.catalog_entries.at(path("a.jpg")).stars, 2);
    EXPECT_EQ(a.catalog_entries.at(path("c.jpg")).stars, 3);
    EXPECT_TRUE(a.rename_errors.empty());
    EXPECT_FALSE(a.show_rename);
}

}  // namespace

}  // namespace app_rename_intake_test
