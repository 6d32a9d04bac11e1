// Opening a folder of 1,000 and 5,000 photos that all have a sidecar and a catalogue entry
// (from App::open_folder until the folder shows: listing, catalogue, one sidecar read per photo
// off the UI thread, then state reset and queue; `ui_frame_ms` is the longest frame meanwhile,
// the time the window was unresponsive), and one save after one rating change in such a folder; each with this
// program's own sidecars and, beside them, with sidecars another program wrote (element form,
// tone curve, position, hierarchical keywords), which a save merges into. Then a catalogue of
// 1,000,000 entries (a script's doing, not a shoot): its opening, its save and leaving it with a
// change unsaved (`leave_ui_frame_s`, the longest frame until the next folder shows) and a copy
// of one photo started with a change unsaved (`job_ui_frame_s`, the longest frame from the start
// until the job and its save have ended; before, the click's frame wrote that save: `save_s`),
// beside the plain read of the same file, the floor of any opening.
#include <thread>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/actions/file_jobs.hpp"
#include "app/app.hpp"
#include "bench_app.hpp"
#include "app/core/settings.hpp"
#include "base/file_read.hpp"
#include "shell/headless.hpp"
#include "work/catalog.hpp"
#include "xmp/sidecar.hpp"

namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Another program's sidecar in the element form: a rating, two develop values, a tone curve,
// a title, a position and keywords.
std::string foreign_sidecar(std::size_t i) {
    return R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description rdf:about=''
  xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/'>
  <crs:Exposure2012>+0.30</crs:Exposure2012>
  <crs:Contrast2012>+12</crs:Contrast2012>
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
  <dc:subject>
   <rdf:Bag>
    <rdf:li>Brest</rdf:li>
    <rdf:li>harbour</rdf:li>
   </rdf:Bag>
  </dc:subject>
  <dc:title>
   <rdf:Alt>
    <rdf:li xml:lang='x-default'>Harbour at dawn )" + std::to_string(i) + R"(</rdf:li>
   </rdf:Alt>
  </dc:title>
 </rdf:Description>
 <rdf:Description rdf:about=''
  xmlns:exif='http://ns.adobe.com/exif/1.0/'>
  <exif:GPSLatitude>48,22.8N</exif:GPSLatitude>
  <exif:GPSLongitude>4,29.4W</exif:GPSLongitude>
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
  <xmp:Rating>)" + std::to_string(i % 6) + R"(</xmp:Rating>
 </rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end='w'?>)";
}

// A folder of `count` tiny fake JPEG files, each with a sidecar (this program's, or another
// program's when `foreign`; rating and two develop values) and an entry in the catalogue file.
struct Shoot {
    fs::path root;
    explicit Shoot(std::size_t count, bool foreign = false) : root(make_temp_dir()) {
        work::CatalogFile catalogue;
        model::AdjustParams develop;
        develop.brightness = 0.3f;
        develop.contrast = 12;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "IMG_" + std::to_string(10000 + i) + ".JPG";
            model::ImageMeta entry;
            entry.stars = static_cast<std::uint8_t>(i % 6);
            entry.tagged = i % 3 == 0;
            write(root / name, "\xff\xd8\xff\xd9");
            write(xmp::sidecar_path(root / name),
                  foreign ? foreign_sidecar(i) : xmp::sidecar_text(name, entry, develop, std::nullopt));
            if (!entry.is_empty()) catalogue.entries[name] = entry;
        }
        write(root / work::kCatalogFileName, work::catalog_text(catalogue));
    }
    ~Shoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The application on a profile folder of its own, with a headless UI context.
struct Running {
    fs::path profile = make_temp_dir();
    orva::shell::Headless h;
    app::App* app = nullptr;
    Running() {
        ::setenv("LOCALAPPDATA", profile.c_str(), 1);
        app = &bench_app::create(h);
        h.frames(3);  // the first frames build the font atlas: no part of an opening
    }
    ~Running() {
        std::error_code ec;
        fs::remove_all(profile, ec);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Opens `folder` and runs frames until it shows: it is read off the UI thread. The longest
// frame meanwhile, in seconds (open_folder's own call counts as one).
double open_and_show(Running& run, const fs::path& folder) {
    auto t = std::chrono::steady_clock::now();
    run.app->open_folder(folder);
    double longest = seconds_since(t);
    while (run.app->folder_opening) {
        t = std::chrono::steady_clock::now();
        run.h.frame();
        longest = std::max(longest, seconds_since(t));
    }
    return longest;
}

void BM_OpenFolder(benchmark::State& state) {
    const Shoot shoot(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    Running run;
    double longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, open_and_show(run, shoot.root));
        benchmark::DoNotOptimize(run.app->folder_photos.data());
    }
    state.counters["ui_frame_ms"] = longest * 1000;
    state.counters["photos"] = static_cast<double>(run.app->folder_photos.size());
    state.counters["develop_entries"] = static_cast<double>(run.app->develop_values.size());
}
// Second argument: 0 this program's sidecars, 1 another program's.
BENCHMARK(BM_OpenFolder)
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->ArgNames({"photos", "foreign"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One star change then the save that follows it: the whole catalogue file and the one sidecar.
void BM_SaveAfterOneRating(benchmark::State& state) {
    const Shoot shoot(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    Running run;
    app::App& a = *run.app;
    open_and_show(run, shoot.root);
    const fs::path photo = a.folder_photos.at(a.folder_photos.size() / 2);
    std::uint8_t stars = 1;
    for (auto _ : state) {
        stars = static_cast<std::uint8_t>(stars % 5 + 1);
        a.catalog_entries[photo].stars = stars;
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(photo);
        a.save_folder();
    }
    if (a.save_failed) state.SkipWithError("the save failed");
}
BENCHMARK(BM_SaveAfterOneRating)
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->ArgNames({"photos", "foreign"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A folder of 10 photos whose catalogue holds 1,000,000 entries, in the program's own form.
struct MillionEntries {
    fs::path root = make_temp_dir();
    fs::path photo;
    MillionEntries() {
        work::CatalogFile catalogue;
        for (std::size_t i = 0; i < 1'000'000; ++i) {
            model::ImageMeta entry;
            entry.stars = static_cast<std::uint8_t>(i % 5 + 1);
            catalogue.entries["IMG_" + std::to_string(1'000'000 + i) + ".JPG"] = entry;
        }
        for (std::size_t i = 0; i < 10; ++i) write(root / ("IMG_" + std::to_string(1'000'000 + i) + ".JPG"), "\xff\xd8\xff\xd9");
        photo = root / "IMG_1000000.JPG";
        write(root / work::kCatalogFileName, work::catalog_text(catalogue));
    }
    ~MillionEntries() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The opening, the save after one rating change, and leaving the folder for another after one
// more (the save of the folder left, written while the next one opens), each timed on its own,
// with the plain read of the catalogue file as the reference.
void BM_MillionEntryCatalogue(benchmark::State& state) {
    const MillionEntries folder;
    const Shoot elsewhere(1);
    Running run;
    app::App& a = *run.app;
    double open_s = 0, save_s = 0, read_s = 0, open_frame_s = 0, leave_frame_s = 0, leave_s = 0, job_s = 0,
           job_frame_s = 0, job_start_s = 0, autosave_frame_s = 0, autosave_s = 0;
    std::uint8_t stars = 1;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        const auto bytes = base::read_whole_file(folder.root / work::kCatalogFileName, base::kCatalogMaxBytes);
        read_s += seconds_since(t);
        benchmark::DoNotOptimize(bytes);
        t = std::chrono::steady_clock::now();
        open_frame_s = std::max(open_frame_s, open_and_show(run, folder.root));
        open_s += seconds_since(t);
        stars = static_cast<std::uint8_t>(stars % 5 + 1);
        a.catalog_entries[folder.photo].stars = stars;
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(folder.photo);
        t = std::chrono::steady_clock::now();
        a.save_folder();
        save_s += seconds_since(t);
        if (a.save_failed) break;
        // One more rating, saved by the frames' own autosave (written in the background).
        a.catalog_entries[folder.photo].stars = static_cast<std::uint8_t>(stars % 5 + 1);
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(folder.photo);
        {
            const auto rated = std::chrono::steady_clock::now();
            double longest = 0;
            while (a.catalog_dirty || a.sidecars_dirty || a.background_save) {
                t = std::chrono::steady_clock::now();
                run.h.frame();
                longest = std::max(longest, seconds_since(t));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            autosave_s += seconds_since(rated);
            autosave_frame_s = std::max(autosave_frame_s, longest);
        }
        if (a.save_failed) break;
        // A copy of one photo started with one more change unsaved: the job's thread writes it.
        a.catalog_entries[folder.photo].stars = static_cast<std::uint8_t>(stars % 5 + 1);
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(folder.photo);
        const fs::path dest = make_temp_dir();
        const auto job_start = std::chrono::steady_clock::now();
        t = job_start;
        if (app::start_file_job(a, transfer::TransferMode::Copy, {{folder.photo, a.catalog_entries[folder.photo]}},
                                dest, false, 0, 85)) {
            state.SkipWithError("the copy did not start");
            break;
        }
        double longest = seconds_since(t);
        job_start_s = std::max(job_start_s, longest);
        while (a.file_job || a.background_save) {
            t = std::chrono::steady_clock::now();
            run.h.frame();
            longest = std::max(longest, seconds_since(t));
        }
        job_s += seconds_since(job_start);
        job_frame_s = std::max(job_frame_s, longest);
        fs::remove_all(dest);
        if (a.save_failed || !a.job_errors.empty()) break;
        a.catalog_entries[folder.photo].stars = static_cast<std::uint8_t>(stars % 5 + 1);
        a.mark_catalog_dirty();
        a.mark_sidecar_dirty(folder.photo);
        t = std::chrono::steady_clock::now();
        leave_frame_s = std::max(leave_frame_s, open_and_show(run, elsewhere.root));
        leave_s += seconds_since(t);
        if (a.save_failed) break;
    }
    if (a.save_failed) state.SkipWithError(a.save_errors.empty() ? "the save failed" : a.save_errors[0].c_str());
    if (!a.job_errors.empty()) state.SkipWithError(a.job_errors[0].c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(work::load_catalog(folder.root).size());
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(folder.root / work::kCatalogFileName)) / (1 << 20);
    state.counters["open_s"] = open_s / n;
    state.counters["open_ui_frame_s"] = open_frame_s;
    state.counters["save_s"] = save_s / n;
    state.counters["ref_read_s"] = read_s / n;
    state.counters["leave_s"] = leave_s / n;
    state.counters["leave_ui_frame_s"] = leave_frame_s;
    state.counters["autosave_s"] = autosave_s / n;
    state.counters["autosave_ui_frame_s"] = autosave_frame_s;
    state.counters["job_s"] = job_s / n;
    state.counters["job_ui_frame_s"] = job_frame_s;
    state.counters["job_start_call_s"] = job_start_s;
}
BENCHMARK(BM_MillionEntryCatalogue)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
