// What a frame of the window spends on decoded images, driven through headless frames of the
// application: previews of photos a held key has passed are dropped unseen, the uploads of a
// frame keep to its time (the current photo's preview first), and the thumbnail cache writes
// its entries without flushing them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <variant>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/previews.hpp"
#include "app_ui.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/fs_calls.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "work/request_jobs.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_frame_work_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::App;
using app_ui::AppUi;
using decoder::PixelImage;
using ImageResult = std::variant<PixelImage, std::string>;
using orva::shell::Key;
using testing_support::wait_until;

PixelImage grey(std::uint32_t w, std::uint32_t h, std::uint8_t level = 120) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, level)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A folder of `n` files named as photos (the fakes decode them; their bytes do not matter).
std::vector<fs::path> fake_shoot(const fs::path& dir, std::size_t n) {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(dir / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
        write_file(out.back(), "not decoded");
    }
    return out;
}

// A clock that moves on by `step` at every reading, as if each upload took that long.
struct SteppingClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    std::chrono::microseconds step;
    std::function<std::chrono::steady_clock::time_point()> fn() const {
        return [now = now, step = step] { return *now += step; };
    }
};

}  // namespace

// Right held in the loupe: each photo the key passes asks for its preview once; by the time the
// previews come back the key has moved on, and only the photo under it is taken in (the others
// cost no analysis on the UI thread and no texture).
TEST(HeldKey, PreviewsOfPhotosPassedAreDroppedAndThePhotoUnderTheKeyIsShown) {
    AppUi ui;
    App& a = ui.app();
    testing_support::TempDir dir;
    const std::vector<fs::path> shoot = fake_shoot(dir.path(), 10);
    a.thumbnail_loader = [](const fs::path&) { return ImageResult(grey(48, 32)); };
    testing_support::Gate gate;
    a.preview_loader = [pass = gate.pass()](const fs::path&) {
        pass();
        return ImageResult(grey(96, 64));
    };
    ui.open_settled(dir.path());
    ASSERT_EQ(a.displayed.size(), shoot.size());
    a.current_index = 0;
    ui.h.press(Key::Enter);
    ui.h.frame();
    ASSERT_EQ(a.view_mode, model::ViewMode::Loupe);
    for (int i = 0; i < 6; ++i) {
        ui.h.press(Key::Right, {}, {}, i > 0);
        ui.h.frames(2);
    }
    ASSERT_EQ(a.current_index, 6u);
    const fs::path under_key = a.displayed[6];

    gate.open();
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        return a.preview_cache.contains(under_key);
    }));
    // Checked in the frame that took the photo in: the neighbours its prefetch asks for now come
    // in later frames.
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(a.preview_cache.contains(a.displayed[i]));
        EXPECT_FALSE(a.histograms.contains(a.displayed[i]));
    }
    EXPECT_TRUE(a.histograms.contains(under_key));
    EXPECT_EQ(a.preview_cache.entries.size(), 1u);
}

// A job whose photo is no longer wanted when it comes to it decodes nothing and says so.
TEST(HeldKey, APreviewJobNoLongerWantedDecodesNothing) {
    auto [tx, rx] = base::channel<work::DecodeResult>();
    auto wanted = std::make_shared<std::atomic<bool>>(false);
    int loads = 0;
    work::preview_job(tx, "/shoot/passed.jpg", [&](const fs::path&) -> ImageResult {
        ++loads;
        return grey(8, 8);
    }, wanted);
    wanted->store(true);
    work::preview_job(tx, "/shoot/current.jpg", [&](const fs::path&) -> ImageResult {
        ++loads;
        return grey(8, 8);
    }, wanted);
    std::optional<work::DecodeResult> passed = rx.try_recv(), current = rx.try_recv();
    ASSERT_TRUE(passed && current);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(passed->skipped);
    EXPECT_FALSE(current->skipped);
    EXPECT_TRUE(std::holds_alternative<PixelImage>(current->result));
}

// Five previews ready at once, each upload taking 3 ms against a budget of 4 ms: a frame takes
// two, the current photo's first, and the others wait, still pending, for the next frames.
TEST(FrameTime, PreviewUploadsKeepToTheFrameTimeTheCurrentPhotoFirst) {
    AppUi ui;
    App& a = ui.app();
    std::vector<fs::path> p;
    for (int i = 0; i < 5; ++i) p.push_back("/shoot/IMG_" + std::to_string(i) + ".jpg");
    a.displayed = p;
    a.current_index = 4;
    a.preview_upload_budget = 4ms;
    a.clock = SteppingClock{.step = 3ms}.fn();
    for (const fs::path& photo : p) {
        a.preview_pending.insert(photo);
        a.preview_channel.tx.send({photo, grey(64, 48)});
    }
    app::poll_previews(a, ui.h.context());
    EXPECT_TRUE(a.preview_cache.contains(p[4]));
    EXPECT_EQ(a.preview_cache.entries.size(), 2u);
    EXPECT_EQ(a.preview_pending.size(), 3u);
    app::poll_previews(a, ui.h.context());
    app::poll_previews(a, ui.h.context());
    EXPECT_EQ(a.preview_cache.entries.size(), 5u);
    EXPECT_TRUE(a.preview_pending.empty());
}

// Twelve thumbnails decoded at once: a frame whose uploads take 3 ms each against a budget of
// 4 ms takes two of them, not the 32 a frame may take at most.
TEST(FrameTime, ThumbnailUploadsKeepToTheFrameTime) {
    AppUi ui;
    App& a = ui.app();
    testing_support::TempDir dir;
    const std::vector<fs::path> shoot = fake_shoot(dir.path(), 12);
    testing_support::Gate gate;
    auto returned = std::make_shared<std::atomic<int>>(0);
    a.thumbnail_loader = [pass = gate.pass(), returned](const fs::path&) {
        pass();
        returned->fetch_add(1);
        return ImageResult(grey(48, 32));
    };
    ui.open_settled(dir.path());
    EXPECT_TRUE(a.thumbnails.empty());
    gate.open();
    ASSERT_TRUE(wait_until([&] { return returned->load() == 12; }));
    std::this_thread::sleep_for(200ms);  // the last results on their way into the channel
    a.thumbnail_upload_budget = 4ms;
    a.clock = SteppingClock{.step = 3ms}.fn();
    std::size_t before = a.thumbnails.size();
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        EXPECT_LE(a.thumbnails.size() - before, 2u);
        before = a.thumbnails.size();
        return a.thumbnails.size() == shoot.size();
    }));
}

// The thumbnail cache checks every entry whole when it reads it, so writing one flushes
// nothing: no flush of the entry, none of its folder.
TEST(ThumbnailCache, EntriesAreWrittenWithoutFlushes) {
    FS_CALLS_COUNTED_OR_SKIP();
    AppUi ui;
    App& a = ui.app();
    testing_support::TempDir dir, cache;
    const PixelImage image = grey(64, 48, 90);
    auto jpeg = decoder::encode_jpeg_rgb(image, 90);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(jpeg));
    const auto& bytes = std::get<std::vector<std::uint8_t>>(jpeg);
    for (const char* name : {"a.jpg", "b.jpg"})
        write_file(dir.path() / name, std::string(bytes.begin(), bytes.end()));
    a.thumbnail_cache_base = cache.path();
    testing_support::FsCallCount count;
    ui.open_settled(dir.path());
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        return a.thumbnails.size() == 2;
    }));
    ASSERT_TRUE(wait_until([&] {
        std::size_t entries = 0;
        for (const auto& e : fs::recursive_directory_iterator(cache.path()))
            if (e.is_regular_file() && e.path().extension() == ".jpg") ++entries;
        return entries == 2;
    }));
    EXPECT_EQ(count.flushes(), 0u);
}

}  // namespace app_frame_work_test
