// The UI side of the image pipeline, driven through headless frames of the application: the
// preview cache, the on-demand requests, the preview intake, failed previews, and the budget of
// thumbnail textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/steps.hpp"
#include "app/frame/previews.hpp"
#include "app/panels/status_bar.hpp"
#include "app_ui.hpp"
#include "decoder/analysis.hpp"
#include "support/fs_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "work/decode_threads.hpp"
#include "work/request_jobs.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_preview_intake_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::App;
using app_ui::AppUi;
using decoder::PixelImage;
using ImageResult = std::variant<PixelImage, std::string>;

using testing_support::wait_until;

// An opaque image with a gradient and a clipped corner, so that every analysis has content.
PixelImage pattern(std::uint32_t w, std::uint32_t h) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &img.pixels[(std::size_t{y} * w + x) * 4];
            const bool clipped = x < w / 4 && y < h / 4;
            px[0] = clipped ? 255 : static_cast<std::uint8_t>(x * 255 / w);
            px[1] = clipped ? 255 : static_cast<std::uint8_t>(y * 255 / h);
            px[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            px[3] = 255;
        }
    return img;
}

std::vector<fs::path> photos(std::size_t n) {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("/shoot/IMG_" + std::to_string(10000 + i) + ".jpg");
    return out;
}

orva::shell::Texture texture(orva::shell::Context& ctx, const std::string& name, int w = 4, int h = 4) {
    return ctx.load_texture(name, orva::shell::RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 9)});
}

// Calls of a fake decoder, by photo.
class Calls {
public:
    void add(const fs::path& p) {
        std::lock_guard lock(mutex_);
        ++by_photo_[p];
    }
    int of(const fs::path& p) {
        std::lock_guard lock(mutex_);
        auto it = by_photo_.find(p);
        return it == by_photo_.end() ? 0 : it->second;
    }
    int total() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& [p, c] : by_photo_) n += c;
        return n;
    }

private:
    std::mutex mutex_;
    std::map<fs::path, int> by_photo_;
};

class Pipeline : public ::testing::Test {
protected:
    Pipeline() : a(ui.app()), ctx(ui.h.context()) {}

    // Frames until the one-off reads of other parts have answered: the look for the model
    // server that the application starts with (on a port where nothing listens) and the
    // inspector's read of the shown photo's file size. Each answer asks for a frame of its
    // own, at a moment the test does not choose.
    [[nodiscard]] bool one_off_reads_ended() {
        return wait_until([&] {
            ui.h.frame();
            return !a.ai_check_receiver && a.file_size_watch.reading.empty();
        });
    }

    // Frames until no request is pending after a frame (every result taken in by the frame's
    // intake and no new request started by its views).
    [[nodiscard]] bool settle() {
        return wait_until([&] {
            ui.h.frame();
            return a.preview_pending.empty() && a.info_pending.empty();
        });
    }

    AppUi ui;
    App& a;
    orva::shell::Context& ctx;
};

}  // namespace

// ------------------------------------------------------------------------------ preview cache

TEST_F(Pipeline, PreviewCacheEvictsTheLeastRecentlyUsed) {
    app::PreviewCache cache;
    ASSERT_EQ(cache.capacity, 24u);
    const std::vector<fs::path> p = photos(26);
    for (std::size_t i = 0; i < 24; ++i) cache.insert(p[i], texture(ctx, "t" + std::to_string(i)));
    EXPECT_EQ(cache.entries.size(), 24u);

    // Presence tests and a miss change nothing of the order of eviction.
    const std::vector<fs::path> order = cache.order.in_order();
    EXPECT_EQ(order, std::vector<fs::path>(p.begin(), p.begin() + 24));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(cache.contains(p[0]) && cache.contains(p[1]));
    EXPECT_FALSE(cache.get(p[25]));
    EXPECT_EQ(cache.order.in_order(), order);

    // Reading photo 0 makes photo 1 the oldest.
    EXPECT_EQ(cache.get(p[0]).name(), "t0");
    cache.insert(p[24], texture(ctx, "t24"));
    EXPECT_EQ(cache.entries.size(), 24u);
    EXPECT_TRUE(cache.contains(p[0]));
    EXPECT_FALSE(cache.contains(p[1]));

    // A full cache drops its oldest entry before it looks at the key: re-inserting photo 3
    // evicts photo 2 and leaves 23 entries.
    cache.insert(p[3], texture(ctx, "t3 again"));
    EXPECT_EQ(cache.entries.size(), 23u);
    EXPECT_FALSE(cache.contains(p[2]));
    EXPECT_EQ(cache.get(p[3]).name(), "t3 again");

    // Below capacity a re-insert only replaces the texture.
    cache.insert(p[4], texture(ctx, "t4 again"));
    EXPECT_EQ(cache.entries.size(), 23u);
    EXPECT_EQ(cache.get(p[4]).name(), "t4 again");

    // Every texture the cache let go of is released once the frame is drawn.
    ui.h.frame();
    const std::size_t live = ctx.live_textures();
    cache.clear();
    EXPECT_TRUE(cache.order.in_order().empty());
    EXPECT_EQ(cache.capacity, 24u);
    ui.h.frame();
    EXPECT_EQ(ctx.live_textures(), live - 23);
}

// ---------------------------------------------------------------------------------- requests

TEST_F(Pipeline, RequestsStartOneJobAndNothingOnceDone) {
    // The fakes run on pool jobs: they share their counts rather than point into this frame.
    auto previews = std::make_shared<Calls>(), infos = std::make_shared<Calls>();
    a.preview_loader = [previews](const fs::path& p) -> ImageResult {
        previews->add(p);
        return pattern(8, 6);
    };
    a.info_reader = [infos](const fs::path& p) {
        infos->add(p);
        info::PhotoInfo i;
        i.iso = 200;
        return i;
    };
    const fs::path p = "/shoot/IMG_1.jpg";
    for (int i = 0; i < 5; ++i) {
        app::request_preview(a, p);
        app::request_info(a, p);
    }
    EXPECT_EQ(a.preview_pending.size(), 1u);
    EXPECT_EQ(a.info_pending.size(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(a.preview_cache.contains(p));
    ASSERT_TRUE(a.photo_info.contains(p));
    EXPECT_EQ(a.photo_info.at(p).iso, 200u);

    // Done: asking again starts nothing.
    for (int i = 0; i < 5; ++i) {
        app::request_preview(a, p);
        app::request_info(a, p);
    }
    EXPECT_TRUE(a.preview_pending.empty());
    EXPECT_TRUE(a.info_pending.empty());
    EXPECT_EQ(previews->of(p), 1);
    EXPECT_EQ(infos->of(p), 1);

    // An evicted preview can be asked for again.
    a.preview_cache.clear();
    app::request_preview(a, p);
    ASSERT_TRUE(settle());
    EXPECT_EQ(previews->of(p), 2);
    EXPECT_TRUE(a.preview_cache.contains(p));
}

// ---------------------------------------------------------------------------- preview intake

// A preview's analyses are worked out by its job on the pool, and the intake stores what came
// with the image instead of working them out again on the UI thread.
TEST_F(Pipeline, ThePreviewJobAnalysesThePreviewAndTheIntakeKeepsWhatCame) {
    auto [tx, rx] = base::channel<work::DecodeResult>();
    const PixelImage preview = pattern(640, 480);
    work::preview_job(tx, "/shoot/a.jpg", [&](const fs::path&) -> ImageResult { return preview; });
    work::preview_job(tx, "/shoot/short.jpg",
                      [](const fs::path&) -> ImageResult { return PixelImage{100, 100, std::vector<std::uint8_t>(400)}; });
    work::preview_job(tx, "/shoot/bad.jpg", [](const fs::path&) -> ImageResult { return std::string("no preview"); });
    std::optional<work::DecodeResult> whole = rx.try_recv(), short_buffer = rx.try_recv(), failed = rx.try_recv();
    ASSERT_TRUE(whole && short_buffer && failed);
    ASSERT_TRUE(whole->analysis);
    EXPECT_EQ(whole->analysis->histogram.bins, decoder::compute_histogram(preview).bins);
    EXPECT_EQ(whole->analysis->sharpness.values, decoder::compute_sharpness_grid(preview).values);
    EXPECT_EQ(whole->analysis->clipping.highlights, decoder::compute_clipping_grid(preview).highlights);
    EXPECT_EQ(whole->analysis->clipping.shadows, decoder::compute_clipping_grid(preview).shadows);
    EXPECT_EQ(whole->analysis->small_base.pixels, decoder::make_small_base(preview).pixels);
    EXPECT_FALSE(short_buffer->analysis) << "an image that does not hold its size is not analysed";
    EXPECT_FALSE(failed->analysis);

    // Analyses told apart from any the intake could work out itself.
    const fs::path p = "/shoot/a.jpg";
    work::PreviewAnalysis came = *whole->analysis;
    came.histogram.bins[1][7] = 4242;
    came.sharpness.values.assign(came.sharpness.values.size(), 0.25f);
    came.small_base = pattern(40, 30);
    whole->analysis = came;
    a.preview_pending.insert(p);
    a.preview_channel.tx.send(std::move(*whole));
    app::poll_previews(a, ctx);
    ASSERT_TRUE(a.histograms.contains(p) && a.sharpness_grids.contains(p) && a.small_base_images.contains(p));
    EXPECT_EQ(a.histograms.at(p).bins[1][7], 4242u);
    EXPECT_EQ(a.sharpness_grids.at(p).values, came.sharpness.values);
    EXPECT_EQ(a.small_base_images.at(p)->pixels, came.small_base.pixels);
    EXPECT_EQ(a.base_images.at(p)->pixels, preview.pixels);
    EXPECT_TRUE(a.preview_cache.contains(p));
}

TEST_F(Pipeline, PreviewIntakeStoresAnalysesBaseImagesAndTexture) {
    const std::vector<fs::path> p = photos(4);
    const std::vector<PixelImage> images{pattern(401, 300), pattern(200, 100), pattern(3, 1000), pattern(640, 480)};
    for (std::size_t i = 0; i < 4; ++i) {
        a.preview_pending.insert(p[i]);
        a.preview_channel.tx.send({p[i], images[i]});
    }
    app::poll_previews(a, ctx);
    EXPECT_TRUE(a.preview_pending.empty());

    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PixelImage& img = images[i];
        ASSERT_TRUE(a.histograms.contains(p[i]) && a.sharpness_grids.contains(p[i]) && a.clipping_grids.contains(p[i]));
        EXPECT_EQ(a.histograms.at(p[i]).bins, decoder::compute_histogram(img).bins);
        EXPECT_EQ(a.sharpness_grids.at(p[i]).values, decoder::compute_sharpness_grid(img).values);
        EXPECT_EQ(a.clipping_grids.at(p[i]).highlights, decoder::compute_clipping_grid(img).highlights);
        EXPECT_EQ(a.clipping_grids.at(p[i]).shadows, decoder::compute_clipping_grid(img).shadows);
        const orva::shell::Texture t = a.preview_cache.get(p[i]);
        EXPECT_EQ(t.name(), "preview::" + p[i].string());
        EXPECT_EQ(t.width(), static_cast<int>(img.width));
        EXPECT_EQ(t.height(), static_cast<int>(img.height));
    }
    // The clipped corner shows in the grid.
    EXPECT_EQ(a.clipping_grids.at(p[0]).highlights[0], 255);

    // The three most recent keep their full base images; the first one lost it but keeps its
    // small copy (many more of those are kept).
    EXPECT_EQ(a.recent_bases.in_order(), (std::vector<fs::path>{p[1], p[2], p[3]}));
    EXPECT_FALSE(a.base_images.contains(p[0]));
    EXPECT_TRUE(a.small_base_images.contains(p[0]));
    for (std::size_t i = 1; i < 4; ++i) {
        ASSERT_TRUE(a.base_images.contains(p[i]) && a.small_base_images.contains(p[i]));
        EXPECT_EQ(a.base_images.at(p[i])->pixels, images[i].pixels);
        const decoder::ImageSize small = decoder::small_base_size(images[i].width, images[i].height);
        EXPECT_EQ(a.small_base_images.at(p[i])->width, small.width);
        EXPECT_EQ(a.small_base_images.at(p[i])->height, small.height);
    }
    EXPECT_EQ(a.small_base_images.at(p[3])->width, 400u);

    // A preview arriving again for a recent photo moves it to the end and evicts nothing.
    a.preview_channel.tx.send({p[1], images[1]});
    app::poll_previews(a, ctx);
    EXPECT_EQ(a.recent_bases.in_order(), (std::vector<fs::path>{p[2], p[3], p[1]}));
    EXPECT_EQ(a.base_images.size(), 3u);

    // An error, or an image whose buffer does not hold its size, only clears the pending mark.
    const fs::path bad = "/shoot/bad.jpg", short_buffer = "/shoot/short.jpg";
    a.preview_pending.insert(bad);
    a.preview_pending.insert(short_buffer);
    a.preview_channel.tx.send({bad, std::string("no embedded JPEG preview found")});
    a.preview_channel.tx.send({short_buffer, PixelImage{100, 100, std::vector<std::uint8_t>(400)}});
    const std::size_t live = ctx.live_textures();
    app::poll_previews(a, ctx);
    EXPECT_TRUE(a.preview_pending.empty());
    for (const fs::path& q : {bad, short_buffer}) {
        EXPECT_FALSE(a.preview_cache.contains(q));
        EXPECT_FALSE(a.histograms.contains(q) || a.sharpness_grids.contains(q) || a.clipping_grids.contains(q));
        EXPECT_FALSE(a.base_images.contains(q));
    }
    EXPECT_EQ(a.recent_bases.in_order(), (std::vector<fs::path>{p[2], p[3], p[1]}));
    EXPECT_EQ(ctx.live_textures(), live);
}

// The small copies feed the live renders of develop values: they outlive the full base images,
// those of the photos on screen are never evicted, and a missing one is decoded again even
// while the photo's preview texture is cached.
TEST_F(Pipeline, SmallCopiesOutliveTheBaseImagesAndStayForThePhotosOnScreen) {
    const std::vector<fs::path> p = photos(app::kSmallBasesKept + 10);
    const PixelImage img = pattern(64, 48);
    a.displayed = p;
    a.current_index = 0;                       // the current photo
    a.band_list = std::vector<fs::path>{p[1]};  // a burst band member
    a.compare_list = {p[2]};                   // a compare photo
    for (const fs::path& photo : p) {
        a.preview_channel.tx.send({photo, img});
        app::poll_previews(a, ctx);
    }
    EXPECT_EQ(a.base_images.size(), 3u);
    // 64 in all: the three on screen, although the oldest, and the 61 most recent others.
    EXPECT_EQ(a.small_base_images.size(), app::kSmallBasesKept);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(a.small_base_images.contains(p[i])) << i;
    for (std::size_t i = 3; i < 13; ++i) EXPECT_FALSE(a.small_base_images.contains(p[i])) << i;
    for (std::size_t i = 13; i < p.size(); ++i) EXPECT_TRUE(a.small_base_images.contains(p[i])) << i;

    // The last photo loses its copy while its preview texture is still cached: a render asks for the copy
    // again and the preview is decoded once more.
    ASSERT_TRUE(a.preview_cache.contains(p.back()));
    a.small_base_images.erase(p.back());
    auto calls = std::make_shared<Calls>();  // shared with the pool jobs that call the fake
    a.preview_loader = [calls](const fs::path& photo) -> ImageResult {
        calls->add(photo);
        return pattern(64, 48);
    };
    app::request_preview(a, p.back());
    EXPECT_TRUE(a.preview_pending.empty()) << "the preview is cached: nothing to ask for";
    app::request_small_base(a, p.back());
    app::request_small_base(a, p.back());  // pending: asked once
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls->of(p.back()), 1);
    EXPECT_TRUE(a.small_base_images.contains(p.back()));
    app::request_small_base(a, p.back());
    EXPECT_TRUE(a.preview_pending.empty()) << "the copy is there again";
}

// ---------------------------------------------------------------------------- failed previews

// The loupe asks for its photo's preview every frame: a preview that fails is decoded again only
// when its file changes (looked at by a job of the pool, at most once per interval) or when the
// photo is asked for anew after leaving the view, and it does not keep the window repainting.
TEST_F(Pipeline, AFailedPreviewIsNotDecodedAgainEveryFrame) {
    testing_support::TempDir dir;
    const fs::path p = dir.write("broken.jpg", "not a jpeg");
    const fs::path q = dir.write("other.jpg", "not a jpeg either");
    auto calls = std::make_shared<Calls>();  // shared with the pool jobs that call the fake
    a.preview_loader = [calls](const fs::path& photo) -> ImageResult {
        calls->add(photo);
        return std::string("undecodable data");
    };
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    a.clock = [now] { return *now; };
    a.displayed = {p, q};
    a.photo_info[p] = {};
    a.photo_info[q] = {};
    a.current_index = 0;
    a.view_mode = model::ViewMode::Loupe;

    for (int i = 0; i < 10; ++i) ASSERT_TRUE(settle()) << "frame " << i;
    EXPECT_EQ(calls->of(p), 1);
    // Nothing left pending: the frame asks for no repaint of its own.
    ASSERT_TRUE(one_off_reads_ended());
    ctx.take_repaint_now();
    ui.h.frame();
    EXPECT_FALSE(ctx.take_repaint_now());
    EXPECT_EQ(calls->of(p), 1);

    // Another photo, then back: asked for anew.
    a.current_index = 1;
    ASSERT_TRUE(settle());
    a.current_index = 0;
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls->of(p), 2);
    EXPECT_EQ(calls->of(q), 1);

    // The file changes while it is shown: seen at the first check after the interval, then
    // decoded once more.
    std::this_thread::sleep_for(10ms);
    dir.write("broken.jpg", "still not a jpeg, but longer");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(settle());
    EXPECT_EQ(calls->of(p), 2) << "checked before the interval";
    *now += a.failed_preview_recheck;
    EXPECT_TRUE(wait_until([&] {
        ui.h.frame();
        return calls->of(p) == 3;
    }));
    ASSERT_TRUE(settle());
    // Unchanged at the next checks: not decoded again.
    for (int i = 0; i < 3; ++i) {
        *now += a.failed_preview_recheck;
        for (int j = 0; j < 5; ++j) ASSERT_TRUE(settle());
    }
    EXPECT_EQ(calls->of(p), 3);

    // The folder opened again: the failure is forgotten with the rest of the folder's state.
    ui.open_settled(dir.path());
    ASSERT_EQ(a.displayed, (std::vector<fs::path>{p, q}));
    EXPECT_TRUE(a.preview_failures.empty());
    a.photo_info[p] = {};
    a.photo_info[q] = {};
    a.view_mode = model::ViewMode::Loupe;
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls->of(p), 4);
}

// A failed preview asked for frame after frame, by the loupe (its photo and the prefetch of its
// neighbours), the inspector and the compare panes, costs the UI thread no file-system call:
// the failing job's stamp is kept, and the file is looked at again by a job of the pool at most
// once per interval. The real decoder and the real file system, every such call counted.
TEST_F(Pipeline, AFailedPreviewAskedForEveryFrameCostsTheUiThreadNoFileSystemCall) {
    FS_CALLS_COUNTED_OR_SKIP();
    testing_support::TempDir dir;
    const fs::path p = dir.write("a_broken.jpg", "not a jpeg");
    const fs::path q = dir.write("b_broken.jpg", "not a jpeg either");
    const fs::path r = dir.write("c_broken.jpg", "nor this");
    ui.open_settled(dir.path());
    ASSERT_EQ(a.displayed, (std::vector<fs::path>{p, q, r}));
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    a.clock = [now] { return *now; };
    a.file_size_reader = [](const fs::path&) { return std::optional<std::uintmax_t>(10); };  // the inspector's
    // The folder's own workers done with the files (thumbnails failed, summaries read).
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        return a.outstanding_thumbnails == 0 && a.info_pending.empty() && a.photo_info.size() == 3;
    }));

    struct View {
        const char* name;
        model::ViewMode mode;
        std::vector<fs::path> compare;
    };
    const View views[] = {{"loupe", model::ViewMode::Loupe, {}}, {"compare", model::ViewMode::Compare, {p, q, r}}};
    for (const View& v : views) {
        a.view_mode = v.mode;
        a.compare_list = v.compare;
        a.compare_focused = 0;
        a.current_index = 1;
        // The photos shown failed once (their jobs' own reads happen on the pool).
        ASSERT_TRUE(wait_until([&] {
            ui.h.frame();
            return a.preview_failures.contains(q) && a.preview_pending.empty();
        })) << v.name;

        testing_support::FsCallCount count;
        for (int frame = 0; frame < 50; ++frame) {
            ui.h.frame();
            EXPECT_TRUE(a.preview_failures.contains(q)) << v.name << ", frame " << frame;
        }
        EXPECT_EQ(count.on_this_thread(), 0u) << v.name << ": " << testing::PrintToString(count.paths_on_this_thread());
        EXPECT_EQ(count.elsewhere_for(q), 0u) << v.name << ": checked before the interval";

        // The interval passes: one check of the file, on the pool; still no call of the UI thread.
        *now += a.failed_preview_recheck;
        EXPECT_TRUE(wait_until([&] {
            ui.h.frame();
            return count.elsewhere_for(q) > 0 && !a.preview_failures.at(q).checking;
        })) << v.name;
        for (int frame = 0; frame < 20; ++frame) ui.h.frame();
        EXPECT_EQ(count.on_this_thread(), 0u) << v.name << ": " << testing::PrintToString(count.paths_on_this_thread());
        EXPECT_TRUE(a.preview_failures.contains(q)) << v.name << ": unchanged, not decoded again";
    }
}

// --------------------------------------------------------------------------- thumbnail budget

namespace {

constexpr std::uint32_t kThumbW = 384, kThumbH = 256;
constexpr std::size_t kThumbBytes = std::size_t{kThumbW} * kThumbH * 4;

class ThumbnailBudget : public Pipeline {
protected:
    ThumbnailBudget() : p(photos(400)) {
        a.folder_photos = p;
        a.rebuild_displayed();  // no queue yet: nothing is queued
        queue = std::make_shared<work::DecodeQueue>();
        a.decode_queue = queue;
        a.thumbnail_budget_bytes = 100 * kThumbBytes;
        // Reload workers can still be running when a test ends: the loader holds what it
        // touches by a shared pointer, never the fixture.
        a.thumbnail_loader = [state = loader_state](const fs::path& photo) -> ImageResult {
            state->calls.add(photo);
            if (state->fails(photo)) return std::string("cannot read file");
            return PixelImage{kThumbW, kThumbH, std::vector<std::uint8_t>(kThumbBytes, 7)};
        };
    }
    ~ThumbnailBudget() override { queue->stop(); }

    // Every photo gets its thumbnail texture, uploaded whatever the budget, and the count of
    // photos waiting for one is taken again.
    void upload_all() {
        const orva::shell::RgbaImage img{kThumbW, kThumbH, std::vector<std::uint8_t>(kThumbBytes, 5)};
        for (const fs::path& photo : p) a.thumbnails[photo] = ctx.load_texture(photo.string(), img);
        a.rebuild_displayed();
    }
    void view(std::size_t first, std::size_t end, std::size_t current) {
        queue->set_visible_range(first, end);
        a.current_index = current;
    }
    void keep() { app::keep_thumbnail_budget(a, ctx); }
    // Budget steps until every photo of [first, end) has its texture again.
    bool keep_until_loaded(std::size_t first, std::size_t end) {
        return wait_until([&] {
            keep();
            for (std::size_t i = first; i < end; ++i)
                if (!app::thumbnail_texture(a, a.displayed[i])) return false;
            return true;
        });
    }
    std::set<std::size_t> loaded() {
        std::set<std::size_t> out;
        for (std::size_t i = 0; i < a.displayed.size(); ++i)
            if (app::thumbnail_texture(a, a.displayed[i])) out.insert(i);
        return out;
    }
    static std::set<std::size_t> range(std::size_t first, std::size_t end) {
        std::set<std::size_t> out;
        for (std::size_t i = first; i < end; ++i) out.insert(i);
        return out;
    }

    struct LoaderState {
        Calls calls;
        std::mutex mutex;
        std::set<fs::path> failing;
        bool fails(const fs::path& photo) {
            std::lock_guard lock(mutex);
            return failing.count(photo) > 0;
        }
        void fail(const fs::path& photo) {
            std::lock_guard lock(mutex);
            failing.insert(photo);
        }
    };

    std::vector<fs::path> p;
    std::shared_ptr<work::DecodeQueue> queue;
    std::shared_ptr<LoaderState> loader_state = std::make_shared<LoaderState>();
    Calls& loads = loader_state->calls;
};

}  // namespace

TEST_F(ThumbnailBudget, FarTexturesAreReleasedAndStillCountAsDone) {
    ASSERT_EQ(a.displayed, p);
    upload_all();
    view(0, 20, 0);
    const std::size_t live_before = ctx.live_textures();
    keep();
    // Down to three quarters of the budget, the farthest first: the rows in view with one
    // screen below, then the nearest others.
    EXPECT_EQ(loaded(), range(0, 75));
    EXPECT_EQ(app::live_thumbnail_bytes(a), 75 * kThumbBytes);
    ui.h.frame();
    EXPECT_EQ(ctx.live_textures(), live_before - 325);

    // Released photos are done: a rebuild queues none of them, the status bar shows no
    // thumbnail progress, and nothing was decoded.
    EXPECT_EQ(a.thumbnails.size(), 400u);
    a.rebuild_displayed();
    EXPECT_EQ(a.outstanding_thumbnails, 0u);
    EXPECT_TRUE(queue->jobs().empty());
    EXPECT_FALSE(app::thumbnail_progress(a));
    EXPECT_EQ(loads.total(), 0);
}

TEST_F(ThumbnailBudget, InCompareTheShownPanesAreKeptNotTheWholeList) {
    upload_all();
    view(0, 20, 0);
    // Comparing over the displayed list, panes at 300 and 301.
    a.compare_list = a.displayed;
    a.compare_panes = 2;
    a.compare_first = 300;
    a.compare_focused = 300;
    a.view_mode = model::ViewMode::Compare;
    keep();
    const std::set<std::size_t> now = loaded();
    for (std::size_t i = 298; i < 304; ++i) EXPECT_TRUE(now.contains(i)) << i;
    EXPECT_FALSE(now.contains(150));
    EXPECT_FALSE(now.contains(399));
    EXPECT_LE(app::live_thumbnail_bytes(a), a.thumbnail_budget_bytes);
}

// The photos kept loaded are worked out again only when what they follow changed: the rows in
// view, the current photo, the displayed list, the band or the compare panes; a frame in which
// nothing changed copies no path.
TEST_F(ThumbnailBudget, TheKeptPhotosAreWorkedOutOnlyWhenWhatTheyFollowChanged) {
    upload_all();
    view(0, 20, 0);
    keep();
    ASSERT_TRUE(a.thumbnail_budget.kept.contains(p[0]));
    std::uint64_t builds = a.thumbnail_budget.kept_builds;
    for (int i = 0; i < 5; ++i) keep();
    EXPECT_EQ(a.thumbnail_budget.kept_builds, builds) << "nothing changed";

    struct Change {
        const char* name;
        std::function<void()> make;
        std::size_t kept_photo;  // kept after the change
    };
    const Change changes[] = {
        {"scrolled", [&] { view(200, 220, 0); }, 230},
        {"current photo", [&] { a.current_index = 350; }, 352},
        {"displayed list", [&] {
             a.search_text = "IMG";
             a.rebuild_displayed();
         }, 210},
        {"band", [&] { a.band_list = std::vector<fs::path>{p[399]}; }, 399},
        {"compare", [&] {
             a.compare_list = {p[120]};
             a.compare_panes = 1;
         }, 120},
    };
    for (const Change& c : changes) {
        c.make();
        keep();
        EXPECT_EQ(a.thumbnail_budget.kept_builds, builds + 1) << c.name;
        EXPECT_TRUE(a.thumbnail_budget.kept.contains(p[c.kept_photo])) << c.name;
        builds = a.thumbnail_budget.kept_builds;
        keep();
        EXPECT_EQ(a.thumbnail_budget.kept_builds, builds) << c.name << ", then nothing";
    }
}

TEST_F(ThumbnailBudget, ReleasedTexturesComeBackWhenTheyReturnIntoView) {
    upload_all();
    view(0, 20, 0);
    keep();

    // Scrolled to the middle: the rows in view and one screen on each side are reloaded, each
    // once, and the far textures make room for them.
    // The current photo's neighbours (278 to 342) are kept too.
    view(300, 320, 310);
    ASSERT_TRUE(keep_until_loaded(278, 343));
    for (std::size_t i = 278; i < 343; ++i) EXPECT_EQ(loads.of(p[i]), 1) << i;
    EXPECT_EQ(loads.total(), 343 - 278);
    EXPECT_LE(app::live_thumbnail_bytes(a), a.thumbnail_budget_bytes);

    // Back to the top: what was released there comes back.
    view(0, 20, 0);
    ASSERT_TRUE(keep_until_loaded(0, 40));
    EXPECT_LE(app::live_thumbnail_bytes(a), a.thumbnail_budget_bytes);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_LE(loads.of(p[i]), 1) << i;

    // Settled: further frames load nothing and ask for no repaint.
    ASSERT_TRUE(wait_until([&] {
        keep();
        return a.thumbnail_budget.reloading.empty();
    }));
    const int settled = loads.total();
    // What other workers send meanwhile (the start's look for the model server, the shown
    // photo's file size, late summaries under load) asks for a frame of its own: wait for
    // them, then for one frame that asks for none.
    ASSERT_TRUE(one_off_reads_ended());
    ASSERT_TRUE(wait_until([&] {
        ctx.take_repaint_now();
        ui.h.frame();
        keep();
        return !ctx.take_repaint_now();
    }));
    for (int i = 0; i < 5; ++i) {
        ui.h.frame();
        keep();
        EXPECT_FALSE(ctx.take_repaint_now()) << "frame " << i;
    }
    // Every load runs as a reload that the budget records before it starts: none recorded,
    // none can come.
    EXPECT_TRUE(a.thumbnail_budget.reloading.empty());
    EXPECT_EQ(loads.total(), settled);
    a.rebuild_displayed();
    EXPECT_EQ(a.outstanding_thumbnails, 0u);
}

TEST_F(ThumbnailBudget, NewThumbnailsFarFromViewAreNotUploadedOverBudget) {
    view(0, 20, 0);
    keep();
    const PixelImage thumb{kThumbW, kThumbH, std::vector<std::uint8_t>(kThumbBytes, 3)};
    for (std::size_t i = 0; i < 100; ++i) ASSERT_TRUE(app::store_thumbnail(a, ctx, p[i], thumb));
    EXPECT_EQ(app::live_thumbnail_bytes(a), 100 * kThumbBytes);
    const std::size_t live = ctx.live_textures();

    // Full: a photo far from the view is recorded as done without a texture; one in view is
    // uploaded all the same.
    ASSERT_TRUE(app::store_thumbnail(a, ctx, p[300], thumb));
    EXPECT_TRUE(a.thumbnails.contains(p[300]));
    EXPECT_FALSE(app::thumbnail_texture(a, p[300]));
    EXPECT_EQ(ctx.live_textures(), live);
    a.thumbnails.erase(p[5]);
    ASSERT_TRUE(app::store_thumbnail(a, ctx, p[5], thumb));
    EXPECT_TRUE(app::thumbnail_texture(a, p[5]));
    // An image whose buffer does not hold its size is refused.
    EXPECT_FALSE(app::store_thumbnail(a, ctx, p[301], PixelImage{kThumbW, kThumbH, {}}));
    EXPECT_FALSE(a.thumbnails.contains(p[301]));

    // The far photo is loaded from the disk cache when it comes into view.
    view(290, 310, 300);
    ASSERT_TRUE(keep_until_loaded(300, 301));
    EXPECT_EQ(loads.of(p[300]), 1);
}

TEST_F(ThumbnailBudget, AReloadThatFailsBecomesAnErrorAndIsNotRetried) {
    upload_all();
    view(0, 20, 0);
    keep();
    loader_state->fail(p[305]);
    view(300, 320, 310);
    ASSERT_TRUE(wait_until([&] {
        keep();
        return a.thumbnail_errors.contains(p[305]);
    }));
    EXPECT_FALSE(a.thumbnails.contains(p[305]));
    EXPECT_EQ(a.thumbnail_errors.at(p[305]), "cannot read file");
    for (int i = 0; i < 5; ++i) keep();
    // No reload of it recorded (each load is recorded before it starts), so none can follow.
    EXPECT_FALSE(a.thumbnail_budget.reloading.contains(p[305]));
    EXPECT_EQ(loads.of(p[305]), 1);
    a.rebuild_displayed();
    EXPECT_EQ(a.outstanding_thumbnails, 0u);
    EXPECT_TRUE(queue->jobs().empty());
}

// The whole path of a folder's thumbnails in real frames: the decode threads (with a fake
// decoder), the frame's intake and the budget.
TEST_F(ThumbnailBudget, AFolderDecodedInTheBackgroundStaysWithinTheBudget) {
    queue->replace_jobs(p);
    a.outstanding_thumbnails = p.size();
    view(0, 20, 0);
    auto [tx, rx] = base::channel<work::DecodeResult>();
    a.thumbnail_receiver = std::move(rx);
    work::start_decode_threads(queue, tx, a.thumbnail_loader);
    tx.reset();

    std::size_t peak = 0;
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        peak = std::max(peak, app::live_thumbnail_bytes(a));
        return a.outstanding_thumbnails == 0;
    }));
    EXPECT_LE(peak, a.thumbnail_budget_bytes);
    EXPECT_EQ(a.thumbnails.size(), p.size());
    // The photos the budget keeps have their textures whatever order the decode threads
    // delivered them in: the rows the grid shows with one screen below (the grid sets that
    // range from its own layout) and the current photo's neighbours.
    const auto [first, end] = queue->visible_range();
    ASSERT_LT(first, end);
    const std::size_t kept_end = std::max<std::size_t>(end + (end - first), app::kCurrentNeighbours + 1);
    for (std::size_t i = 0; i < kept_end; ++i) EXPECT_TRUE(app::thumbnail_texture(a, p[i])) << i;
    EXPECT_FALSE(app::thumbnail_progress(a));
    EXPECT_EQ(loads.total(), 400);  // each photo decoded once

    // Scrolled to the end: the last rows come back through the frames alone.
    view(380, 400, 390);
    ASSERT_TRUE(wait_until([&] {
        ui.h.frame();
        for (std::size_t i = 358; i < 400; ++i)
            if (!app::thumbnail_texture(a, p[i])) return false;
        return true;
    }));
    EXPECT_LE(app::live_thumbnail_bytes(a), a.thumbnail_budget_bytes);
    queue->stop();
}

}  // namespace app_preview_intake_test
