// The inspector's metadata section in real headless frames: the ten rows' texts in both
// languages, and the file-size row, whose size is read off the UI thread, and read again only
// when it may have changed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/steps.hpp"
#include "app/inspector/sections.hpp"
#include "i18n.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "view_host.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_metadata_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using testing_support::wait_until;

// The file-size reader's answer: a size, or none (the file is gone).
struct FakeSize {
    std::atomic<std::int64_t> bytes{-1};
    std::atomic<int> reads{0};
    std::atomic<bool> on_ui_thread{false};
    std::thread::id ui_thread = std::this_thread::get_id();
};

// The metadata section alone in a window, with a folder of photos held in memory.
class MetadataHost {
public:
    explicit MetadataHost(std::vector<fs::path> photos = {fs::path("/shoot/IMG_0001.cr3")}) {
        App& a = host.app();
        if (!photos.empty()) a.current_folder = photos.front().parent_path();
        a.folder_photos = photos;
        a.displayed = photos;
        if (!photos.empty()) a.current_index = 0;
        host.show([](App& app, orva::shell::Context& ctx) { app::metadata_section(app, ctx); });
    }

    // Sizes come from `size` (never from the disk); `gate`, when given, holds each read.
    void fake_sizes(std::optional<testing_support::Gate::Pass> gate = std::nullopt) {
        host.app().file_size_reader = [size = size, gate](const fs::path&) -> std::optional<std::uintmax_t> {
            ++size->reads;
            if (std::this_thread::get_id() == size->ui_thread) size->on_ui_thread = true;
            else if (gate) (*gate)();
            const std::int64_t b = size->bytes.load();
            if (b < 0) return std::nullopt;
            return static_cast<std::uintmax_t>(b);
        };
    }

    bool shows(const std::string& label, const std::string& value) {
        return host.ctx().noted_item("metadonnees/" + label + "/" + value).has_value();
    }
    // Draws frames until the row shows the value (bounded).
    bool comes_to(const std::string& label, const std::string& value) {
        return wait_until([&] {
            host.h.frame();
            return shows(label, value);
        });
    }

    app_ui::ViewHost host{600, 700};
    std::shared_ptr<FakeSize> size = std::make_shared<FakeSize>();
};

struct Row {
    const char* fr_label;
    const char* en_label;
    std::string fr_value, en_value;
};

// Every row of the section shows the value in both languages (frames drawn in each).
void expect_rows(MetadataHost& m, const std::vector<Row>& rows, const std::string& what) {
    for (orva::Language lang : {orva::Language::Fr, orva::Language::En}) {
        orva::set_language(lang);
        const bool fr = lang == orva::Language::Fr;
        m.host.h.frames(2);
        for (const Row& r : rows) {
            const std::string label = fr ? r.fr_label : r.en_label;
            const std::string value = fr ? r.fr_value : r.en_value;
            EXPECT_TRUE(m.shows(label, value)) << what << ": row " << label << " should show " << value;
        }
    }
    orva::set_language(orva::Language::Fr);
}

TEST(MetadataSection, SummaryTextsInBothLanguages) {
    info::PhotoInfo full;
    full.camera = "Canon EOS R5";
    full.lens = "RF24-70mm F2.8 L IS USM";
    full.f_number = 2.8;
    full.shutter = "1/250";
    full.iso = 400;
    full.focal_length = 50.0;
    full.date_time = "2024-05-01 10:11:12";
    full.width = 6000;
    full.height = 4000;
    info::PhotoInfo eleven, rounded, width_only, format_text;
    eleven.f_number = 11.0;
    rounded.focal_length = 23.7;
    width_only.width = 6000;
    // Text from the file is shown as it is: no printf directive, no "##" cut.
    format_text.camera = "%s%n %d##x";
    format_text.lens = "50mm 100%";
    struct Case {
        info::PhotoInfo info;
        std::vector<Row> rows;
    };
    const std::string dash = "—";
    const Case cases[] = {
        {full,
         {{"Appareil", "Camera", "Canon EOS R5", "Canon EOS R5"},
          {"Objectif", "Lens", "RF24-70mm F2.8 L IS USM", "RF24-70mm F2.8 L IS USM"},
          {"Ouverture", "Aperture", "f/2,8", "f/2.8"},
          {"Vitesse", "Shutter", "1/250", "1/250"},
          {"ISO", "ISO", "400", "400"},
          {"Focale", "Focal length", "50 mm", "50 mm"},
          {"Date", "Date", "2024-05-01 10:11:12", "2024-05-01 10:11:12"},
          {"Dimensions", "Dimensions", "6000 \u00D7 4000", "6000 \u00D7 4000"}}},
        {eleven, {{"Ouverture", "Aperture", "f/11,0", "f/11.0"}, {"ISO", "ISO", dash, dash}}},
        {rounded, {{"Focale", "Focal length", "24 mm", "24 mm"}, {"Ouverture", "Aperture", dash, dash}}},
        {width_only, {{"Dimensions", "Dimensions", dash, dash}}},
        {format_text,
         {{"Appareil", "Camera", "%s%n %d##x", "%s%n %d##x"}, {"Objectif", "Lens", "50mm 100%", "50mm 100%"}}},
        // An empty summary (nothing could be read): every EXIF row is missing.
        {info::PhotoInfo{},
         {{"Appareil", "Camera", dash, dash},
          {"Objectif", "Lens", dash, dash},
          {"Ouverture", "Aperture", dash, dash},
          {"Vitesse", "Shutter", dash, dash},
          {"ISO", "ISO", dash, dash},
          {"Focale", "Focal length", dash, dash},
          {"Date", "Date", dash, dash},
          {"Dimensions", "Dimensions", dash, dash}}},
    };
    for (const Case& c : cases) {
        MetadataHost m;
        m.fake_sizes();
        m.host.app().photo_info[m.host.app().folder_photos[0]] = c.info;
        expect_rows(m, c.rows, c.rows.front().en_value);
        // The format row depends only on the path.
        expect_rows(m, {{"Format", "Format", "CR3", "CR3"}}, "format");
    }
}

TEST(MetadataSection, SummaryNotArrivedAndNoPhoto) {
    MetadataHost waiting;  // no summary yet: EXIF rows missing, the file's rows shown
    waiting.size->bytes = 2048;
    waiting.fake_sizes();
    ASSERT_TRUE(waiting.comes_to("Taille", "2.0 KB"));
    expect_rows(waiting,
                {{"Appareil", "Camera", "—", "—"}, {"Dimensions", "Dimensions", "—", "—"}, {"Format", "Format", "CR3", "CR3"}},
                "no summary");

    MetadataHost none(std::vector<fs::path>{});  // no folder open: all ten rows missing, and no size is read
    none.fake_sizes();
    const char* labels[][2] = {{"Appareil", "Camera"}, {"Objectif", "Lens"},     {"Ouverture", "Aperture"},
                               {"Vitesse", "Shutter"}, {"ISO", "ISO"},           {"Focale", "Focal length"},
                               {"Date", "Date"},       {"Dimensions", "Dimensions"}, {"Taille", "Size"},
                               {"Format", "Format"}};
    std::vector<Row> rows;
    for (const auto& l : labels) rows.push_back({l[0], l[1], "—", "—"});
    expect_rows(none, rows, "no photo");
    EXPECT_EQ(none.size->reads.load(), 0);
}

TEST(MetadataSection, SizeAndFormatTexts) {
    struct Case {
        std::int64_t bytes;
        const char* text;  // the same in both languages: a decimal point in French too
    };
    const Case sizes[] = {{0, "0 B"},
                          {1023, "1023 B"},
                          {1024, "1.0 KB"},
                          {1048575, "1024.0 KB"},
                          {1048576, "1.0 MB"},
                          {5600000, "5.3 MB"},
                          {1073741824, "1.00 GB"},
                          {std::int64_t{5} << 30, "5.00 GB"}};
    for (const Case& c : sizes) {
        MetadataHost m;
        m.size->bytes = c.bytes;
        m.fake_sizes();
        ASSERT_TRUE(m.comes_to("Taille", c.text)) << c.bytes;
        expect_rows(m, {{"Taille", "Size", c.text, c.text}}, c.text);
    }
    struct Name {
        const char* name;
        const char* format;
    };
    const Name names[] = {{"IMG_0001.cr3", "CR3"}, {"DSC_1.nef", "NEF"}, {"a.b.JpG", "JPG"},
                          {".hidden", "—"},        {"noext", "—"},       {"trailing.", "—"}};
    for (const Name& n : names) {
        MetadataHost m({fs::path("/shoot") / n.name});
        m.fake_sizes();
        expect_rows(m, {{"Format", "Format", n.format, n.format}}, n.name);
    }
}

// The size is read on a worker: a frame never waits for it, the row stays "—" until the answer
// comes, and the answer then shows without any input.
TEST(MetadataSection, FileSizeIsReadOffTheUiThread) {
    MetadataHost m;
    testing_support::Gate gate;
    m.size->bytes = 5600000;
    m.fake_sizes(gate.pass());
    m.host.h.frames(3);  // returns although the read is held
    ASSERT_TRUE(gate.wait_for_calls(1));
    EXPECT_FALSE(m.size->on_ui_thread.load());
    EXPECT_TRUE(m.shows("Taille", "—"));
    m.host.h.frames(3);
    EXPECT_EQ(gate.calls(), 1) << "one read at a time";
    gate.open();
    EXPECT_TRUE(m.comes_to("Taille", "5.3 MB"));
    EXPECT_FALSE(m.size->on_ui_thread.load());
}

// While the photo stays shown its size is not read again on a timer, and an idle window asks
// for no frame; it is read again when the window gains the focus and when a file job of the
// program ends. A file gone at such a read turns the row to "—"; the other rows keep their values.
TEST(MetadataSection, FileSizeIsReadAgainOnFocusAndAfterFileJobsOnly) {
    MetadataHost m;
    App& a = m.host.app();
    m.size->bytes = 4096;
    m.fake_sizes();
    ASSERT_TRUE(m.comes_to("Taille", "4.0 KB"));
    m.size->bytes = -1;  // the file disappears behind the program's back
    for (int i = 0; i < 20; ++i) {
        m.host.ctx().clear_repaint_deadline();
        m.host.ctx().take_repaint_now();
        m.host.h.frame();
        EXPECT_FALSE(m.host.ctx().repaint_deadline().has_value()) << "frame " << i << " asks for a later frame";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m.size->reads.load(), 1);
    EXPECT_TRUE(m.shows("Taille", "4.0 KB"));

    m.host.ctx().note_focus_gained();
    EXPECT_TRUE(m.comes_to("Taille", "—"));
    EXPECT_EQ(m.size->reads.load(), 2);
    expect_rows(m, {{"Format", "Format", "CR3", "CR3"}}, "after the file went");

    // A file job of the program ends: read again.
    m.size->bytes = 1024;
    auto [tx, rx] = base::channel<transfer::JobProgress>();
    a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false),
                                      transfer::TransferMode::ExportJpeg};
    tx.send(transfer::JobProgress{"", std::nullopt, std::nullopt, 1, 1, true});
    app::intake_worker_results(a, m.host.ctx());
    EXPECT_FALSE(a.file_job.has_value());
    EXPECT_TRUE(m.comes_to("Taille", "1.0 KB"));
    EXPECT_EQ(m.size->reads.load(), 3);
}

// The real file system: a file deleted while shown turns to "—" when the window comes back.
TEST(MetadataSection, DeletedFileShowsMissingSize) {
    testing_support::TempDir dir;
    const fs::path photo = dir.path() / "IMG_0001.JPG";
    std::ofstream(photo, std::ios::binary) << std::string(3000, 'x');
    MetadataHost m({photo});
    ASSERT_TRUE(m.comes_to("Taille", "2.9 KB"));
    fs::remove(photo);
    m.host.ctx().note_focus_gained();
    EXPECT_TRUE(m.comes_to("Taille", "—"));
    expect_rows(m, {{"Format", "Format", "JPG", "JPG"}}, "deleted");
}

// A read that hangs (a network folder gone away) holds back no other photo's read, and the
// photo whose read hangs gets no second one while it is shown again.
TEST(MetadataSection, AHungReadHoldsBackNoOtherPhoto) {
    MetadataHost m({fs::path("/shoot/a.jpg"), fs::path("/shoot/b.jpg")});
    App& a = m.host.app();
    testing_support::Gate gate;
    auto reads_of_a = std::make_shared<std::atomic<int>>(0);
    a.file_size_reader = [pass = gate.pass(), reads_of_a](const fs::path& p) -> std::optional<std::uintmax_t> {
        if (p.filename() == "a.jpg") {
            ++*reads_of_a;
            pass();
            return 1000;
        }
        return 2048;
    };
    m.host.h.frames(2);
    ASSERT_TRUE(gate.wait_for_calls(1));
    a.current_index = 1;
    EXPECT_TRUE(m.comes_to("Taille", "2.0 KB")) << "b's size waits for a's hung read";
    a.current_index = 0;
    m.host.ctx().note_focus_gained();
    m.host.h.frames(5);
    EXPECT_EQ(reads_of_a->load(), 1);
    EXPECT_TRUE(m.shows("Taille", "—"));
    gate.open();
    EXPECT_TRUE(m.comes_to("Taille", "1000 B"));
    // The focus gained while it hung asks for one more read, once the first has answered.
    EXPECT_TRUE(wait_until([&] {
        m.host.h.frame();
        return reads_of_a->load() == 2;
    }));
}

// Another photo becomes current while the read of the first is held: the first answer, which
// comes while the second read still runs, is dropped, and the new photo's size shows.
TEST(MetadataSection, ChangingPhotoDropsTheOldAnswer) {
    MetadataHost m({fs::path("/shoot/a.jpg"), fs::path("/shoot/b.jpg")});
    App& a = m.host.app();
    testing_support::Gate gate_a, gate_b;
    const std::thread::id ui_thread = std::this_thread::get_id();
    a.file_size_reader = [pass_a = gate_a.pass(), pass_b = gate_b.pass(),
                          ui_thread](const fs::path& p) -> std::optional<std::uintmax_t> {
        const bool first = p.filename() == "a.jpg";
        if (std::this_thread::get_id() != ui_thread) first ? pass_a() : pass_b();
        return first ? 1000 : 2048;
    };
    m.host.h.frames(2);
    ASSERT_TRUE(gate_a.wait_for_calls(1));
    a.current_index = 1;
    m.host.h.frames(2);
    ASSERT_TRUE(gate_b.wait_for_calls(1));
    gate_a.open();
    ASSERT_TRUE(wait_until([&] {
        m.host.h.frame();
        return !a.file_size_watch.reading.contains(fs::path("/shoot/a.jpg"));
    }));
    m.host.h.frames(2);
    EXPECT_TRUE(m.shows("Taille", "—"));
    gate_b.open();
    EXPECT_TRUE(m.comes_to("Taille", "2.0 KB"));
    m.host.h.frames(3);
    EXPECT_FALSE(m.shows("Taille", "1000 B"));
    EXPECT_TRUE(m.shows("Taille", "2.0 KB"));
}

}  // namespace

namespace {

// Labels start at the left edge and values end at the right one, whatever their widths.
TEST(MetadataSection, ValuesAreRightAligned) {
    MetadataHost m;
    info::PhotoInfo info;
    info.camera = "A very long camera model name";
    info.iso = 100;
    m.host.app().photo_info[m.host.app().folder_photos[0]] = info;
    m.fake_sizes();
    m.host.h.frames(3);
    const auto camera = m.host.ctx().noted_item("metadonnees/Appareil/A very long camera model name");
    const auto iso = m.host.ctx().noted_item("metadonnees/ISO/100");
    ASSERT_TRUE(camera && iso);
    EXPECT_NEAR(camera->right(), iso->right(), 0.5f);
    EXPECT_NEAR(iso->right(), 600.0f, 0.5f);
    EXPECT_GT(camera->w, iso->w);
    EXPECT_LT(iso->y, 700.0f);
    EXPECT_GT(iso->y, camera->bottom() - 0.5f) << "ISO comes below the camera";
}

}  // namespace

}  // namespace app_metadata_test
