// The application record driven through real headless frames: construction, panel layout,
// window hosting with the Escape rule, and the exit hook.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/app.hpp"
#include "app/app_ui.hpp"
#include "app/core/crash_log.hpp"
#include "platform/folders.hpp"
#include "i18n.hpp"
#include "imgui_internal.h"
#include "shell/headless.hpp"
#include "support/temp_dir.hpp"

// This file's names, kept apart from those of the files compiled with it in one unit.
namespace app_app_frame_test {

using orva::shell::Headless;
using orva::shell::Key;
using orva::shell::Rect;

namespace {

// Creates the application inside `h` and returns a reference to it. The record is handed over as a
// unique_ptr, so the reference is good only while `h` lives. The language is set first, so that
// construction already runs under the one in the settings. The downcast holds because the factory
// given to `create` makes an `app::App`.
app::App& start(Headless& h, app::Settings s = {}, std::shared_ptr<app_ui::CardSender> cards = nullptr) {
    orva::set_language(s.lang);
    return static_cast<app::App&>(h.create([&](orva::shell::Context& ctx) {
        return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, app_ui::test_init(s, cards)));
    }));
}

}  // namespace

TEST(AppCreate, InitialState) {
    Headless h;
    // Read before construction, so it is a lower bound for the times the record takes itself. Time
    // spent constructing shortens its distance to `last_ai_check`, hence the 59 seconds asked for
    // below: a check dated 60 s back by a record built 0.2 s later measures 59.8 s.
    auto before = std::chrono::steady_clock::now();
    app::App& a = start(h);
    EXPECT_TRUE(a.about_open);
    EXPECT_FALSE(a.hide_about_checkbox);
    EXPECT_FALSE(a.current_folder.has_value());
    EXPECT_EQ(a.settings.appearance.theme, orva::ThemeChoice::Night);
    EXPECT_EQ(a.rename_pattern, "{date}_{seq:4}");
    EXPECT_EQ(a.thumbnail_label_pattern, "{filename}");
    EXPECT_EQ(a.ingest_subfolder_pattern, "{date}");
    EXPECT_EQ(a.ingest_name_pattern, "{filename}");
    // The per-folder channels and the cache folder of the thumbnails are set up by the creator.
    EXPECT_EQ(a.thumbnail_cache_base, platform::cache_base_dir());
    // The probe goes in at one end and must come out at the other, which shows that both ends
    // belong to the same channel. `try_recv` does not wait, so the value has to be queued already.
    EXPECT_TRUE(a.preview_channel.tx.send(work::DecodeResult{"/x.jpg", std::string("probe")}));
    EXPECT_TRUE(a.preview_channel.rx.try_recv().has_value());
    // The server check is due in the first frame.
    EXPECT_GE(before - a.last_ai_check, std::chrono::seconds(59));
    EXPECT_GE(a.last_save, before);
}

TEST(AppCreate, HiddenAboutStartsClosedWithItsBoxTicked) {
    Headless h;
    app::Settings s;
    s.hide_about_on_startup = true;
    app::App& a = start(h, s);
    h.frame();
    EXPECT_FALSE(a.about_open);
    EXPECT_TRUE(a.hide_about_checkbox);
    EXPECT_FALSE(h.window_shown("###orva_about"));
}

TEST(AppCreate, SixtySecondsBeforeNeverUnderflows) {
    using app::Instant;
    // Only 5 s above the smallest instant, so taking off 60 s would overflow the clock's signed
    // count. The result must stop at `min()`, while 2 h gives a plain 1 h 59 min.
    Instant early = Instant::min() + std::chrono::seconds(5);
    EXPECT_EQ(app::sixty_seconds_before(early), Instant::min());
    Instant normal{std::chrono::hours(2)};
    EXPECT_EQ(app::sixty_seconds_before(normal), normal - std::chrono::seconds(60));
}

TEST(AppCreate, TheCardWatcherIsStartedWithTheRecordsOwnChannel) {
    Headless h;
    auto cards = std::make_shared<app_ui::CardSender>();
    app::App& a = start(h, {}, cards);
    // What the watcher sends arrives on the record's receiver, and a send wakes the run loop.
    h.frame();
    (void)h.context().take_repaint_now();
    // The repaint request left by the start and the first frame has been taken just above, so the
    // one read next can only come from this send. No frame runs before `try_recv`, which therefore
    // reads the list straight from the record's receiver.
    ASSERT_TRUE(cards->send({ingest::CardEntry{"/media/card", "Carte card"}}));
    EXPECT_TRUE(h.context().take_repaint_now());
    const auto list = a.card_receiver.try_recv();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().path, "/media/card");
}

TEST(AppCreate, AWatcherThatCannotStartIsAFatalError) {
    Headless h;
    app::AppInit init = app_ui::test_init({}, nullptr);
    // Throws a plain `runtime_error`. The creator has to turn it into a `FatalError`, since an
    // exception of another type would fail the expectation.
    init.card_watcher = [](app_ui::CardSender) { throw std::runtime_error("no thread"); };
    EXPECT_THROW(h.create([&](orva::shell::Context& ctx) {
        return std::unique_ptr<orva::shell::Application>(app::App::create(ctx, std::move(init)));
    }),
                 app::FatalError);
}

TEST(AppFrame, PanelsAreLaidOutInOrder) {
    Headless h(1400, 900);
    start(h);
    h.frame();
    struct Case { const char* id; Rect r; };
    // The band between the command bar and the filmstrip: 38 to 900 - 26 - 124 = 750, so the side
    // panels are 712 high. The central panel also gives up 30 to the filter band and starts at 68,
    // 682 high.
    const float mid_top = 38, mid_bottom = 900 - 26 - 124;
    for (const Case& c : {
             Case{"orva_command_bar", {0, 0, 1400, 38}},
             Case{"orva_status_bar", {0, 900 - 26, 1400, 26}},
             Case{"filmstrip", {0, 900 - 26 - 124, 1400, 124}},
             Case{"orva_sidebar", {0, mid_top, 224, mid_bottom - mid_top}},
             Case{"orva_inspector", {1400 - 320, mid_top, 320, mid_bottom - mid_top}},
             Case{"orva_band##filtres", {224, mid_top, 1400 - 224 - 320, 30}},
             Case{"orva_central", {224, mid_top + 30, 1400 - 224 - 320, mid_bottom - mid_top - 30}},
         }) {
        EXPECT_EQ(h.window_rect(c.id), c.r) << c.id;
    }
}

TEST(AppFrame, OneEscapeClosesEveryDialogButNotAbout) {
    Headless h;
    app::App& a = start(h);
    a.show_ai_console = a.show_transfer = a.show_export = a.show_rename = a.show_display = a.show_ingest = true;
    h.frame();
    for (const char* id : {"###vs_ai_console", "###vs_transfer", "###vs_export", "###vs_rename", "###vs_display",
                           "###vs_ingest", "###orva_about"})
        EXPECT_TRUE(h.window_shown(id)) << id;
    // A single press has to clear all six flags in one frame. The shown windows are asked for only
    // after a further frame, because the frame that takes the key may already have drawn them.
    h.press(Key::Escape);
    h.frame();
    EXPECT_FALSE(a.show_ai_console || a.show_transfer || a.show_export || a.show_rename || a.show_display ||
                 a.show_ingest);
    EXPECT_TRUE(a.about_open);
    h.frame();
    EXPECT_FALSE(h.window_shown("###vs_display"));
    EXPECT_TRUE(h.window_shown("###orva_about"));
}

TEST(AppFrame, EscapeRepeatAlsoClosesAndDialogsAreCentred) {
    Headless h(1400, 900);
    app::App& a = start(h);
    a.show_transfer = true;
    // ImGui knows the size of a window fitted to its content only once it has been drawn, so a
    // second frame lets the centring settle. The centre is then 1400 / 2 = 700 by 900 / 2 = 450,
    // give or take a pixel of rounding.
    h.frames(2);
    Rect r = h.window_rect("###vs_transfer");
    EXPECT_NEAR(r.x + r.w / 2, 700, 1);
    EXPECT_NEAR(r.y + r.h / 2, 450, 1);
    h.press(Key::Escape, {}, {}, /*repeat=*/true);
    h.frame();
    EXPECT_FALSE(a.show_transfer);
}

TEST(AppFrame, WindowsKeepTheirIdentityAcrossALanguageSwitch) {
    Headless h;
    app::App& a = start(h);
    a.show_display = true;
    h.frame();
    // ImGui derives a window's identity from "###" onwards and ignores the title before it, so
    // this lookup works in either language. The frame above must have run, as a window exists only
    // after its first drawing.
    ImGuiWindow* display = ImGui::FindWindowByName("###vs_display");
    ImGuiWindow* about = ImGui::FindWindowByName("###orva_about");
    ASSERT_NE(display, nullptr);
    ASSERT_NE(about, nullptr);
    orva::set_language(orva::Language::En);
    h.frame();
    // Same windows (position, size, scroll kept), now under their English titles.
    EXPECT_EQ(ImGui::FindWindowByName("###vs_display"), display);
    EXPECT_EQ(ImGui::FindWindowByName("###orva_about"), about);
    EXPECT_TRUE(h.window_shown("###vs_display"));
    // The language is shared by the whole process; putting French back keeps English from reaching
    // later tests.
    orva::set_language(orva::Language::Fr);
}

TEST(AppExit, StopsTheDecodeThreadsAndTheInfoLoader) {
    Headless h;
    app::App& a = start(h);
    // The test keeps its own share of the queue and of the cancel flag, so both can still be
    // examined after `on_exit` has reset the record's pointers.
    auto queue = std::make_shared<work::DecodeQueue>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    a.decode_queue = queue;
    a.info_loader_cancel = cancel;
    // A thread waiting for a job, as the decode threads do, is woken by the stop.
    std::optional<std::filesystem::path> taken = std::filesystem::path("not woken");
    // `taken` starts as a path, so an empty value proves that `wait_for_job` returned without a
    // job. The outcome must be the same whether the thread is already waiting at the stop or
    // arrives after it. `taken` is read only after the join, which keeps the two threads from
    // touching it at once.
    std::thread waiter([&] { taken = queue->wait_for_job(); });
    h.frame();
    a.on_exit();
    waiter.join();
    EXPECT_EQ(taken, std::nullopt);
    EXPECT_TRUE(queue->stopped());
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(a.decode_queue, nullptr);
    EXPECT_EQ(a.info_loader_cancel, nullptr);
}

}  // namespace app_app_frame_test
