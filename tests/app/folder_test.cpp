// Opening a folder (listing, catalogue and sidecar merge, fresh state and workers) and saving
// it (what each unsaved-changes flag writes, failed writes, other programs' sidecars, shared
// sidecars, an unreadable catalogue), driven on the application record itself.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/panels/status_bar.hpp"
#include "app/views/caption.hpp"
#include "app_ui.hpp"
#include "base/file_id.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"
#include "support/fs_calls.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_folder_test {

namespace {

namespace fs = std::filesystem;
using app_ui::AppUi;
using testing_support::read_file;
using testing_support::TempDir;
using model::CropRect;
using model::ImageMeta;

// Every file under a folder: its bytes and its identity, so that a rewrite with the same bytes
// still shows (sidecars and the catalogue are replaced through a new file).
struct FileState {
    std::string bytes;
    std::optional<base::FileId> id;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> files_in(const fs::path& dir) {
    std::map<std::string, FileState> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::optional<base::FileId> id = base::file_id(e.path());
        EXPECT_TRUE(id) << e.path();
        out[fs::relative(e.path(), dir).string()] = FileState{read_file(e.path()), id};
    }
    return out;
}

// A sidecar another program wrote: its own toolkit marker, the given attributes and elements.
std::string foreign_sidecar(const std::string& attributes, const std::string& elements = "") {
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0"><rdf:RDF>)"
           R"(<rdf:Description rdf:about="" )" +
           attributes + ">" + elements + "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

std::string catalogue_of(std::map<std::string, model::ImageMeta> entries) {
    return work::catalog_text(work::CatalogFile{std::move(entries)});
}

model::ImageMeta with_stars(std::uint8_t n) {
    model::ImageMeta e;
    e.stars = n;
    return e;
}

// A rating change as the per-photo actions make it.
void rate(app::App& a, const fs::path& photo, std::uint8_t stars) {
    a.catalog_entries[photo].stars = stars;
    a.mark_catalog_dirty();
    a.mark_sidecar_dirty(photo);
}

}  // namespace

TEST(OpenFolder, ListsTheFolderAndStartsAFreshState) {
    TempDir dir;
    const fs::path shoot = dir / "shoot";
    for (const char* name : {"raw.CR3", "b.jpeg", "A.JPG", "IMG_2.JPG", "IMG_10.JPG", "scan.tif", "notes.xmp",
                             "sub/inner.jpg"})
        dir.write(std::string("shoot/") + name, "not really a photo");
    // A link to a photo is not listed; where links cannot be made, the rest is still checked.
    const std::string link_error = testing_support::make_symlink(shoot / "A.JPG", shoot / "link.jpg");
    if (!testing_support::kSymlinksMayBeRefused) {
        ASSERT_EQ(link_error, "");
    }
    const auto before = files_in(dir.path());

    AppUi ui;
    app::App& a = ui.app();
    // State of a folder being left.
    a.view_mode = model::ViewMode::Compare;
    a.compare_list = {"/old/x.jpg"};
    a.compare_focused = 1;
    a.band_list = std::vector<fs::path>{"/old/x.jpg"};
    a.band_position = 1;
    a.crops["/old/x.jpg"] = model::CropRect{0.1f, 0.1f, 0.9f, 0.9f};
    a.develop_values["/old/x.jpg"].brightness = 1;
    a.thumbnail_errors["/old/x.jpg"] = "bad";
    a.photo_info["/old/x.jpg"] = {};
    a.bursts = {{"/old/x.jpg"}};
    a.info_arrived = true;
    a.crop_mode = true;
    a.hi_render_in_flight = true;
    a.preview_cache.insert("/old/x.jpg", ui.h.context().load_texture("old", orva::shell::RgbaImage{1, 1, {0, 0, 0, 255}}));
    a.crop_photo = "/old/x.jpg";
    a.preview_failures["/old/x.jpg"] = {};
    a.recent_bases.touch("/old/x.jpg");
    a.sidecar_dirty_photos.insert("/old/x.jpg");
    ui.open_settled(dir / "first");  // a folder that does not exist opens empty
    EXPECT_EQ(a.current_folder, dir / "first");
    EXPECT_TRUE(a.folder_photos.empty());
    EXPECT_FALSE(a.current_index);
    ASSERT_TRUE(a.decode_queue);
    EXPECT_TRUE(a.decode_queue->jobs().empty());
    const std::shared_ptr<work::DecodeQueue> old_queue = a.decode_queue;
    const std::shared_ptr<std::atomic<bool>> old_cancel = a.info_loader_cancel;
    ASSERT_TRUE(old_cancel);

    ui.open_settled(shoot);
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{shoot / "A.JPG", shoot / "IMG_10.JPG", shoot / "IMG_2.JPG",
                                                      shoot / "b.jpeg", shoot / "raw.CR3"}));
    EXPECT_EQ(a.current_folder, shoot);
    EXPECT_EQ(a.view_mode, model::ViewMode::Grid);
    EXPECT_TRUE(a.compare_list.empty());
    EXPECT_EQ(a.compare_focused, 0u);
    EXPECT_FALSE(a.band_list);
    EXPECT_EQ(a.band_position, 0u);
    EXPECT_TRUE(a.crops.empty());
    EXPECT_TRUE(a.develop_values.empty());
    EXPECT_TRUE(a.thumbnail_errors.empty());
    EXPECT_TRUE(a.photo_info.empty());
    EXPECT_TRUE(a.bursts.empty());
    EXPECT_FALSE(a.info_arrived);
    EXPECT_FALSE(a.crop_mode);
    EXPECT_FALSE(a.hi_render_in_flight);
    EXPECT_TRUE(a.preview_cache.entries.empty());
    EXPECT_TRUE(a.preview_cache.order.in_order().empty());
    EXPECT_FALSE(a.crop_photo);
    EXPECT_TRUE(a.preview_failures.empty());
    EXPECT_TRUE(a.recent_bases.empty());
    EXPECT_TRUE(a.sidecar_dirty_photos.empty());
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty);

    // The previous folder's workers are told to stop; the new ones get their own queue and flag.
    EXPECT_TRUE(old_queue->stopped());
    EXPECT_TRUE(old_cancel->load());
    ASSERT_TRUE(a.decode_queue && a.info_loader_cancel);
    EXPECT_NE(a.decode_queue, old_queue);
    EXPECT_FALSE(a.decode_queue->stopped());
    EXPECT_FALSE(a.info_loader_cancel->load());
    EXPECT_TRUE(a.thumbnail_receiver);

    // The first displayed photo is current, and every displayed photo is queued by position.
    EXPECT_EQ(a.displayed, a.folder_photos);
    EXPECT_EQ(a.current_index, std::optional<std::size_t>(0));
    EXPECT_EQ(a.outstanding_thumbnails, a.displayed.size());
    // The decode threads start at once: a photo is either still queued under its position or
    // its result arrives on the new thumbnail channel.
    base::PathSet answered;
    for (int wait = 0; wait < 1000 && answered.size() < a.displayed.size(); ++wait) {
        bool all_accounted = true;
        {
            const base::PathMap<std::size_t> jobs = a.decode_queue->jobs();
            for (std::size_t i = 0; i < a.displayed.size(); ++i) {
                auto job = jobs.find(a.displayed[i]);
                if (job != jobs.end()) EXPECT_EQ(job->second, i);
                else if (!answered.contains(a.displayed[i])) all_accounted = false;
            }
        }
        while (auto r = a.thumbnail_receiver->try_recv()) answered.insert(r->path);
        if (all_accounted && answered.size() == a.displayed.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answered.size(), a.displayed.size());

    // Opening wrote nothing, and frames afterwards save nothing either.
    ui.h.frames(2);
    EXPECT_EQ(files_in(dir.path()), before);
}

// An application let go without quitting (as a test's is) stops its folder's decode threads:
// each holds the queue until it ends.
TEST(OpenFolder, AnApplicationLetGoEndsItsDecodeThreads) {
    TempDir dir;
    dir.write("shoot/A.JPG", "not a JPEG");
    dir.write("shoot/B.JPG", "not a JPEG");
    std::weak_ptr<work::DecodeQueue> queue;
    {
        AppUi ui;
        ui.open_settled(dir / "shoot");
        queue = ui.app().decode_queue;
        ASSERT_FALSE(queue.expired());
    }
    EXPECT_TRUE(testing_support::wait_until([&] { return queue.expired(); }));
}

TEST(OpenFolder, MergesSidecarsUnderTheCatalogue) {
    TempDir dir;
    model::ImageMeta tagged_only;
    tagged_only.tagged = true;
    model::ImageMeta with_block = with_stars(1);
    with_block.iptc = model::IptcData{};  // a block whose fields are all empty
    const std::map<std::string, model::ImageMeta> catalogue{
        {"two_stars.jpg", with_stars(2)}, {"tagged_only.jpg", tagged_only}, {"untagged.jpg", with_stars(1)},
        {"tagged.jpg", tagged_only},      {"has_block.jpg", with_block}};
    dir.write(".vistrelo.json", catalogue_of(catalogue));

    struct Case {
        const char* photo;
        std::optional<std::string> sidecar;  // nothing: no sidecar file
        std::optional<model::ImageMeta> entry;      // nothing: no entry after the opening
    };
    model::ImageMeta rejected;
    rejected.reject = true;
    model::ImageMeta four_red_tagged = with_stars(4);
    four_red_tagged.color = 1;
    four_red_tagged.tagged = true;
    model::ImageMeta one_tagged = with_stars(1);
    one_tagged.tagged = true;
    model::ImageMeta creator_y;
    creator_y.iptc.emplace().creator = "Y";
    const std::string creator = "<dc:creator><rdf:Seq><rdf:li>Y</rdf:li></rdf:Seq></dc:creator>";
    const std::vector<Case> cases{
        {"two_stars.jpg", foreign_sidecar(R"(xmp:Rating="5" xmp:Label="Green")"), with_stars(2)},
        {"minus_one.jpg", foreign_sidecar(R"(xmp:Rating="-1")"), rejected},
        {"three.jpg", foreign_sidecar(R"(xmp:Rating="3")"), with_stars(3)},
        {"lower_green.jpg", foreign_sidecar(R"(xmp:Label="green")"), model::ImageMeta{}},
        {"minus_two.jpg", foreign_sidecar(R"(xmp:Rating="-2")"), model::ImageMeta{}},
        {"tagged_only.jpg", foreign_sidecar(R"(xmp:Rating="4" xmp:Label="Red")"), four_red_tagged},
        {"untagged.jpg", foreign_sidecar(R"(photomechanic:Tagged="True")"), one_tagged},
        {"tagged.jpg", foreign_sidecar(R"(photomechanic:Tagged="False")"), tagged_only},
        {"has_block.jpg", foreign_sidecar("", creator), with_block},
        {"no_block.jpg", foreign_sidecar("", creator), creator_y},
        {"empty_sidecar.jpg", "", model::ImageMeta{}},
        {"not_utf8.jpg", foreign_sidecar("xmp:Rating=\"3\" xmp:Label=\"\xff\""), std::nullopt},
        {"no_sidecar.jpg", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        dir.write(c.photo, "jpeg");
        if (c.sidecar) dir.write(xmp::sidecar_path(c.photo).string(), *c.sidecar);
    }
    // Develop values and crops come from the sidecar alone.
    dir.write("flat.jpg", "jpeg");
    dir.write("flat.xmp", foreign_sidecar(R"(crs:Exposure2012="0" crs:Contrast2012="+0" crs:CropLeft="0" )"
                                          R"(crs:CropTop="0" crs:CropRight="1" crs:CropBottom="1")"));
    dir.write("developed.jpg", "jpeg");
    dir.write("developed.xmp", foreign_sidecar(R"(crs:Clarity2012="+30" crs:CropLeft="0.1" crs:CropTop="0.2" )"
                                               R"(crs:CropRight="0.9" crs:CropBottom="0.8")"));
    // Two photos sharing one sidecar both take it.
    dir.write("IMG_1.CR3", "raw");
    dir.write("IMG_1.JPG", "jpeg");
    dir.write("IMG_1.xmp", foreign_sidecar(R"(xmp:Rating="4" crs:Exposure2012="+0.50" crs:CropLeft="0.25" )"
                                           R"(crs:CropTop="0" crs:CropRight="1" crs:CropBottom="1")"));

    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    for (const Case& c : cases) {
        auto it = a.catalog_entries.find(dir / c.photo);
        if (!c.entry) {
            EXPECT_EQ(it, a.catalog_entries.end()) << c.photo;
            continue;
        }
        ASSERT_NE(it, a.catalog_entries.end()) << c.photo;
        EXPECT_EQ(it->second, *c.entry) << c.photo;
        EXPECT_FALSE(a.develop_values.count(dir / c.photo)) << c.photo;
        EXPECT_FALSE(a.crops.count(dir / c.photo)) << c.photo;
    }
    EXPECT_EQ(a.catalog_entries.at(dir / "flat.jpg"), model::ImageMeta{});
    EXPECT_FALSE(a.develop_values.count(dir / "flat.jpg"));
    EXPECT_FALSE(a.crops.count(dir / "flat.jpg"));
    model::AdjustParams clarity;
    clarity.clarity = 30;
    EXPECT_EQ(a.develop_values.at(dir / "developed.jpg"), clarity);
    EXPECT_EQ(a.crops.at(dir / "developed.jpg"), (model::CropRect{0.1f, 0.2f, 0.9f, 0.8f}));
    model::AdjustParams half_ev;
    half_ev.brightness = 0.5f;
    for (const char* shared : {"IMG_1.CR3", "IMG_1.JPG"}) {
        EXPECT_EQ(a.catalog_entries.at(dir / shared), with_stars(4)) << shared;
        EXPECT_EQ(a.develop_values.at(dir / shared), half_ev) << shared;
        EXPECT_EQ(a.crops.at(dir / shared), (model::CropRect{0.25f, 0.0f, 1.0f, 1.0f})) << shared;
    }
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty);
}

TEST(SaveFolder, EachFlagWritesItsOwnFiles) {
    TempDir dir;
    dir.write("A.JPG", "jpeg");
    dir.write("B.JPG", "jpeg");
    dir.write("B.xmp", xmp::sidecar_text("B.JPG", with_stars(3), {}, std::nullopt));
    dir.write(".vistrelo.json", catalogue_of({{"B.JPG", with_stars(3)}}));
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    const fs::path A = dir / "A.JPG";

    // Neither flag: nothing touched, the last save time kept.
    auto files = files_in(dir.path());
    a.last_save -= std::chrono::seconds(10);
    const app::Instant last = a.last_save;
    a.save_folder();
    EXPECT_EQ(a.last_save, last);
    EXPECT_EQ(files_in(dir.path()), files);

    // The catalogue alone (a batch rename): no sidecar touched.
    a.catalog_entries[A].stars = 5;
    a.mark_catalog_dirty();
    a.save_folder();
    EXPECT_GT(a.last_save, last);
    EXPECT_FALSE(a.catalog_dirty);
    EXPECT_EQ(work::load_catalog(dir.path()).at(A), with_stars(5));
    EXPECT_FALSE(fs::exists(dir / "A.xmp"));
    EXPECT_EQ(files_in(dir.path()).at("B.xmp"), files.at("B.xmp"));

    // The sidecars alone (a develop edit still under way): the autosave waits for the values to
    // rest; a save of any kind writes them, and the catalogue too.
    a.develop_values[A].contrast = 12;
    a.mark_sidecar_dirty(A);
    a.last_save -= std::chrono::seconds(10);
    a.last_develop_change = std::chrono::steady_clock::now() + std::chrono::hours(1);
    files = files_in(dir.path());
    ui.h.frames(2);
    EXPECT_TRUE(a.sidecars_dirty);
    EXPECT_EQ(files_in(dir.path()), files);
    a.save_folder();
    EXPECT_FALSE(a.sidecars_dirty);
    EXPECT_TRUE(a.sidecar_dirty_photos.empty());
    EXPECT_EQ(xmp::load_sidecar(A)->develop.contrast, 12);
    EXPECT_NE(files_in(dir.path()).at(".vistrelo.json").id, files.at(".vistrelo.json").id);
    EXPECT_EQ(files_in(dir.path()).at("B.xmp"), files.at("B.xmp"));

    // A catalogue change is autosaved by the frame once 500 ms have passed.
    rate(a, A, 2);
    a.last_save -= std::chrono::seconds(1);
    ui.h.frame();
    EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty);
    EXPECT_EQ(xmp::load_sidecar(A)->rating, 2);
}

TEST(SaveFolder, WithoutAFolderTheFlagsAreCleared) {
    AppUi ui;
    app::App& a = ui.app();
    rate(a, "/nowhere/A.JPG", 3);
    a.save_folder();
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty);
    EXPECT_TRUE(a.sidecar_dirty_photos.empty());
    EXPECT_FALSE(a.save_failed);
    EXPECT_FALSE(fs::exists("/nowhere"));
}

// A write that fails (here: the folder replaced by a file, as a card taken out would leave
// it, or a folder in the sidecar's place) keeps its flag and its photos, the status bar says
// so, and the autosave retries every 5 s until it succeeds.
TEST(SaveFolder, FailedWritesStayUnsavedAndAreRetried) {
    TempDir dir;
    const fs::path shoot = dir / "shoot";
    const fs::path A = shoot / "A.JPG";
    dir.write("shoot/A.JPG", "jpeg");
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(shoot);
    testing_support::remove_all_once_closed(shoot);
    dir.write("shoot", "a file where the folder was");

    rate(a, A, 4);
    a.save_folder();
    EXPECT_TRUE(a.catalog_dirty);
    EXPECT_TRUE(a.sidecars_dirty);
    EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet{A});
    EXPECT_TRUE(a.save_failed);
    EXPECT_EQ(app::save_failure_text(a), "Échec de l'enregistrement");
    orva::set_language(orva::Language::En);
    EXPECT_EQ(app::save_failure_text(a), "Saving failed");
    orva::set_language(orva::Language::Fr);
    // Each failed write is named with its reason: the catalogue first, then the sidecar.
    ASSERT_EQ(a.save_errors.size(), 2u);
    EXPECT_EQ(a.save_errors[0].rfind((shoot / ".vistrelo.json").string() + ": ", 0), 0u) << a.save_errors[0];
    EXPECT_EQ(a.save_errors[1].rfind((shoot / "A.xmp").string() + ": ", 0), 0u) << a.save_errors[1];
    for (const std::string& e : a.save_errors) EXPECT_GT(e.size(), e.find(": ") + 2) << "no reason in " << e;
    // The reason is in the interface's language, not in the system's English ("Not a directory").
    EXPECT_EQ(a.save_errors[0], (shoot / ".vistrelo.json").string() + ": pas un dossier");
    EXPECT_EQ(a.save_errors[1], (shoot / "A.xmp").string() + ": pas un dossier");
    EXPECT_NE(app::save_failure_details(a)->find("pas un dossier"), std::string::npos);
    ui.h.frame();
    EXPECT_TRUE(ui.noted("row/save_failed"));
    // Retried at a slower pace than the 500 ms of the autosave.
    EXPECT_FALSE(a.autosave_due(a.last_save + std::chrono::seconds(1)));
    EXPECT_TRUE(a.autosave_due(a.last_save + std::chrono::seconds(6)));

    // The folder is back: the next autosave writes everything and the failure is gone.
    fs::remove(shoot);
    dir.write("shoot/A.JPG", "jpeg");
    a.last_save -= std::chrono::seconds(6);
    ui.h.frame();
    EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty || a.save_failed);
    EXPECT_FALSE(app::save_failure_text(a));
    EXPECT_TRUE(a.save_errors.empty());
    EXPECT_EQ(work::load_catalog(shoot).at(A), with_stars(4));
    EXPECT_EQ(xmp::load_sidecar(A)->rating, 4);

    // Only a sidecar fails: the catalogue is saved, the sidecar stays due and the autosave
    // retries it although the catalogue flag is clear.
    const fs::path B = shoot / "B.JPG";
    dir.write("shoot/B.JPG", "jpeg");
    fs::create_directory(shoot / "B.xmp");
    ui.open_settled(shoot);
    rate(a, A, 1);
    rate(a, B, 5);
    a.save_folder();
    EXPECT_FALSE(a.catalog_dirty);
    EXPECT_EQ(work::load_catalog(shoot).at(B), with_stars(5));
    EXPECT_EQ(xmp::load_sidecar(A)->rating, 1);
    EXPECT_TRUE(a.sidecars_dirty);
    EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet{B});
    EXPECT_TRUE(a.save_failed);
    ASSERT_EQ(a.save_errors.size(), 1u);
    EXPECT_EQ(a.save_errors[0], (shoot / "B.xmp").string() + ": un dossier, pas un fichier");
    EXPECT_TRUE(a.autosave_due(a.last_save + std::chrono::seconds(6)));
    fs::remove(shoot / "B.xmp");
    a.last_save -= std::chrono::seconds(6);
    ui.h.frame();
    EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
    EXPECT_FALSE(a.sidecars_dirty || a.save_failed);
    EXPECT_EQ(xmp::load_sidecar(B)->rating, 5);
}

// Another folder opened while the open one cannot be saved (a full disk, a card turned
// read-only; also the destination an ingest opens when it ends): what could not be written is the
// photographer's latest work, kept and written by a later save once the folder can take it, and
// shown when that folder is opened again.
TEST(SaveFolder, AFolderLeftWhileItsSaveFailsKeepsItsChangesUntilTheyCanBeWritten) {
    TempDir dir;
    const fs::path shoot = dir / "shoot", other = dir / "other";
    const fs::path A = shoot / "A.JPG", B = shoot / "B.JPG";
    dir.write("shoot/A.JPG", "jpeg a");
    dir.write("shoot/B.JPG", "jpeg b");
    dir.write("other/C.JPG", "jpeg c");
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(shoot);
    rate(a, B, 2);
    a.save_folder();
    ASSERT_FALSE(a.save_failed);
    // The folder refuses every write: its catalogue and the sidecars are folders now.
    const fs::path catalog = shoot / work::kCatalogFileName, kept = dir / "kept.json";
    fs::rename(catalog, kept);
    for (const fs::path& blocked : {catalog, shoot / "A.xmp", shoot / "B.xmp"}) {
        fs::remove_all(blocked);
        fs::create_directory(blocked);
    }
    rate(a, A, 4);
    ui.open_settled(other);
    EXPECT_TRUE(a.save_failed) << "the failed save of the folder left is not told";
    ASSERT_EQ(a.current_folder, other);

    // Writable again: the next save writes the change, and only that one, off the UI thread
    // (its autosave, over the frames).
    for (const fs::path& blocked : {catalog, shoot / "A.xmp", shoot / "B.xmp"}) fs::remove_all(blocked);
    fs::rename(kept, catalog);
    rate(a, other / "C.JPG", 1);
    {
        // (Calls are counted where the test support can count them.)
        std::optional<testing_support::FsCallCount> count;
        if (testing_support::kFsCallsCounted) count.emplace();
        a.last_save -= std::chrono::hours(1);
        ASSERT_TRUE(testing_support::wait_until([&] {
            ui.h.frame();
            return !a.background_save && !a.catalog_dirty && a.unwritten_late.empty();
        }));
        std::vector<std::string> in_shoot;
        if (count)
            for (const std::string& p : count->paths_on_this_thread())
                if (p.rfind(shoot.string() + "/", 0) == 0) in_shoot.push_back(p);
        EXPECT_TRUE(in_shoot.empty()) << "the UI thread wrote " << testing::PrintToString(in_shoot);
    }
    EXPECT_FALSE(a.save_failed) << (a.save_errors.empty() ? "" : a.save_errors.front());
    const auto stored = work::load_catalog(shoot);
    ASSERT_TRUE(stored.contains(A)) << "the rating made before the folder was left is lost";
    EXPECT_EQ(stored.at(A).stars, 4);
    EXPECT_EQ(stored.at(B).stars, 2);
    ASSERT_TRUE(xmp::load_sidecar(A));
    EXPECT_EQ(xmp::load_sidecar(A)->rating, 4);
    ui.open_settled(shoot);
    EXPECT_EQ(a.catalog_entries.at(A).stars, 4);
    EXPECT_EQ(a.catalog_entries.at(B).stars, 2);
}

// A save writes the sidecars of the photos changed since the last save only, and deletes
// only sidecars this program wrote.
TEST(SaveFolder, TouchesOnlyChangedSidecarsAndNeverDeletesOtherProgramsOnes) {
    TempDir dir;
    for (const char* photo : {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "E.JPG"}) dir.write(photo, "jpeg");
    dir.write("B.xmp", foreign_sidecar(R"(xmp:Rating="2" crs:Exposure2012="+0.30")"));
    dir.write("C.xmp", foreign_sidecar(R"(xmp:Rating="3")"));
    dir.write("D.xmp", foreign_sidecar(R"(xmp:Rating="4" xmp:Label="Blue")"));
    dir.write("E.xmp", xmp::sidecar_text("E.JPG", with_stars(1), {}, std::nullopt));
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    const auto before = files_in(dir.path());

    rate(a, dir / "A.JPG", 5);
    a.catalog_entries[dir / "D.JPG"] = model::ImageMeta{};  // nothing left to record
    a.mark_sidecar_dirty(dir / "D.JPG");
    a.catalog_entries[dir / "E.JPG"] = model::ImageMeta{};
    a.mark_sidecar_dirty(dir / "E.JPG");
    a.save_folder();
    const auto after = files_in(dir.path());
    EXPECT_EQ(after.at("B.xmp"), before.at("B.xmp"));
    EXPECT_EQ(after.at("C.xmp"), before.at("C.xmp"));
    // Another program's, with nothing left to record: kept, without the values taken back.
    ASSERT_TRUE(after.count("D.xmp"));
    EXPECT_EQ(xmp::load_sidecar(dir / "D.JPG"), xmp::XmpValues{});
    EXPECT_NE(after.at("D.xmp").bytes.find("Adobe XMP Core 7.0"), std::string::npos);
    EXPECT_FALSE(after.count("E.xmp"));                // ours, with nothing to record: gone
    EXPECT_EQ(xmp::load_sidecar(dir / "A.JPG")->rating, 5);
    EXPECT_TRUE(xmp::sidecar_written_by_us(after.at("A.xmp").bytes));

    // The next change rewrites only its own photo's sidecar, however its path is spelt; a
    // photo no longer in the folder gets none.
    const fs::path c_spelt_otherwise = dir.path().string() + "//C.JPG";
    rate(a, c_spelt_otherwise, 1);
    a.mark_sidecar_dirty(dir / "gone.JPG");
    a.save_folder();
    const auto later = files_in(dir.path());
    EXPECT_EQ(later.at("A.xmp"), after.at("A.xmp"));
    EXPECT_EQ(later.at("B.xmp"), before.at("B.xmp"));
    EXPECT_EQ(xmp::load_sidecar(dir / "C.JPG")->rating, 1);
    EXPECT_FALSE(later.count("gone.xmp"));
    EXPECT_FALSE(a.sidecars_dirty);
    EXPECT_TRUE(a.sidecar_dirty_photos.empty());
}

// A sidecar in the element form another program writes, with its own develop settings, a
// position and hierarchical keywords beside the values this program owns.
std::string element_form_sidecar(int rating) {
    return R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description rdf:about=''
  xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/'>
  <crs:Exposure2012>+1.25</crs:Exposure2012>
  <crs:HueAdjustmentRed>-12</crs:HueAdjustmentRed>
  <crs:ToneCurvePV2012>
   <rdf:Seq>
    <rdf:li>0, 0</rdf:li>
    <rdf:li>128, 140</rdf:li>
    <rdf:li>255, 255</rdf:li>
   </rdf:Seq>
  </crs:ToneCurvePV2012>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:dc='http://purl.org/dc/elements/1.1/'>
  <dc:title>
   <rdf:Alt>
    <rdf:li xml:lang='x-default'>Harbour at dawn</rdf:li>
   </rdf:Alt>
  </dc:title>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:exif='http://ns.adobe.com/exif/1.0/'>
  <exif:GPSLatitude>48,22.8N</exif:GPSLatitude>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:lr='http://ns.adobe.com/lightroom/1.0/'>
  <lr:hierarchicalSubject>
   <rdf:Bag>
    <rdf:li>Places|France|Brest</rdf:li>
   </rdf:Bag>
  </lr:hierarchicalSubject>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>
  <xmp:Rating>)" + std::to_string(rating) + R"(</xmp:Rating>
 </rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)";
}

// Opened, rated with a key, cropped, captioned and saved by the autosave, then opened again:
// another program's sidecar keeps all it held and shows the new values; a read-only one is not
// replaced, stays unsaved, and the status bar names why.
TEST(SaveFolder, AnotherProgramsSidecarIsUpdatedAndAProtectedOneLeftAlone) {
    TempDir dir;
    const fs::path A = dir / "IMG_0101.JPG", B = dir / "IMG_0102.JPG";
    dir.write("IMG_0101.JPG", "jpeg");
    dir.write("IMG_0102.JPG", "jpeg");
    dir.write("IMG_0101.xmp", element_form_sidecar(2));
    const std::string protected_text = element_form_sidecar(1);
    dir.write("IMG_0102.xmp", protected_text);
    fs::permissions(dir / "IMG_0102.xmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    // Read at the opening, in the element form.
    EXPECT_EQ(a.catalog_entries[A].stars, 2);
    EXPECT_EQ(a.catalog_entries[B].stars, 1);
    EXPECT_EQ(a.develop_values[A].brightness, 1.25f);
    ASSERT_EQ(a.current_photo(), A);

    ui.h.press(orva::shell::Key::Num4);
    ui.h.frame();
    EXPECT_EQ(a.catalog_entries[A].stars, 4);
    a.crop_rect = CropRect{0.1f, 0.2f, 0.9f, 0.8f};
    a.apply_crop();
    a.catalog_entries[A].iptc = model::IptcData{.caption = "Quai", .city = "Brest"};
    a.mark_catalog_dirty();
    a.mark_sidecar_dirty(A);
    ui.h.press(orva::shell::Key::Right);
    ui.h.frame();
    ASSERT_EQ(a.current_photo(), B);
    ui.h.press(orva::shell::Key::Num5);
    a.last_save -= std::chrono::seconds(1);
    ui.h.frame();
    ASSERT_TRUE(app_ui::autosave_settled(ui.h, a));

    const std::string saved = read_file(dir / "IMG_0101.xmp");
    for (const char* kept : {"<crs:ToneCurvePV2012>", "<rdf:li>128, 140</rdf:li>", "<crs:HueAdjustmentRed>-12<",
                             "<crs:Exposure2012>+1.25<", "<exif:GPSLatitude>48,22.8N<", "Places|France|Brest",
                             "Harbour at dawn", "Image::ExifTool 12.57", "<?xpacket end='w'?>"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << " lost from\n" << saved;
    EXPECT_NE(saved.find("<xmp:Rating>4</xmp:Rating>"), std::string::npos) << saved;

    // The protected sidecar: untouched, still unsaved, the reason shown.
    EXPECT_EQ(read_file(dir / "IMG_0102.xmp"), protected_text);
    EXPECT_TRUE(a.save_failed);
    EXPECT_EQ(a.sidecar_dirty_photos, base::PathSet{B});
    ASSERT_EQ(a.save_errors.size(), 1u);
    EXPECT_EQ(a.save_errors[0], (dir / "IMG_0102.xmp").string() + ": fichier en lecture seule, laissé tel quel");
    EXPECT_NE(app::save_failure_details(a)->find("lecture seule"), std::string::npos);
    EXPECT_EQ(work::load_catalog(dir.path()).at(B).stars, 5);

    // Opened again without the catalogue file: the sidecar alone gives the new values.
    fs::remove(dir / ".vistrelo.json");
    fs::permissions(dir / "IMG_0102.xmp", fs::perms::owner_write, fs::perm_options::add);
    ui.open_settled(dir.path());
    EXPECT_EQ(a.catalog_entries[A].stars, 4);
    EXPECT_EQ(a.crops[A], (CropRect{0.1f, 0.2f, 0.9f, 0.8f}));
    EXPECT_EQ(a.develop_values[A].brightness, 1.25f);
    ASSERT_TRUE(a.catalog_entries[A].iptc);
    EXPECT_EQ(a.catalog_entries[A].iptc->caption, "Quai");
    EXPECT_EQ(a.catalog_entries[A].iptc->city, "Brest");
}

// IMG_1.CR3 and IMG_1.JPG share IMG_1.xmp: a photo with nothing to record must not delete
// the sidecar that holds the other photo's crop and develop values.
// A folder holding a RAW and its JPEG, which share one sidecar, open in an app.
struct RawJpegPair {
    TempDir dir;
    fs::path raw = dir / "IMG_1.CR3", jpeg = dir / "IMG_1.JPG";
    AppUi ui;
    app::App& a = ui.app();
    RawJpegPair() {
        dir.write("IMG_1.CR3", "raw");
        dir.write("IMG_1.JPG", "jpeg");
        ui.open_settled(dir.path());
    }
};

TEST(SaveFolder, SharedSidecarKeepsTheOtherPhotosValues) {
    RawJpegPair pair;
    auto& [dir, raw, jpeg, ui, a] = pair;
    const model::CropRect crop{0.1f, 0.1f, 0.9f, 0.9f};

    // Both changed in one save, the one with nothing to record last in the list.
    a.crops[raw] = crop;
    a.develop_values[raw].dehaze = 7;
    a.mark_catalog_dirty();
    a.mark_sidecar_dirty(raw);
    a.mark_sidecar_dirty(jpeg);
    a.save_folder();
    ASSERT_TRUE(fs::exists(dir / "IMG_1.xmp"));
    EXPECT_EQ(xmp::load_sidecar(raw)->crop, crop);

    // Only the photo with nothing to record changed (a label set and taken back).
    a.catalog_entries[jpeg].color = 2;
    a.catalog_entries[jpeg].color.reset();
    a.mark_catalog_dirty();
    a.mark_sidecar_dirty(jpeg);
    a.save_folder();
    ASSERT_TRUE(fs::exists(dir / "IMG_1.xmp"));
    const std::optional<xmp::XmpValues> kept = xmp::load_sidecar(raw);
    EXPECT_EQ(kept->crop, crop);
    EXPECT_EQ(kept->develop.dehaze, 7);
    EXPECT_EQ(kept->rating, 0);
}

// The AI description one photo of a RAW + JPEG pair wrote into their shared sidecar is read back
// as a caption of neither photo.
TEST(OpenFolder, APairsSharedSidecarDescriptionFromTheAiIsNoCaption) {
    RawJpegPair pair;
    auto& [dir, raw, jpeg, ui, a] = pair;
    a.catalog_entries[jpeg].ai_description = "Un chat sur un mur";
    a.mark_catalog_dirty();
    a.mark_sidecar_dirty(jpeg);
    a.save_folder();
    const std::optional<xmp::XmpValues> written = xmp::load_sidecar(raw);
    ASSERT_TRUE(written && written->iptc);
    ASSERT_EQ(written->iptc->caption, "Un chat sur un mur");

    ui.open_settled(dir.path());
    for (const fs::path& photo : {raw, jpeg}) {
        const auto it = a.catalog_entries.find(photo);
        const bool captioned = it != a.catalog_entries.end() && it->second.iptc && !it->second.iptc->caption.empty();
        EXPECT_FALSE(captioned) << photo;
    }
    EXPECT_EQ(a.catalog_entries.at(jpeg).ai_description, "Un chat sur un mur");
}

// A catalogue with one bad value opens as empty; the first save keeps it under a free backup
// name before it replaces it.
TEST(SaveFolder, UnreadableCatalogueIsKeptBeforeTheFirstSave) {
    TempDir dir;
    dir.write("A.JPG", "jpeg");
    dir.write("B.JPG", "jpeg");
    std::string bad = catalogue_of({{"A.JPG", with_stars(3)}, {"B.JPG", with_stars(5)}});
    bad.replace(bad.find("5"), 1, "\"five\"");
    dir.write(".vistrelo.json", bad);
    dir.write(".vistrelo.json.bak", "an older backup");
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    EXPECT_TRUE(a.catalog_entries.empty());
    ui.h.frames(2);
    EXPECT_EQ(read_file(dir / ".vistrelo.json"), bad);  // opening alone writes nothing

    rate(a, dir / "B.JPG", 1);
    a.save_folder();
    EXPECT_FALSE(a.save_failed);
    EXPECT_EQ(read_file(dir / ".vistrelo.json.bak"), "an older backup");
    EXPECT_EQ(read_file(dir / ".vistrelo.json.bak1"), bad);
    EXPECT_EQ(work::load_catalog(dir.path()).at(dir / "B.JPG"), with_stars(1));

    // Later saves replace the now readable file without another backup.
    rate(a, dir / "B.JPG", 2);
    a.save_folder();
    EXPECT_FALSE(fs::exists(dir / ".vistrelo.json.bak2"));
}

TEST(OpenFolder, ReopeningShowsTheSavedChangeReadBack) {
    TempDir dir;
    dir.write("A.JPG", "jpeg");
    dir.write("B.JPG", "jpeg");
    dir.write(".vistrelo.json", catalogue_of({{"A.JPG", with_stars(1)}}));
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    ASSERT_EQ(a.current_photo(), dir / "A.JPG");
    a.set_rating(4);
    a.crops[dir / "B.JPG"] = model::CropRect{0.0f, 0.5f, 1.0f, 1.0f};
    a.mark_sidecar_dirty(dir / "B.JPG");

    ui.open_settled(*a.current_folder);
    EXPECT_FALSE(a.catalog_dirty || a.sidecars_dirty);
    EXPECT_EQ(a.catalog_entries.at(dir / "A.JPG"), with_stars(4));
    EXPECT_EQ(a.crops.at(dir / "B.JPG"), (model::CropRect{0.0f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(a.current_folder, dir.path());
}

// ---------------------------------------------------------------------------------------------
// Files that are not what they seem where the program expects a sidecar, the catalogue or the
// settings file (a FIFO, a link to an endless device, a folder, a socket, a file over the bound
// of its kind): the opening and the save return at once, nothing is renamed or replaced, and a
// failed save says which file and why. Also names at the file system's length limit and names
// that are not valid UTF-8.

namespace {

using testing_support::names_in;

// Runs `f` on a thread of its own and waits for it, generously. A call that blocks cannot be
// taken back (a read of an endless device only grows), so the test program ends there with the
// failure instead of hanging.
void returns(const std::string& what, const std::function<void()>& f) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([f, done] {
        f();
        done->store(true);
    });
    if (!testing_support::wait_until([&] { return done->load(); }, std::chrono::seconds(10))) {
        ADD_FAILURE() << what << " has not returned after 10 s";
        std::fprintf(stderr, "%s blocked: ending the test program\n", what.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    t.join();
}

enum class Kind { Fifo, LinkToDevZero, Folder, Socket, OverBound };
const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Fifo: return "FIFO";
        case Kind::LinkToDevZero: return "link to /dev/zero";
        case Kind::Folder: return "folder";
        case Kind::Socket: return "socket";
        case Kind::OverBound: return "file over the bound";
    }
    return "";
}
#ifdef _WIN32
// Windows has no FIFOs, and no socket or device a name in a folder can stand for.
constexpr Kind kKinds[] = {Kind::Folder, Kind::OverBound};
#else
constexpr Kind kKinds[] = {Kind::Fifo, Kind::LinkToDevZero, Kind::Folder, Kind::Socket, Kind::OverBound};
#endif

// Puts a special file of `kind` at `p`. A socket stays bound while the returned descriptor is
// open; a file over the bound is sparse, so it costs no disk.
struct Special {
    int socket = -1;
    Special(const fs::path& p, Kind kind, std::size_t bound) {
        switch (kind) {
            case Kind::Folder: fs::create_directories(p / "inside"); break;
            case Kind::OverBound: {
                { std::ofstream made(p, std::ios::binary); }
                fs::resize_file(p, bound + 1);
                break;
            }
#ifdef _WIN32
            default: ADD_FAILURE() << kind_name(kind) << " cannot be made on Windows"; break;
#else
            case Kind::Fifo: EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0); break;
            case Kind::LinkToDevZero: fs::create_symlink("/dev/zero", p); break;
            case Kind::Socket: {
                socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                EXPECT_LT(p.native().size(), sizeof addr.sun_path);
                std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
                EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
                break;
            }
#endif
        }
    }
    ~Special() {
#ifndef _WIN32
        if (socket >= 0) ::close(socket);
#endif
    }
};

// What stands at a path, as far as a rename or a replacement would change it: the entry itself
// (not what a link names), its kind and a regular file's size.
struct Identity {
    std::uint64_t inode = 0;
    fs::file_type type = fs::file_type::none;
    std::uintmax_t size = 0;
    bool operator==(const Identity&) const = default;
};
Identity identity(const fs::path& p) {
    const fs::file_status status = fs::symlink_status(p);
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(p) : 0;
#ifdef _WIN32
    // No links here: the file's own identity.
    const std::optional<base::FileId> id = base::file_id(p);
    EXPECT_TRUE(id) << p;
    return {id ? id->inode : 0, status.type(), size};
#else
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_ino, status.type(), size};
#endif
}

// The warnings handed to the log while it lives.
class Warnings {
public:
    Warnings() {
        base::set_warning_sink([this](std::string_view m) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(m);
        });
    }
    ~Warnings() { base::set_warning_sink({}); }
    bool any_with(std::string_view text) {
        std::lock_guard lock(mutex_);
        for (const std::string& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace

// The sidecar or the catalogue of a folder is a special file: the folder opens, the photo's
// change is saved everywhere else, and the save names the file that stays as it was.
TEST(SpecialFiles, InTheFolderNeitherBlockNorMoveAndAreReported) {
    struct Place {
        const char* name;
        std::size_t bound;
    };
    for (const Place place : {Place{"A.xmp", base::kSidecarMaxBytes}, Place{".vistrelo.json", base::kCatalogMaxBytes}}) {
        for (const Kind kind : kKinds) {
            const std::string what = std::string(place.name) + " as a " + kind_name(kind);
            SCOPED_TRACE(what);
            TempDir dir;
            const fs::path A = dir.write("A.JPG", "jpeg");
            const fs::path special = dir / place.name;
            const Special made(special, kind, place.bound);
            const Identity before = identity(special);

            AppUi ui;
            app::App& a = ui.app();
            returns("the opening with " + what, [&] { ui.open_settled(dir.path()); });
            ASSERT_EQ(a.folder_photos, std::vector<fs::path>{A});
            ui.h.frame();

            rate(a, A, 4);
            returns("the save with " + what, [&] { a.save_folder(); });
            EXPECT_EQ(identity(special), before);
            EXPECT_FALSE(fs::exists(dir / ".vistrelo.json.bak"));
            // The failure is shown, naming the file and why.
            EXPECT_TRUE(a.save_failed);
            ASSERT_EQ(a.save_errors.size(), 1u);
            EXPECT_EQ(a.save_errors[0].rfind(special.string() + ": ", 0), 0u) << a.save_errors[0];
            EXPECT_GT(a.save_errors[0].size(), special.string().size() + 2);
            ui.h.frame();
            EXPECT_TRUE(ui.noted("row/save_failed"));
            // The other file took the change.
            if (std::string_view(place.name) == "A.xmp") {
                EXPECT_EQ(work::load_catalog(dir.path()).at(A).stars, 4);
            } else {
                ASSERT_TRUE(xmp::load_sidecar(A));
                EXPECT_EQ(xmp::load_sidecar(A)->rating, 4);
            }
            // Only the photo, the special file and the file written: no backup, no temporary.
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".vistrelo.json", "A.JPG", "A.xmp"}));

            // The next opening and the retried save do the same.
            returns("the reopening with " + what, [&] { ui.open_settled(dir.path()); });
            rate(a, A, 2);
            returns("the second save with " + what, [&] { a.save_folder(); });
            EXPECT_EQ(identity(special), before);
            EXPECT_TRUE(a.save_failed);
        }
    }
}

// The settings file is a special file: the start-up reads the defaults at once, a change is not
// written over it and the log says why.
TEST(SpecialFiles, SettingsFileNeitherBlocksNorIsReplaced) {
    for (const Kind kind : kKinds) {
        SCOPED_TRACE(kind_name(kind));
        TempDir profile;
        const testing_support::ScopedEnv env("LOCALAPPDATA", profile.path().c_str());
        fs::create_directories(profile / "Vistrelo");
        const fs::path file = profile / "Vistrelo" / "settings.json";
        const Special made(file, kind, base::kSettingsMaxBytes);
        const Identity before = identity(file);
        Warnings warnings;

        app::Settings loaded;
        loaded.lang = orva::Language::En;
        returns(std::string("reading settings.json as a ") + kind_name(kind), [&] { loaded = app::load_settings(); });
        EXPECT_EQ(loaded, app::Settings{});

        app::Settings changed;
        changed.lang = orva::Language::En;
        returns(std::string("saving settings.json as a ") + kind_name(kind), [&] { app::save_settings(changed); });
        EXPECT_EQ(identity(file), before);
        EXPECT_TRUE(warnings.any_with(file.string())) << "the failed save is not logged";
        EXPECT_EQ(names_in(profile / "Vistrelo"), std::vector<std::string>{"settings.json"});
    }
}

// A photo whose name (and so its sidecar's) is at the file system's length limit gets its
// sidecar: the temporary file of the write has a short name of its own.
TEST(SpecialFiles, NamesAtTheLengthLimitGetTheirSidecars) {
    TempDir dir;
    std::vector<fs::path> photos;
    for (std::size_t length : {252u, 253u, 254u, 255u})
        photos.push_back(dir.write(std::string(length - 4, 'p') + ".JPG", "jpeg"));
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    ASSERT_EQ(a.folder_photos.size(), 4u);
    for (const fs::path& p : photos) {
        rate(a, p, 3);
        a.develop_values[p].brightness = 0.5f;
    }
    a.save_folder();
    EXPECT_FALSE(a.save_failed) << (a.save_errors.empty() ? "" : a.save_errors[0]);
    for (const fs::path& p : photos) {
        const std::optional<xmp::XmpValues> v = xmp::load_sidecar(p);
        ASSERT_TRUE(v) << p.filename().native().size();
        EXPECT_EQ(v->rating, 3);
        EXPECT_FLOAT_EQ(v->develop.brightness, 0.5f);
    }
    EXPECT_EQ(names_in(dir.path()).size(), 9u);  // photos, sidecars, catalogue; no temporary

    // The develop values live only in the sidecars: they come back with the folder.
    ui.open_settled(dir.path());
    for (const fs::path& p : photos) EXPECT_FLOAT_EQ(a.develop_values.at(p).brightness, 0.5f);
}

// Temporary files of writes cut short by a kill go at an opening once they are stale; a young
// one may be another instance's write at work and stays. None is ever a photo.
TEST(SpecialFiles, StaleTemporaryFilesGoAtAnOpening) {
    TempDir dir;
    dir.write("A.JPG", "jpeg");
    const fs::path stale = dir.write(".vs_tmp_0123456789abcdef-7", "half a catalogue");
    const fs::path young = dir.write(".vs_tmp_0123456789abcdef-8", "a sidecar being written");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    EXPECT_EQ(a.folder_photos, std::vector<fs::path>{dir / "A.JPG"});
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
}

// A name that is not valid UTF-8 is shown one way everywhere, and its catalogue-only data (the
// AI scores and comment) is saved and read back for that same file.
TEST(SpecialFiles, NameNotInUtf8IsShownAndKept) {
    NAMES_ARE_BYTES_OR_SKIP();
    TempDir dir;
    const fs::path bad = dir.write("bad\xff\xfe.JPG", "jpeg");
    const fs::path good = dir.write("été.JPG", "jpeg");
    AppUi ui;
    app::App& a = ui.app();
    ui.open_settled(dir.path());
    ASSERT_EQ(a.folder_photos.size(), 2u);
    ASSERT_EQ(a.folder_photos[0], bad);

    const std::string shown = "bad\xEF\xBF\xBD\xEF\xBF\xBD.JPG";
    EXPECT_EQ(app::caption_file_name(bad), shown);
    a.current_index = 0;
    EXPECT_EQ(app::status_file_name(a), shown);

    for (const fs::path& p : {bad, good}) {
        model::ImageMeta& e = a.catalog_entries[p];
        e.ai_rating_overall = 7;
        e.ai_rating_artistic = 6;
        e.ai_rating_comment = "net, bien cadré";
        e.ai_description = "un phare";
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(p);
    }
    a.save_folder();
    EXPECT_FALSE(a.save_failed);
    // A valid name keeps its plain key.
    EXPECT_NE(read_file(dir / ".vistrelo.json").find("\"été.JPG\": {"), std::string::npos);

    ui.open_settled(dir.path());
    for (const fs::path& p : {bad, good}) {
        ASSERT_TRUE(a.catalog_entries.contains(p)) << p;
        const model::ImageMeta& e = a.catalog_entries.at(p);
        EXPECT_EQ(e.ai_rating_overall, 7);
        EXPECT_EQ(e.ai_rating_artistic, 6);
        EXPECT_EQ(e.ai_rating_comment, "net, bien cadré");
    }
    EXPECT_EQ(a.catalog_entries.size(), 2u);
}

}  // namespace app_folder_test
