// The render and Auto jobs (one message each, failures included) and the names under which
// their images are uploaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "decoder/auto_tone.hpp"
#include "decoder/decode.hpp"
#include "decoder/develop.hpp"
#include "decoder/jpeg_codec.hpp"
#include "support/temp_dir.hpp"
#include "work/render_jobs.hpp"
#include "work/texture_names.hpp"
#include "support/names.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace work_render_jobs_test {

namespace {

namespace fs = std::filesystem;
using model::AdjustParams;
using decoder::PixelImage;

// Fills a row-major image with four bytes a pixel: the first channel rises from left to right, the
// second from top to bottom. Both sides must be at least 2, since w - 1 and h - 1 are divisors.
// With w = 64, x = 1 gives 1 * 255 / 63 = 4 and x = 63 gives 255.
PixelImage gradient(std::uint32_t w, std::uint32_t h) {
    // The width is widened to size_t before multiplying, so the byte count is not computed in 32
    // bits.
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = 90;
            p[3] = 255;
        }
    return img;
}

// A JPEG photo written into the folder.
fs::path write_jpeg(const testing_support::TempDir& dir, const char* name) {
    // std::get throws if the encoder returned its other alternative, so a failed encode ends the
    // test here.
    auto bytes = std::get<std::vector<std::uint8_t>>(decoder::encode_jpeg_rgb(gradient(64, 48), 90));
    // The length is passed explicitly because JPEG data contains zero bytes, at which a plain C
    // string would end.
    return dir.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// These values are exact in binary floating point, so tests can compare them with == and expect
// the texts 0.25 and -12.5. Fields not set here keep their defaults.
AdjustParams some_values() {
    AdjustParams p;
    p.brightness = 0.25f;
    p.highlights = -12.5f;
    p.vibrance = 15.0f;
    return p;
}

// Polls every 2 ms until a message comes or the limit passes, so a job that never answers fails
// its test instead of hanging it. The steady clock keeps the limit unaffected by changes to the
// system time.
template <class T>
std::optional<T> receive_within(base::Receiver<T>& rx, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto m = rx.try_recv()) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------- texture names

TEST(TextureNames, Forms) {
    const fs::path photo = "/photos/2024/IMG_0001.CR3";
    const std::string values = decoder::params_text(some_values());
    // Pins the start of the text literally: the names below are compared with this same text, so
    // they alone would not notice a change in its format. rfind from position 0 is a prefix test.
    ASSERT_EQ(values.rfind("AdjustParams { brightness: 0.25, highlights: -12.5, shadows: 0.0,", 0), 0u);
    EXPECT_EQ(work::thumbnail_texture_name(photo), "/photos/2024/IMG_0001.CR3");
    EXPECT_EQ(work::preview_texture_name(photo), "preview::/photos/2024/IMG_0001.CR3");
    EXPECT_EQ(work::auto_texture_name(photo), "auto::/photos/2024/IMG_0001.CR3");
    EXPECT_EQ(work::small_render_texture_name(photo, some_values()), "manual::lo::/photos/2024/IMG_0001.CR3::" + values);
    EXPECT_EQ(work::render_texture_name(false, photo, some_values()), "manual::hi::/photos/2024/IMG_0001.CR3::" + values);
    // With true, the render name equals the small render's name for the same photo and values.
    EXPECT_EQ(work::render_texture_name(true, photo, some_values()), "manual::lo::/photos/2024/IMG_0001.CR3::" + values);
}

TEST(TextureNames, PathsThatAreNotUnicodeAndTheSmallestChangeOfAValue) {
    const fs::path bad = testing_support::not_text_path("/photos/caf\xE9/\xFF.jpg");
    // Each byte that is not valid UTF-8 becomes one U+FFFD, written EF BF BD.
    EXPECT_EQ(work::preview_texture_name(bad), "preview::/photos/caf\xEF\xBF\xBD/\xEF\xBF\xBD.jpg");
    EXPECT_EQ(work::path_text(testing_support::utf8_path("/photos/café.jpg")), "/photos/café.jpg");

    AdjustParams a;
    AdjustParams b;
    // The smallest float above zero. The text must still tell it from 0.0, or two different
    // renders would share one name.
    b.dehaze = std::nextafter(0.0f, 1.0f);
    EXPECT_NE(work::render_texture_name(false, "/p.jpg", a), work::render_texture_name(false, "/p.jpg", b));
    EXPECT_EQ(work::render_texture_name(false, "/p.jpg", a), work::render_texture_name(false, "/p.jpg", AdjustParams{}));
}

// ------------------------------------------------------------------------------ render jobs

TEST(RenderJob, RendersThePreviewDecodedAgainAndPassesLoThrough) {
    testing_support::TempDir dir;
    const fs::path photo = write_jpeg(dir, "a.jpg");
    auto preview = std::get<PixelImage>(decoder::load_preview(photo));
    for (bool lo : {false, true}) {
        // A new channel for each pass, so a message left by one cannot be counted in the next.
        auto [tx, rx] = base::channel<work::AdjustedPreview>();
        work::render_job(tx, photo, some_values(), lo);
        // No waiting is needed: the job runs on this thread and has sent its message by the time
        // it returns.
        auto m = rx.try_recv();
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->error);
        EXPECT_EQ(m->path, photo);
        EXPECT_EQ(m->lo, lo);
        EXPECT_EQ(m->params, some_values());
        // Compared byte for byte, so decoding and adjusting must give the same result each time.
        EXPECT_EQ(m->image.pixels, decoder::apply_adjustments(preview, some_values()).pixels);
        EXPECT_FALSE(rx.try_recv()) << "one message per job";
    }
}

TEST(RenderJob, FailedDecodeStillAnswers) {
    testing_support::TempDir dir;
    const fs::path gone = dir / "gone.jpg";
    const fs::path broken = dir.write("broken.jpg", "not a jpeg at all");
    // Two ways to fail: a file that does not exist, and one that exists but cannot be decoded.
    for (const fs::path& photo : {gone, broken}) {
        auto [tx, rx] = base::channel<work::AdjustedPreview>();
        work::render_job(tx, photo, some_values(), false);
        auto m = rx.try_recv();
        ASSERT_TRUE(m) << photo;
        ASSERT_TRUE(m->error);
        EXPECT_FALSE(m->error->empty());
        // A failure carries the request's path, lo flag and values too, so the receiver can tell
        // which request it answers.
        EXPECT_EQ(m->path, photo);
        EXPECT_FALSE(m->lo);
        EXPECT_EQ(m->params, some_values());
        EXPECT_TRUE(m->image.pixels.empty());
    }
}

TEST(RerenderJob, RendersTheSharedImageAndLetsGoOfIt) {
    auto shared = std::make_shared<const PixelImage>(gradient(32, 20));
    auto [tx, rx] = base::channel<work::AdjustedPreview>();
    work::rerender_job(tx, "/p.jpg", shared, some_values(), true);
    // Counted before the message is received: neither the finished job nor its waiting message may
    // still hold the image.
    EXPECT_EQ(shared.use_count(), 1);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->error);
    EXPECT_TRUE(m->lo);
    EXPECT_EQ(m->image.pixels, decoder::apply_adjustments(*shared, some_values()).pixels);

    // A null image is reported as an error here, whereas auto_tone_job decodes the photo itself
    // when given null.
    work::rerender_job(tx, "/p.jpg", nullptr, some_values(), false);
    auto none = rx.try_recv();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->error);
}

TEST(RenderJob, SpawnedJobsAnswerFromThePool) {
    auto shared = std::make_shared<const PixelImage>(gradient(16, 16));
    auto [tx, rx] = base::channel<work::AdjustedPreview>();
    work::spawn_rerender_job(tx, "/a.jpg", shared, some_values(), false);
    work::spawn_render_job(tx, "/nowhere/b.jpg", some_values(), false);
    std::vector<work::AdjustedPreview> got;
    for (int i = 0; i < 2; ++i)
        if (auto m = receive_within(rx, std::chrono::seconds(30))) got.push_back(std::move(*m));
    ASSERT_EQ(got.size(), 2u);
    // The pool may finish the two jobs in either order. Sorting by path puts /a.jpg, which has its
    // image, before /nowhere/b.jpg, which has no file to decode.
    std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
    EXPECT_FALSE(got[0].error);
    EXPECT_TRUE(got[1].error);
}

// --------------------------------------------------------------------------------- Auto job

TEST(AutoToneJob, ProposesAndRendersFromTheSharedPreview) {
    auto shared = std::make_shared<const PixelImage>(gradient(40, 30));
    auto [tx, rx] = base::channel<work::AutoPreview>();
    work::auto_tone_job(tx, "/p.jpg", shared);
    EXPECT_EQ(shared.use_count(), 1);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->error);
    const AdjustParams expected = decoder::auto_tone_params(*shared);
    EXPECT_EQ(m->params, expected);
    // A literal check, because the expected values above come from decoder::auto_tone_params
    // itself.
    EXPECT_EQ(m->params.vibrance, 15.0f);
    EXPECT_EQ(m->image.pixels, decoder::apply_adjustments(*shared, expected).pixels);
}

TEST(AutoToneJob, DecodesThePhotoWithoutASharedPreviewAndReportsAFailure) {
    testing_support::TempDir dir;
    const fs::path photo = write_jpeg(dir, "a.jpg");
    auto preview = std::get<PixelImage>(decoder::load_preview(photo));
    auto [tx, rx] = base::channel<work::AutoPreview>();
    work::auto_tone_job(tx, photo, nullptr);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->error);
    EXPECT_EQ(m->params, decoder::auto_tone_params(preview));
    EXPECT_EQ(m->image.width, preview.width);

    // The channel is reused: the first message has already been taken, so the next one belongs to
    // this call.
    work::auto_tone_job(tx, dir / "gone.jpg", nullptr);
    auto failed = rx.try_recv();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->error);
    EXPECT_EQ(failed->path, dir / "gone.jpg");
}

}  // namespace

}  // namespace work_render_jobs_test
