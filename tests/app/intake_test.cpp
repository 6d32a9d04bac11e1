// What the frame takes in from the workers (channel by channel, in order, the thumbnail cap),
// the request for the next frame, the start of full-size and Auto renders, and the autosave of
// develop values, driven through real headless frames of the application.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/source_scan.hpp"
#include "app/frame/steps.hpp"
#include "app_ui.hpp"
#include "support/temp_dir.hpp"
#include "decoder/develop.hpp"
#include "decoder/jpeg_codec.hpp"
#include "work/texture_names.hpp"
#include "xmp/sidecar.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_intake_test {

namespace {

namespace fs = std::filesystem;
using app::App;
using app_ui::AppUi;
using model::AdjustParams;
using decoder::PixelImage;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using transfer::JobProgress;
using transfer::TransferMode;

// Builds an RGBA image, four bytes a pixel, with the colour bytes at `v` and each alpha byte at
// 255. The width is widened to `std::size_t` first, so the byte count is not worked out in 32
// bits. `flat(3, 2)` holds 24 bytes, and those at 3, 7, up to 23 are the opaque alphas.
PixelImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t v = 128) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, v)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

// Sets the brightness alone and leaves the other fields at their defaults, so the results for two
// different numbers differ in that one field and an equality check tells which values a render or
// photo carries.
AdjustParams values(float brightness) {
    AdjustParams p;
    p.brightness = brightness;
    return p;
}

// Makes names only; no file is created. Counting from 1000 keeps the numbers at four digits for
// the small lists used here, so path order is also index order: `photos(3)` gives IMG_1000,
// IMG_1001 and IMG_1002.
std::vector<fs::path> photos(int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.push_back("/shoot/IMG_" + std::to_string(1000 + i) + ".jpg");
    return out;
}

// The application with no autosave in the way: the dirty flags set by the intake stay visible.
class Intake : public ::testing::Test {
protected:
    // Puts the last save an hour ahead, so the time since that save is negative and cannot reach
    // the half second `autosave_due` asks for. Tests that want a save move `last_save` back
    // themselves.
    Intake() : a(ui.app()) {
        a.last_save = steady_clock::now() + std::chrono::hours(1);
        // Card lists come from the test alone.
        auto [tx, rx] = base::channel<std::vector<ingest::CardEntry>>();
        // The sender is moved into the fixture because the local one dies with the constructor,
        // and a channel without a sender counts as closed. Held here and left unused, it gives the
        // frames an open channel with no card list in it.
        card_tx = std::move(tx);
        a.card_receiver = std::move(rx);
    }

    // A file job of the given kind whose records come from `job_tx`.
    void start_job(TransferMode mode) {
        // Starts the job without a worker: the test plays that part through `job_tx`. The sender
        // has to outlive this call, since a job whose sender is gone is ended by the next frame. A
        // second call replaces the sender of the job before.
        auto [tx, rx] = base::channel<JobProgress>();
        job_tx = std::move(tx);
        a.file_job = transfer::RunningJob{std::move(rx), std::make_shared<std::atomic<bool>>(false), mode};
    }
    // One progress record that leaves the job running, since its last field is false. `done`
    // counts this item too, so the first of two is 1, 2. The parameters put the destination before
    // the error, while the record holds the error first; a failed item is given an error and no
    // destination.
    static JobProgress item(std::string name, std::size_t done, std::size_t total,
                            std::optional<fs::path> dest = std::nullopt, std::optional<std::string> error = std::nullopt) {
        return JobProgress{std::move(name), std::move(error), std::move(dest), done, total, false};
    }
    // The record that ends a job: its last field is true, and its name is empty, so the frame
    // keeps the name of the last real item on show.
    static JobProgress final_record(std::size_t done, std::size_t total) {
        return JobProgress{"", std::nullopt, std::nullopt, done, total, true};
    }

    // Answers as a full-size render job would; the `false` after the values marks full size, where
    // `true` marks low resolution. The sender is looked up at each call, so after a change of
    // folder this reaches the new folder's channel.
    void send_hi(const fs::path& p, AdjustParams v) { a.render_channel.tx.send({p, flat(4, 4), v, false, {}}); }

    // Has to stay declared before `a`: members are initialised in the order of their declaration,
    // and the reference is bound to the application this object owns.
    AppUi ui;
    App& a;
    base::Sender<std::vector<ingest::CardEntry>> card_tx;
    base::Sender<JobProgress> job_tx;
};

// -------------------------------------------------------------------------------- thumbnails

// A warm folder's cached thumbnails arrive all at once: a frame whose upload time allows takes
// in every one waiting, not a fixed count (32 a frame held a folder of 2,000 to 63 frames).
TEST_F(Intake, ThumbnailsWaitingAreAllTakenWhileTheFrameTimeLasts) {
    // The test's own channel takes the place of the application's, so only the results sent here
    // arrive, and `tx` stays alive to send one more further down.
    auto [tx, rx] = base::channel<work::DecodeResult>();
    a.thumbnail_receiver = std::move(rx);
    a.displayed = photos(100);
    a.outstanding_thumbnails = 100;
    for (int i = 0; i < 100; ++i) {
        // Each tenth result, at 9, 19 and so on up to 99, carries an error text in place of an
        // image: ten failures and ninety images. Both kinds lower the outstanding count, which is
        // why it ends at 0 and not at 10.
        if (i % 10 == 9) tx.send({a.displayed[i], std::string("truncated file")});
        else tx.send({a.displayed[i], flat(3, 2)});
    }
    // The first frame must take in all hundred results. The second finds the channel empty and
    // must leave the three counts as they were.
    for (int frame = 0; frame < 2; ++frame) {
        ui.h.frame();
        EXPECT_EQ(a.thumbnails.size(), 90u);
        EXPECT_EQ(a.thumbnail_errors.size(), 10u);
        EXPECT_EQ(a.outstanding_thumbnails, 0u);
    }
    EXPECT_EQ(a.thumbnail_errors.at(a.displayed[9]), "truncated file");
    const orva::shell::Texture& t = a.thumbnails.at(a.displayed[0]);
    EXPECT_EQ(t.name(), work::path_text(a.displayed[0]));
    EXPECT_EQ(t.width(), 3);
    EXPECT_EQ(t.height(), 2);

    // An image whose buffer does not hold its pixels is never uploaded; the photo counts as done.
    PixelImage short_buffer = flat(8, 8);
    // An 8 by 8 image needs 256 bytes, and 10 are left while the width and height still claim the
    // full size. An upload that went by the size alone would read past the end of the buffer.
    short_buffer.pixels.resize(10);
    // The texture from the first round is removed so that its absence after the frame shows that
    // the short image produced none. The outstanding count is already 0 when this answer comes and
    // has to stay there, not go below it.
    a.thumbnails.erase(a.displayed[0]);
    tx.send({a.displayed[0], std::move(short_buffer)});
    ui.h.frame();
    EXPECT_FALSE(a.thumbnails.contains(a.displayed[0]));
    EXPECT_TRUE(a.thumbnail_errors.contains(a.displayed[0]));
    EXPECT_EQ(a.outstanding_thumbnails, 0u);
}

// Queues answers on five channels before a single frame, so the end state depends on the order in
// which that frame reads them. Photo 0 shows that the file job is taken after thumbnails and
// summaries, photo 1 that Auto results are taken before adjusted renders.
TEST_F(Intake, ChannelsAreTakenInTheirOrderWithinOneFrame) {
    const std::vector<fs::path> p = photos(3);
    a.folder_photos = p;
    a.displayed = p;
    // Gives photo 0 a catalogue entry to lose; its removal along with the photo is what the checks
    // on the entry and on `catalog_dirty` look for.
    a.catalog_entries[p[0]].stars = 3;
    auto [thumb_tx, thumb_rx] = base::channel<work::DecodeResult>();
    a.thumbnail_receiver = std::move(thumb_rx);

    // Photo 0 is moved away while its thumbnail and its summary are still on their way: both are
    // taken first and then leave with the photo.
    thumb_tx.send({p[0], flat(2, 2)});
    a.info_channel.tx.send({p[0], info::PhotoInfo{}});
    start_job(TransferMode::Move);
    // The record carries the path of the photo that left the folder. In a Move job this takes the
    // photo out of the lists; CopiesAndExportsLeaveTheFolderAlone sends the same record under
    // other modes and the lists stay.
    job_tx.send(item("IMG_1000.jpg", 1, 1, p[0]));
    job_tx.send(final_record(1, 1));
    // Photo 1: its Auto result drops its adjusted renders before the render of the same frame
    // is stored.
    a.adjusted_hi[p[1]] = {values(0.5f), orva::shell::Texture{}};
    a.auto_channel.tx.send({p[1], flat(4, 4), values(-0.25f), {}});
    // Photo 1 has no develop values, so the Auto result gives it -0.25 and clears the old 0.5
    // render. If this render were stored before that, it would be cleared too and the map would
    // hold nothing for the photo.
    send_hi(p[1], values(-0.25f));

    ui.h.frame();
    EXPECT_EQ(a.folder_photos, (std::vector<fs::path>{p[1], p[2]}));
    EXPECT_EQ(a.displayed, (std::vector<fs::path>{p[1], p[2]}));
    EXPECT_FALSE(a.thumbnails.contains(p[0]));
    EXPECT_FALSE(a.photo_info.contains(p[0]));
    EXPECT_FALSE(a.catalog_entries.contains(p[0]));
    EXPECT_TRUE(a.catalog_dirty);
    EXPECT_FALSE(a.file_job);
    ASSERT_TRUE(a.adjusted_hi.contains(p[1]));
    EXPECT_EQ(a.adjusted_hi.at(p[1]).first, values(-0.25f));
}

// ---------------------------------------------------------------------------------- Auto

TEST_F(Intake, AutoTexturesKeepTheFourMostRecentPhotos) {
    // One more photo than the limit of four. The five results come in within one frame, in sending
    // order, so photo 0 is the oldest and leaves. Its pending mark is cleared all the same,
    // because its job did answer.
    const std::vector<fs::path> p = photos(5);
    for (const fs::path& path : p) {
        a.auto_pending.insert(path);
        a.auto_channel.tx.send({path, flat(4, 4), values(0.1f), {}});
    }
    ui.h.frame();
    EXPECT_TRUE(a.auto_pending.empty());
    EXPECT_EQ(a.auto_recent.in_order(), (std::vector<fs::path>{p[1], p[2], p[3], p[4]}));
    EXPECT_FALSE(a.auto_textures.contains(p[0]));
    EXPECT_EQ(a.auto_textures.size(), 4u);
    EXPECT_EQ(a.auto_textures.at(p[1]).texture.name(), "auto::" + p[1].string());
    EXPECT_EQ(a.auto_textures.at(p[1]).params, values(0.1f));

    // Again for a photo already among them: it moves to the end, nothing leaves.
    a.auto_channel.tx.send({p[1], flat(4, 4), values(0.1f), {}});
    ui.h.frame();
    EXPECT_EQ(a.auto_recent.in_order(), (std::vector<fs::path>{p[2], p[3], p[4], p[1]}));
    EXPECT_EQ(a.auto_textures.size(), 4u);
}

TEST_F(Intake, AutoValuesAreAdoptedOnlyByAPhotoWithoutValuesOfItsOwn) {
    const fs::path fresh = "/shoot/fresh.jpg";
    const fs::path edited = "/shoot/edited.jpg";
    a.develop_values[edited] = values(0.75f);
    for (const fs::path& p : {fresh, edited}) {
        // Renders of the old values are put in place for both photos, so that the test can tell
        // them apart afterwards: the edited photo must keep them, while the fresh one must lose
        // them because its values have changed.
        a.adjusted_hi[p] = {values(0.75f), orva::shell::Texture{}};
        a.adjusted_lo[p] = {values(0.75f), orva::shell::Texture{}};
    }
    const auto before = steady_clock::now();
    // An hour-old time makes a new stamp visible. While it stays below `before`, the Auto result
    // has not counted as an edit; once values are adopted it is at or after `before`, and the wait
    // before autosave starts from there.
    a.last_develop_change = before - std::chrono::hours(1);
    a.auto_channel.tx.send({edited, flat(4, 4), values(-0.5f), {}});
    ui.h.frame();
    // The photo's own edit survives; the result is only its Auto render.
    EXPECT_EQ(a.develop_values.at(edited), values(0.75f));
    EXPECT_TRUE(a.adjusted_hi.contains(edited));
    EXPECT_TRUE(a.adjusted_lo.contains(edited));
    EXPECT_TRUE(a.auto_textures.contains(edited));
    EXPECT_FALSE(a.sidecars_dirty);
    EXPECT_LT(a.last_develop_change, before);

    // The result holds all-zero values, the same as a photo with no edit. The entry must still be
    // created, because its presence in `develop_values` is what says that the photo has values of
    // its own.
    a.auto_channel.tx.send({fresh, flat(4, 4), AdjustParams{}, {}});
    ui.h.frame();
    ASSERT_TRUE(a.develop_values.contains(fresh));
    EXPECT_EQ(a.develop_values.at(fresh), AdjustParams{}) << "adopted even when all zero";
    EXPECT_FALSE(a.adjusted_hi.contains(fresh));
    EXPECT_FALSE(a.adjusted_lo.contains(fresh));
    EXPECT_TRUE(a.sidecars_dirty);
    EXPECT_TRUE(a.sidecar_dirty_photos.contains(fresh));
    EXPECT_FALSE(a.catalog_dirty);
    EXPECT_GE(a.last_develop_change, before);
}

TEST_F(Intake, FailedAutoJobLeavesThePhotoPending) {
    const fs::path p = "/shoot/a.jpg";
    // The pending mark doubles as the guard against a second try: `start_auto_if_due` refuses a
    // photo that has it. Clearing it on failure would start the same failing job again frame after
    // frame.
    a.auto_pending.insert(p);
    a.auto_channel.tx.send({p, {}, {}, std::string("no embedded JPEG preview found")});
    ui.h.frame();
    EXPECT_TRUE(a.auto_pending.contains(p));
    EXPECT_FALSE(a.auto_textures.contains(p));
    EXPECT_FALSE(a.develop_values.contains(p));
    // Turns the Auto toggle on, so that the refusal below comes from the pending mark and not from
    // the toggle.
    a.loupe_overlays[3] = true;
    EXPECT_FALSE(a.start_auto_if_due(p)) << "not tried again";
}

TEST_F(Intake, AutoJobStartedOnceAndItsAnswerTakenIn) {
    const fs::path p = "/shoot/a.jpg";
    // The job works from this shared image, as the path names no real file. The checks that follow
    // then meet the refusals one by one: toggle off, already pending and, at the end, texture
    // present.
    a.base_images[p] = std::make_shared<const PixelImage>(flat(16, 16, 60));
    EXPECT_FALSE(a.start_auto_if_due(p)) << "Auto toggle off";
    a.loupe_overlays[3] = true;
    EXPECT_TRUE(a.start_auto_if_due(p));
    EXPECT_TRUE(a.auto_pending.contains(p));
    EXPECT_FALSE(a.start_auto_if_due(p)) << "already pending";
    // The job runs on a worker and its answer is taken in only by a frame, so the loop has to keep
    // drawing frames. The limit of 30 seconds turns a lost answer into a failed check instead of a
    // test that hangs.
    const auto end = steady_clock::now() + std::chrono::seconds(30);
    while (!a.auto_textures.contains(p) && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(2));
        ui.h.frame();
    }
    ASSERT_TRUE(a.auto_textures.contains(p));
    EXPECT_FALSE(a.auto_pending.contains(p));
    EXPECT_EQ(a.develop_values.at(p), a.auto_textures.at(p).params);
    EXPECT_FALSE(a.start_auto_if_due(p)) << "has its Auto texture";
}

// ------------------------------------------------------------------------- adjusted renders

TEST_F(Intake, AdjustedRendersAreStoredUnderTheirNames) {
    const fs::path p = "/shoot/a.jpg";
    // Set by hand, as if a full-size job were running. The low-resolution answer must leave it
    // set, or a second full-size render could start beside the first; the full-size answer sent
    // later clears it.
    a.hi_render_in_flight = true;
    a.render_channel.tx.send({p, flat(4, 4), values(0.5f), true, {}});
    ui.h.frame();
    EXPECT_TRUE(a.hi_render_in_flight) << "a low-resolution render is not the one in flight";
    ASSERT_TRUE(a.adjusted_lo.contains(p));
    // The values are part of the texture's name, so renders of one photo with different values
    // have different names, and the `lo` or `hi` part keeps the two sizes apart.
    EXPECT_EQ(a.adjusted_lo.at(p).second.name(), "manual::lo::/shoot/a.jpg::" + decoder::params_text(values(0.5f)));

    send_hi(p, values(0.5f));
    ui.h.frame();
    EXPECT_FALSE(a.hi_render_in_flight);
    ASSERT_TRUE(a.adjusted_hi.contains(p));
    EXPECT_EQ(a.adjusted_hi.at(p).first, values(0.5f));
    EXPECT_EQ(a.adjusted_hi.at(p).second.name(), "manual::hi::/shoot/a.jpg::" + decoder::params_text(values(0.5f)));
}

TEST_F(Intake, FullSizeRendersAreKeptForAFewPhotosLeastRecentlyUsedFirstOut) {
    const std::vector<fs::path> p = photos(6);
    for (int i = 0; i < 4; ++i) send_hi(p[i], values(0.5f));
    ui.h.frame();
    // The order goes from 0 1 2 3 to 1 2 3 0. Photo 4 then pushes out 1, and photo 5 pushes out 2,
    // which leaves 3 0 4 5. Without this call photo 0 would have been the first to go.
    a.touch_adjusted_hi(p[0]);  // the loupe shows photo 0 again
    send_hi(p[4], values(0.5f));
    send_hi(p[5], values(0.5f));
    ui.h.frame();
    EXPECT_EQ(a.adjusted_hi.size(), App::kAdjustedHiKept);
    EXPECT_TRUE(a.adjusted_hi.contains(p[0]));
    EXPECT_FALSE(a.adjusted_hi.contains(p[1]));
    EXPECT_FALSE(a.adjusted_hi.contains(p[2]));
    EXPECT_EQ(a.adjusted_hi_recent.in_order(), (std::vector<fs::path>{p[3], p[0], p[4], p[5]}));
    // A photo that left the map elsewhere no longer takes a place.
    a.adjusted_hi.erase(p[3]);
    // The order list still names photo 3, which is gone from the map. Counting it would make photo
    // 1 the fifth and push out photo 3 and perhaps photo 0 as well; with the stale name ignored,
    // photos 0, 4, 5 and 1 fill the four places.
    send_hi(p[1], values(0.5f));
    ui.h.frame();
    EXPECT_EQ(a.adjusted_hi.size(), App::kAdjustedHiKept);
    EXPECT_TRUE(a.adjusted_hi.contains(p[0]));
}

// A job started for a folder since left still answers; its answer ends no render in flight of
// the new folder and takes no place of the new folder's images: full-size and low-resolution
// renders, Auto renders and previews alike.
TEST_F(Intake, AnswersOfJobsOfAFolderLeftAreDropped) {
    testing_support::TempDir dir;
    const fs::path old_photo = dir.write("old/a.jpg", "x");
    const fs::path new_photo = dir.write("new/b.jpg", "x");
    ui.open_settled(old_photo.parent_path());
    // What the jobs of the first folder hold: senders of the channels of their time.
    const base::Sender<work::AdjustedPreview> old_renders = a.render_channel.tx;
    const base::Sender<work::AutoPreview> old_autos = a.auto_channel.tx;
    const base::Sender<work::DecodeResult> old_previews = a.preview_channel.tx;
    ui.open_settled(new_photo.parent_path());
    // Opening the second folder gave the application new channels, so the copies above now lead to
    // channels it no longer reads. The flag stands for a render started since then, which only an
    // answer on the new channel may end.
    a.hi_render_in_flight = true;  // the new folder's own full-size render
    a.auto_pending.insert(new_photo);

    old_renders.send({old_photo, flat(4, 4), values(0.5f), false, {}});
    old_renders.send({old_photo, flat(4, 4), values(0.5f), true, {}});
    // This failure names a photo of the new folder, so a check of the path alone would let it
    // through. It would then end the current render and mark the photo as failed; the separate
    // channel is what keeps it out.
    old_renders.send({new_photo, {}, values(0.5f), false, std::string("of another folder of the same name")});
    old_autos.send({old_photo, flat(4, 4), values(0.25f), {}});
    old_previews.send({old_photo, flat(8, 8)});
    for (int i = 0; i < 3; ++i) ui.h.frame();
    EXPECT_TRUE(a.hi_render_in_flight) << "a render of the folder left ended the current one";
    EXPECT_TRUE(a.adjusted_hi.empty());
    EXPECT_TRUE(a.adjusted_lo.empty());
    EXPECT_TRUE(a.auto_textures.empty());
    EXPECT_FALSE(a.develop_values.contains(old_photo));
    EXPECT_FALSE(a.preview_cache.contains(old_photo));
    EXPECT_FALSE(a.base_images.contains(old_photo));
    EXPECT_FALSE(a.hi_render_failed.contains(new_photo));

    // The new folder's own answer ends its render.
    send_hi(new_photo, values(0.5f));
    ui.h.frame();
    EXPECT_FALSE(a.hi_render_in_flight);
    EXPECT_TRUE(a.adjusted_hi.contains(new_photo));
}

TEST_F(Intake, FailedFullSizeRenderEndsTheRenderInFlightAndIsNotRepeated) {
    // With no base image stored for this path, the job has to decode the file itself, and since
    // there is none it answers with an error.
    const fs::path p = "/nowhere/a.jpg";
    a.develop_values[p] = values(0.5f);
    // Puts the edit a second back, well past the 40 ms for which a changed value has to rest
    // before a full-size render may start.
    a.last_develop_change = steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(a.start_hi_render_if_due(p, steady_clock::now()));
    EXPECT_TRUE(a.hi_render_in_flight);
    EXPECT_FALSE(a.start_hi_render_if_due(p, steady_clock::now())) << "one full-size render at a time";
    // The job cannot decode the missing file; its answer still arrives and ends the render.
    const auto end = steady_clock::now() + std::chrono::seconds(30);
    while (a.hi_render_in_flight && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(2));
        ui.h.frame();
    }
    EXPECT_FALSE(a.hi_render_in_flight);
    EXPECT_FALSE(a.adjusted_hi.contains(p));
    EXPECT_FALSE(a.start_hi_render_if_due(p, steady_clock::now())) << "the same values are not tried every frame";
    // The failure is remembered for the values that failed, not for the photo as a whole, so a
    // changed brightness may be tried at once. The change time is put back again to get past the
    // resting time.
    a.develop_values[p] = values(0.6f);
    a.last_develop_change = steady_clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(a.start_hi_render_if_due(p, steady_clock::now())) << "new values are rendered";
}

TEST_F(Intake, FullSizeRenderStartsOnlyWhenDue) {
    const fs::path p = "/shoot/a.jpg";
    // Read once and passed to each call, so the ages in the table are exact however slowly the
    // test runs. At 40 ms the render is refused and at 41 ms it starts: the rest has to be longer
    // than 40 ms.
    const auto now = steady_clock::now();
    a.base_images[p] = std::make_shared<const PixelImage>(flat(8, 8));
    struct Case {
        const char* what;
        std::function<void(App&)> set;
        bool starts;
    };
    const Case cases[] = {
        {"due", [](App&) {}, true},
        {"no values", [&](App& x) { x.develop_values.erase(p); }, false},
        {"all zero", [&](App& x) { x.develop_values[p] = AdjustParams{}; }, false},
        {"already rendered", [&](App& x) { x.adjusted_hi[p] = {values(0.5f), {}}; }, false},
        {"other values rendered", [&](App& x) { x.adjusted_hi[p] = {values(0.4f), {}}; }, true},
        {"render in flight", [](App& x) { x.hi_render_in_flight = true; }, false},
        {"slider dragged", [](App& x) { x.slider_dragging = true; }, false},
        {"edited 40 ms ago", [&](App& x) { x.last_develop_change = now - milliseconds(40); }, false},
    };
    // Each case starts from a state in which the render is due, and then changes one thing. No
    // frame runs inside the loop, so the answers of renders already started wait in the channel
    // and cannot change a later case.
    for (const Case& c : cases) {
        a.develop_values[p] = values(0.5f);
        a.adjusted_hi.clear();
        a.hi_render_in_flight = false;
        a.slider_dragging = false;
        a.last_develop_change = now - milliseconds(41);
        c.set(a);
        const bool in_flight_before = a.hi_render_in_flight;
        EXPECT_EQ(a.start_hi_render_if_due(p, now), c.starts) << c.what;
        // After a refusal the flag must be as the case left it: still set for a render already in
        // flight, and clear for the other refusals.
        EXPECT_EQ(a.hi_render_in_flight, c.starts || in_flight_before) << c.what;
    }
    // The shared preview was rendered: its answer comes back.
    const auto end = steady_clock::now() + std::chrono::seconds(30);
    // The last case began by clearing the stored renders, so an entry found here can only come
    // from a job started in the loop and answered through the channel.
    while (!a.adjusted_hi.contains(p) && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(2));
        ui.h.frame();
    }
    EXPECT_TRUE(a.adjusted_hi.contains(p));
}

// ------------------------------------------------------------------------------ summaries

TEST_F(Intake, OnlyANewSummaryCountsAsArrived) {
    const fs::path p = "/shoot/a.jpg";
    a.info_pending.insert(p);
    // Keep the burst grouping (which clears the flag) from running in these frames.
    a.last_grouping = std::chrono::steady_clock::now() + std::chrono::hours(1);
    info::PhotoInfo first;
    first.iso = 100;
    a.info_channel.tx.send({p, first});
    ui.h.frame();
    EXPECT_TRUE(a.info_arrived);
    EXPECT_FALSE(a.info_pending.contains(p));

    // Cleared by hand, since the grouping that would clear it is held off. The second summary must
    // replace the stored one, ISO 200 for 100, without raising the flag again, because the photo
    // already had a summary.
    a.info_arrived = false;
    info::PhotoInfo second;
    second.iso = 200;
    a.info_channel.tx.send({p, second});
    ui.h.frame();
    EXPECT_EQ(a.photo_info.at(p).iso, 200u);
    EXPECT_FALSE(a.info_arrived);
}

// ------------------------------------------------------------------------------- file jobs

TEST_F(Intake, IngestWithAFailureShowsItAndOpensNothing) {
    a.open_after_ingest = true;
    start_job(TransferMode::Ingest);
    for (std::size_t i = 1; i <= 10; ++i) {
        const std::string name = "DSC_" + std::to_string(i) + ".jpg";
        // The fourth item fails and carries its error with no destination. It still counts as
        // handled, so the job ends at 10 of 10, but the one error is enough to keep the folder
        // from being opened.
        if (i == 4) job_tx.send(item(name, i, 10, std::nullopt, name + " : disk full"));
        else job_tx.send(item(name, i, 10, fs::path("/dest/2024-05-01") / name));
    }
    job_tx.send(final_record(10, 10));
    ui.h.frame();
    EXPECT_EQ(a.job_done, 10u);
    EXPECT_EQ(a.job_total, 10u);
    EXPECT_EQ(a.job_file_name, "DSC_10.jpg") << "the final record leaves the last name";
    EXPECT_EQ(a.job_errors, std::vector<std::string>{"DSC_4.jpg : disk full"});
    EXPECT_FALSE(a.file_job);
    EXPECT_FALSE(a.current_folder);
}

TEST_F(Intake, IngestWithoutErrorsOpensTheFolderOfItsLastCopy) {
    testing_support::TempDir dest;
    dest.write("day1/a.jpg", "x");
    dest.write("day2/b.jpg", "x");
    a.open_after_ingest = true;
    start_job(TransferMode::Ingest);
    job_tx.send(item("a.jpg", 1, 2, dest / "day1/a.jpg"));
    job_tx.send(item("b.jpg", 2, 2, dest / "day2/b.jpg"));
    // Both copies are in but the job has not said it is over, so nothing may be opened yet. The
    // folder is opened in the frame that takes the final record, and it is that of the last copy,
    // `day2`; the remembered path is cleared once used.
    ui.h.frame();
    EXPECT_TRUE(a.file_job) << "no final record yet";
    job_tx.send(final_record(2, 2));
    ui.h.frame();
    EXPECT_FALSE(a.file_job);
    ASSERT_TRUE(ui.folder_shown());
    ASSERT_TRUE(a.current_folder);
    EXPECT_EQ(*a.current_folder, dest / "day2");
    EXPECT_FALSE(a.last_ingest_folder);
    EXPECT_EQ(a.folder_photos, std::vector<fs::path>{dest / "day2/b.jpg"});
}

// An ingest into the open folder opens it again at its end to show the new photos. When the
// folder's save fails then (a full disk), the ratings and develop values it could not write are
// still the folder's: the reopened folder shows them as unsaved and its next save writes them.
TEST_F(Intake, AnIngestIntoTheOpenFolderWhoseSaveFailsKeepsItsUnsavedValues) {
    testing_support::TempDir shoot;
    shoot.write("a.jpg", "photo a");
    ui.open_settled(shoot.path());
    // Set again after the folder was opened, so that the edits below stay unsaved until the
    // explicit `save_folder` and no frame writes them first.
    a.last_save = std::chrono::steady_clock::now() + std::chrono::hours(1);
    a.current_index = 0;
    a.set_rating(4);
    a.develop_values[shoot / "a.jpg"].brightness = 0.5f;
    a.mark_sidecar_dirty(shoot / "a.jpg");
    // Nothing can be written: the catalogue and the sidecar are folders.
    for (const char* blocked : {".vistrelo.json", "a.xmp"}) shoot.write(std::string(blocked) + "/x", "x");
    a.save_folder();
    ASSERT_TRUE(a.save_failed);

    shoot.write("b.jpg", "photo b");
    a.open_after_ingest = true;
    start_job(TransferMode::Ingest);
    job_tx.send(item("b.jpg", 1, 1, shoot / "b.jpg"));
    job_tx.send(final_record(1, 1));
    ui.h.frame();
    ASSERT_FALSE(a.file_job);
    ASSERT_TRUE(ui.folder_shown());
    // Photo `b.jpg` reached the disk after the folder was first listed, so its presence here
    // proves that the folder was read again. Without this check the values below could have
    // survived simply because nothing was reopened.
    ASSERT_EQ(a.folder_photos, (std::vector<fs::path>{shoot / "a.jpg", shoot / "b.jpg"})) << "not opened again";
    EXPECT_EQ(a.catalog_entries[shoot / "a.jpg"].stars, 4) << "the unsaved rating is lost";
    EXPECT_EQ(a.develop_values[shoot / "a.jpg"].brightness, 0.5f) << "the unsaved develop change is lost";
    EXPECT_TRUE(a.catalog_dirty || a.sidecars_dirty);
    EXPECT_TRUE(a.save_failed);

    // The blocking folders are not empty, hence `remove_all`. With them gone, the same save must
    // succeed from the values carried over the reopening.
    for (const char* blocked : {".vistrelo.json", "a.xmp"}) fs::remove_all(shoot / blocked);
    a.save_folder();
    EXPECT_FALSE(a.save_failed) << (a.save_errors.empty() ? "" : a.save_errors.front());
    // Read back from the disk, not from the application's state: this shows that the reopened
    // folder still knew that the photo had changes to write.
    const auto sidecar = xmp::load_sidecar(shoot / "a.jpg");
    ASSERT_TRUE(sidecar) << "the sidecar is never written";
    EXPECT_EQ(sidecar->rating, 4);
    EXPECT_EQ(sidecar->develop.brightness, 0.5f);
}

TEST_F(Intake, CopiesAndExportsLeaveTheFolderAlone) {
    // The record names a photo of the open folder, just as a Move record would, so only the mode
    // of the job keeps the photo in the list and the catalogue unmarked.
    for (TransferMode mode : {TransferMode::Copy, TransferMode::ExportJpeg}) {
        const std::vector<fs::path> p = photos(2);
        a.folder_photos = p;
        a.catalog_dirty = false;
        start_job(mode);
        job_tx.send(item("IMG_1000.jpg", 1, 1, p[0]));
        job_tx.send(final_record(1, 1));
        ui.h.frame();
        EXPECT_EQ(a.folder_photos, p);
        EXPECT_FALSE(a.catalog_dirty);
        EXPECT_FALSE(a.file_job);
    }
}

TEST_F(Intake, AJobWhoseWorkerIsGoneWithoutItsFinalRecordEnds) {
    a.open_after_ingest = true;
    start_job(TransferMode::Ingest);
    job_tx.send(item("a.jpg", 1, 3, fs::path("/dest/a.jpg")));
    ui.h.frame();
    EXPECT_TRUE(a.file_job);
    // Dropping the only sender closes the channel, as when a worker ends early. The next frame
    // takes the closed channel as the end of the job; waiting for a final record would leave it
    // running for good. One of three items had arrived without an error, yet the folder is not
    // opened.
    job_tx.reset();
    ui.h.frame();
    EXPECT_FALSE(a.file_job);
    EXPECT_FALSE(a.current_folder) << "an interrupted ingest opens nothing";
}

// ------------------------------------------------------------------------ cards and scans

TEST_F(Intake, ScanResultIsSortedAndTakenOnce) {
    auto [tx, rx] = base::channel<std::vector<fs::path>>();
    a.scan_receiver = std::move(rx);
    a.scan_running = true;
    ui.h.frame();
    EXPECT_TRUE(a.scan_running) << "still scanning";
    // The order is by whole path, so both files of 100PHOTO come before the one of 101PHOTO. The
    // second list is already waiting but is not read, because the receiver is dropped along with
    // the first.
    tx.send({"/card/DCIM/101PHOTO/A.JPG", "/card/DCIM/100PHOTO/B.JPG", "/card/DCIM/100PHOTO/A.JPG"});
    tx.send({"/card/DCIM/later.JPG"});
    ui.h.frame();
    EXPECT_EQ(a.source_files, (std::vector<fs::path>{"/card/DCIM/100PHOTO/A.JPG", "/card/DCIM/100PHOTO/B.JPG",
                                                     "/card/DCIM/101PHOTO/A.JPG"}));
    EXPECT_FALSE(a.scan_running);
    EXPECT_FALSE(a.scan_receiver);

    // A scan gone without its list ends with no photos rather than running for ever.
    a.scan_receiver = base::channel<std::vector<fs::path>>().second;
    a.scan_running = true;
    ui.h.frame();
    EXPECT_FALSE(a.scan_running);
    EXPECT_FALSE(a.scan_receiver);
}

// ------------------------------------------------------------------------------ repaints

TEST_F(Intake, NextFrameIsAskedForByWhatIsUnderWay) {
    struct Case {
        const char* what;
        std::function<void(App&)> set;
        bool at_once;
        std::optional<milliseconds> after;
    };
    const Case cases[] = {
        {"idle", [](App&) {}, false, std::nullopt},
        {"preview pending", [](App& x) { x.preview_pending.insert("/a.jpg"); }, true, std::nullopt},
        {"thumbnails missing", [](App& x) { x.outstanding_thumbnails = 3; }, true, std::nullopt},
        {"summaries arrived", [](App& x) { x.info_arrived = true; }, true, std::nullopt},
        {"full-size render in flight", [](App& x) { x.hi_render_in_flight = true; }, true, std::nullopt},
        {"AI requests unanswered",
         [](App& x) {
             // Two requests without an answer, set directly in the worker's counter. The next case
             // has a worker with none, which shows that it is the count and not the worker's
             // presence that asks for a frame.
             x.ai_worker.emplace();
             x.ai_worker->pending->store(2);
         },
         false, milliseconds(30)},
        {"AI worker idle", [](App& x) { x.ai_worker.emplace(); }, false, std::nullopt},
        {"file job", [](App& x) {
             // The sender dies when this function returns, which would end the job at the next
             // intake. No frame is drawn in this test, so `schedule_repaint` still sees a job.
             auto [tx, rx] = base::channel<JobProgress>();
             x.file_job = transfer::RunningJob{std::move(rx), nullptr, TransferMode::Copy};
         },
         false, milliseconds(100)},
        {"scan", [](App& x) { x.scan_running = true; }, false, milliseconds(100)},
        {"Ingest window", [](App& x) { x.show_ingest = true; }, false, milliseconds(500)},
        {"Ingest window and scan: the earliest",
         [](App& x) {
             x.show_ingest = true;
             x.scan_running = true;
         },
         false, milliseconds(100)},
    };
    orva::shell::Context& ctx = ui.h.context();
    for (const Case& c : cases) {
        // Each case starts from an idle application, so what an earlier one set cannot ask for a
        // frame in its place.
        a.preview_pending.clear();
        a.outstanding_thumbnails = 0;
        a.info_arrived = false;
        a.hi_render_in_flight = false;
        a.ai_worker.reset();
        a.file_job.reset();
        a.scan_running = false;
        a.show_ingest = false;
        c.set(a);
        // Both requests are emptied before the call. They live in the context and not in the
        // application, so one left by the case before would be mistaken for an answer to this one.
        ctx.take_repaint_now();
        ctx.clear_repaint_deadline();
        const auto before = steady_clock::now();
        app::schedule_repaint(a, ctx);
        const auto after = steady_clock::now();
        EXPECT_EQ(ctx.take_repaint_now(), c.at_once) << c.what;
        const std::optional<steady_clock::time_point> deadline = ctx.repaint_deadline();
        ASSERT_EQ(deadline.has_value(), c.after.has_value()) << c.what;
        if (deadline) {
            // The call reads the clock itself, at some moment between `before` and `after`. The
            // deadline is therefore checked against both ends: for a delay of 100 ms it lies from
            // `before` + 100 ms to `after` + 100 ms.
            EXPECT_GE(*deadline, before + *c.after) << c.what;
            EXPECT_LE(*deadline, after + *c.after) << c.what;
        }
    }
}

// ------------------------------------------------------------------------------ autosave

TEST_F(Intake, DevelopValuesAloneAreSavedOnceTheyHaveRested) {
    // One fixed time serves the whole table, so the limits are exact: 501 ms is due and 500 ms is
    // not, for the last edit and for the last save alike. An unsaved catalogue waits for neither
    // the slider nor the edit to rest, as the last case shows, with an edit 0 ms old.
    const auto now = steady_clock::now();
    struct Case {
        const char* what;
        bool sidecars, catalog, slider_held;
        milliseconds since_develop, since_save;
        bool due;
    };
    const Case cases[] = {
        {"rested", true, false, false, milliseconds(501), milliseconds(501), true},
        {"changed 500 ms ago", true, false, false, milliseconds(500), milliseconds(5000), false},
        {"slider held", true, false, true, milliseconds(5000), milliseconds(5000), false},
        {"saved 500 ms ago", true, false, false, milliseconds(5000), milliseconds(500), false},
        {"nothing unsaved", false, false, false, milliseconds(5000), milliseconds(5000), false},
        {"catalogue, slider held", false, true, true, milliseconds(0), milliseconds(501), true},
    };
    for (const Case& c : cases) {
        a.sidecars_dirty = c.sidecars;
        a.catalog_dirty = c.catalog;
        a.slider_held = c.slider_held;
        a.last_develop_change = now - c.since_develop;
        a.last_save = now - c.since_save;
        EXPECT_EQ(a.autosave_due(now), c.due) << c.what;
    }
}

TEST_F(Intake, DevelopEditIsWrittenToTheSidecarWithoutAnyOtherChange) {
    testing_support::TempDir folder;
    // A real JPEG, so that the photo can be decoded once its folder is open. `std::get` throws if
    // the encoder returned its other alternative, which fails the test here and not at some later
    // check.
    auto jpeg = std::get<std::vector<std::uint8_t>>(decoder::encode_jpeg_rgb(flat(8, 8), 90));
    const fs::path photo = folder.write("a.jpg", std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    ui.open_settled(folder.path());
    ASSERT_EQ(a.folder_photos, std::vector<fs::path>{photo});
    const fs::path sidecar = xmp::sidecar_path(photo);

    // What the inspector's slider does on a change.
    a.develop_values[photo] = values(0.5f);
    a.mark_sidecar_dirty(photo);
    // Both times are put well past the half second, so the slider flag set below is the one thing
    // left to hold the save back in the first frame.
    a.last_save = steady_clock::now() - std::chrono::seconds(5);
    a.last_develop_change = steady_clock::now() - std::chrono::seconds(1);
    a.slider_dragging = true;  // left so by the last frame's panels: the slider is still held
    ui.h.frame();
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_TRUE(a.sidecars_dirty);

    ui.h.frame();  // released
    // The first frame drew no dragged slider, so from the second one nothing holds the save back.
    // The wait comes before the file is looked for, so that the check does not run ahead of the
    // write.
    EXPECT_TRUE(app_ui::autosave_settled(ui.h, a));
    EXPECT_TRUE(fs::exists(sidecar));
    EXPECT_FALSE(a.sidecars_dirty);
    std::optional<xmp::XmpValues> saved = xmp::load_sidecar(photo);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->develop.brightness, 0.5f);
}

}  // namespace

}  // namespace app_intake_test
