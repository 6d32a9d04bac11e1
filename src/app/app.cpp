#include "app/app.hpp"
#include "decoder/raw_buffer.hpp"
#include "decoder/thumb_cache.hpp"

#include <cstdio>

#include "app/core/crash_log.hpp"
#include "app/actions/file_jobs.hpp"
#include "app/actions/folder.hpp"
#include "app/actions/other_folders.hpp"
#include "app/actions/quit.hpp"
#include "app/frame/steps.hpp"
#include "app/panels/panels.hpp"
#include "app/windows/windows.hpp"
#include "fonts.hpp"
#include "icons.hpp"
#include "base/file_write.hpp"
#include "base/language.hpp"
#include "base/log.hpp"
#include "ingest/card_watcher.hpp"
#include "platform/dark_mode.hpp"
#include "platform/folders.hpp"
#include "shell/font_cache.hpp"
#include "work/pool.hpp"
#include "zoom.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "theme.hpp"

namespace app {

using orva::shell::Context;

namespace {
// Thumbnail textures kept for reuse at most: a folder's worth within their budget.
constexpr std::size_t kReusedThumbnails = 2048;
}  // namespace

Instant sixty_seconds_before(Instant now) {
    constexpr auto kSixty = std::chrono::seconds(60);
    if (now.time_since_epoch() < Instant::min().time_since_epoch() + kSixty) return Instant::min();
    return now - kSixty;
}

// Font sizes the application's views draw with beyond the framework's own set. Asked for
// before the first frame, they are baked into the first atlas instead of costing a rebuild
// of the whole atlas when a view first draws them (a pair missing here is still baked then).
static void ask_for_view_fonts() {
    struct Pair {
        const char* family;
        float size;
    };
    static constexpr Pair kPairs[] = {
        {"Geist", 10.0f},           {"Geist", 11.5f},           {"Geist", 12.0f},
        {"Geist", 12.5f},           {"Geist-SemiBold", 13.0f},  {"GeistMono", 9.0f},
        {"GeistMono", 11.0f},       {"GeistMono", 11.5f},       {"GeistMono-Medium", 10.5f},
        {"GeistMono-Medium", 11.5f},
    };
    for (const Pair& p : kPairs) orva::font(p.family, p.size);
}

template <class T>
static ChannelPair<T> make_channel(const orva::shell::Waker& waker) {
    auto [tx, rx] = base::channel<T>([waker] { waker.wake(); });
    return ChannelPair<T>{std::move(tx), std::move(rx)};
}

std::unique_ptr<App> App::create(Context& ctx, AppInit init) {
    std::unique_ptr<App> app(new App());
    // 1-2. Fonts and the icon images.
    orva::shell::set_font_cache_folder(init.font_cache_folder);
    orva::register_fonts(ctx);
    ask_for_view_fonts();
    orva::install_image_loaders(ctx);
    // 3. Theme of the start-up settings. A change of the desktop's preference wakes the run
    // loop, so that an idle window follows it too.
    app->dark_preference = init.dark_preference ? std::move(init.dark_preference) : [] { return platform::prefers_dark(); };
    {
        auto watch = init.watch_dark_preference ? std::move(init.watch_dark_preference)
                                                : [](std::function<void()> f) { platform::watch_dark_preference(std::move(f)); };
        watch([waker = ctx.waker()] { waker.wake(); });
    }
    ctx.set_system_prefers_dark(app->dark_preference());
    orva::apply_theme(ctx, init.appearance);
    // 4. Settings and the About window's state.
    app->settings = std::move(init.settings);
    app->about_open = !app->settings.hide_about_on_startup;
    app->hide_about_checkbox = app->settings.hide_about_on_startup;
    // 5. Result channels that live as long as the record; a send wakes the run loop.
    auto waker = ctx.waker();
    app->preview_channel = make_channel<work::DecodeResult>(waker);
    app->info_channel = make_channel<work::InfoResult>(waker);
    app->auto_channel = make_channel<work::AutoPreview>(waker);
    app->render_channel = make_channel<work::AdjustedPreview>(waker);
    // 6. Clocks.
    Instant now = std::chrono::steady_clock::now();
    app->last_save = now;
    app->last_grouping = now;
    app->last_develop_change = now;
    app->last_ai_check = sixty_seconds_before(now);
    app->ollama_endpoint = init.ollama_endpoint;
    // 7. Naming patterns.
    app->rename_pattern = "{date}_{seq:4}";
    app->thumbnail_label_pattern = "{filename}";
    app->ingest_subfolder_pattern = "{date}";
    app->ingest_name_pattern = "{filename}";
    // 8. The thumbnail disk cache's folder, then the memory-card watcher, for the life of the
    // program.
    app->thumbnail_cache_base = platform::cache_base_dir();
    decoder::keep_heap_memory();
    // The thumbnails of a folder left are filled in place by those of the next one.
    ctx.set_small_texture_reuse(std::size_t{decoder::kThumbnailEdge} * decoder::kThumbnailEdge * 4, kReusedThumbnails,
                                app->thumbnail_budget_bytes);
    auto [card_tx, card_rx] = base::channel<std::vector<ingest::CardEntry>>([waker] { waker.wake(); });
    app->card_receiver = std::move(card_rx);
    try {
        if (init.card_watcher)
            init.card_watcher(std::move(card_tx));
        else
            ingest::start_card_watcher(std::move(card_tx));
    } catch (const std::exception& e) {
        fatal_error((std::string("cannot start the memory-card watcher: ") + e.what()).c_str());
    }
    // 9. A job the last run's quitting cut short is named once.
    if (std::optional<std::string> notice = take_interrupted_job_notice()) app->opening_notes.push_back(std::move(*notice));
    return app;
}

App::~App() {
    stop_folder_workers(*this);
    // A save still being written ends first, and so do the writes a job brought to other
    // folders: they write into folders whoever ends the App may remove next.
    take_background_save(*this, true);
    wait_for_save_threads(*this);
    wait_written(other_folder_drain(*this));
}

void App::on_exit() {
    // The journals of a folder being opened are settled first: a file job's records wait for it.
    wait_folder_opening_for_quit(*this, quit_job_wait);
    // A file job still running ends with the photo it is on, before the folder's last save; one
    // that stops short of its last photo is named at the next start.
    std::optional<InterruptedJob> cut = running_job_record(*this);
    const bool ended = end_file_job_for_quit(*this, quit_job_wait);
    if (cut) {
        cut->done = job_done;
        if (!ended || job_done < job_total) record_interrupted_job(*cut);
    }
    stop_folder_workers(*this);
    save_folder();
    // No save thread may tell the window once it is gone, nor a write to another folder.
    wait_for_save_threads(*this);
    wait_other_folder_writes(*this);
    if (save_failed)
        for (const std::string& e : save_errors) base::log_warning("quitting: not saved: " + e);
    // Temporaries a failed write could not remove then (a folder turned read-only) are tried once
    // more: the next run would otherwise take them for another instance's and leave them a while.
    base::retry_left_temps();
}

void App::update(Context& ctx) {
    // The atlas kept on disk serves the start, whose atlas is built off this thread before the
    // first frame. Later rebuilds (zoom, text size) run on this thread, which reads and writes
    // no file while a folder is shown: they rasterise.
    if (!first_update_done) orva::shell::set_font_cache_folder({});

    // 1. Zoom and theme; the libraries make their texts in the interface's language.
    base::set_english(orva::english());
    ctx.set_system_prefers_dark(dark_preference());
    if (orva::zoom_shortcuts(ctx, settings.appearance)) save_settings(settings);
    orva::apply_theme_if_changed(ctx, settings.appearance);
    slider_held = slider_dragging;
    slider_dragging = false;

    // 2. A folder chosen in the last frame, then the worker results, then the local AI.
    if (folder_to_open) {
        const Path folder = std::move(*folder_to_open);
        folder_to_open.reset();
        open_folder(folder);
    }
    intake_worker_results(*this, ctx);
    poll_ai(*this, ctx);

    // 3. Bursts.
    group_bursts_if_due(*this);

    // 4. Keyboard actions (none while the quit question waits for its answer).
    if (!show_quit) run_keyboard_actions(*this, ctx);

    // 5. Neighbours of the loupe's photo.
    if (view_mode == model::ViewMode::Loupe) loupe_prefetch(*this);
    queue_shown_thumbnails(*this);

    // 6. Next repaint.
    schedule_repaint(*this, ctx);

    // 7. Autosave, written off this thread: the end of the last one, then the next one when due.
    take_background_save(*this, false);
    if (autosave_due(std::chrono::steady_clock::now())) start_background_save(*this);

    // 8. Snapshot of the filter and the sort.
    const model::PhotoFilter filter_before = filter;
    const model::SortKey sort_before = sort_key;

    // 9. Panels, in the order they claim space.
    show_panels(*this, ctx);

    // 10. Filter or sort changed by the panels: one rebuild.
    if (!(filter == filter_before) || sort_key != sort_before) rebuild_displayed();

    // 11. Windows, and above them the quit question while it is asked.
    show_windows(*this, ctx);
    quit_question(*this, ctx);

    // What the panels and windows left unsaved is written in a frame of its own.
    schedule_autosave(*this, ctx);

    // A change made in this frame to a photo a copy or move has not reached yet goes with it.
    serve_live_values(*this);

    // Once the first frame is on the screen, the pool is made ready for the first preview, off
    // this thread (a headless run of the tests has no use for it).
    if (!pool_prepared && !ctx.headless() && first_update_done) {
        pool_prepared = true;
        work::prepare_pool_soon();
    }
    first_update_done = true;
}

}  // namespace app
