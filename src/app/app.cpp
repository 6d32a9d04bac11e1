#include "app/app.hpp"

#include <cstdio>

#include "app/crash_log.hpp"
#include "app/frame_steps.hpp"
#include "fonts.hpp"
#include "icons.hpp"
#include "platform/dark_mode.hpp"
#include "zoom.hpp"
#include "i18n.hpp"
#include "imgui.h"
#include "theme.hpp"

namespace app {

using orva::shell::Context;
using orva::shell::Key;
using orva::shell::PanelFrame;
using orva::shell::Rect;
using orva::shell::Side;

Instant sixty_seconds_before(Instant now) {
    constexpr auto kSixty = std::chrono::seconds(60);
    if (now.time_since_epoch() < Instant::min().time_since_epoch() + kSixty) return Instant::min();
    return now - kSixty;
}

template <class T>
static ChannelPair<T> make_channel(const orva::shell::Waker& waker) {
    auto [tx, rx] = base::channel<T>([waker] { waker.wake(); });
    return ChannelPair<T>{std::move(tx), std::move(rx)};
}

std::unique_ptr<App> App::create(Context& ctx, AppInit init) {
    std::unique_ptr<App> app(new App());
    // 1-2. Fonts and the icon images.
    orva::register_fonts(ctx);
    orva::install_image_loaders(ctx);
    // 3. Theme of the start-up settings.
    ctx.set_system_prefers_dark(platform::prefers_dark());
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
    // 7. Naming patterns.
    app->rename_pattern = "{date}_{seq:4}";
    app->thumbnail_label_pattern = "{filename}";
    app->ingest_subfolder_pattern = "{date}";
    app->ingest_name_pattern = "{filename}";
    // 8. The memory-card watcher, for the life of the program.
    auto [card_tx, card_rx] = base::channel<std::vector<ingest::CardEntry>>([waker] { waker.wake(); });
    app->card_receiver = std::move(card_rx);
    try {
        ingest::start_card_watcher(std::move(card_tx));
    } catch (const std::exception& e) {
        fatal_error((std::string("cannot start the memory-card watcher: ") + e.what()).c_str());
    }
    return app;
}

void App::on_exit() {
    if (auto queue = std::move(decode_queue)) {
        {
            std::lock_guard lock(queue->mutex);
            queue->shutdown = true;
        }
        queue->wake.notify_all();
    }
    decode_queue.reset();
    if (auto cancel = std::move(info_loader_cancel)) cancel->store(true);
    info_loader_cancel.reset();
    save_folder();
}

void App::loupe_prefetch() {
    const std::vector<Path>* list = nullptr;
    std::size_t position = 0;
    if (band_list) {
        list = &*band_list;
        position = band_position;
    } else if (current_index) {
        list = &displayed;
        position = *current_index;
    } else {
        return;
    }
    if (position >= list->size()) return;
    const Path current = (*list)[position];
    request_preview(*this, current);
    request_info(*this, current);
    if (!preview_cache.contains(current)) return;
    for (std::int32_t offset : {1, -1, 2, -2}) {
        std::int64_t p = static_cast<std::int64_t>(position) + offset;
        if (p < 0 || p >= static_cast<std::int64_t>(list->size())) continue;
        const Path neighbour = (*list)[static_cast<std::size_t>(p)];
        request_preview(*this, neighbour);
        request_info(*this, neighbour);
    }
}

void App::update(Context& ctx) {
    // 1. Zoom and theme.
    ctx.set_system_prefers_dark(platform::prefers_dark());
    if (orva::zoom_shortcuts(ctx, settings.appearance)) save_settings(settings);
    orva::apply_theme_if_changed(ctx, settings.appearance);
    slider_held = slider_dragging;
    slider_dragging = false;

    // 2. Worker results, then the local AI.
    intake_worker_results(*this, ctx);
    poll_ai(*this, ctx);

    // 3. Bursts.
    group_bursts_if_due(*this);

    // 4. Keyboard actions.
    run_keyboard_actions(*this, ctx);

    // 5. Neighbours of the loupe's photo.
    if (view_mode == work::ViewMode::Loupe) loupe_prefetch();

    // 6. Next repaint.
    schedule_repaint(*this, ctx);

    // 7. Autosave.
    if (autosave_due(std::chrono::steady_clock::now())) save_folder();

    // 8. Snapshot of the filter and the sort.
    const work::PhotoFilter filter_before = filter;
    const work::SortKey sort_before = sort_key;

    // 9. Panels, in the order they claim space.
    ctx.top_panel("orva_command_bar", 38, PanelFrame{orva::slot_color(9), {10, 10, 0, 0}},
                  [&](Rect r) { command_bar(*this, r); });
    ctx.bottom_panel("orva_status_bar", 26, PanelFrame{orva::slot_color(9), {6, 6, 2, 2}},
                     [&](Rect r) { status_bar(*this, r); });
    ctx.bottom_panel("filmstrip", 124, PanelFrame{orva::slot_color(8), {}}, [&](Rect r) { film_band(*this, r); });
    ctx.side_panel("orva_sidebar", Side::Left, 224, 180, 480, true, PanelFrame{orva::slot_color(9), {6, 6, 6, 6}},
                   [&](Rect r) { sidebar(*this, r); });
    ctx.side_panel("orva_inspector", Side::Right, 320, 96, std::numeric_limits<float>::infinity(), true,
                   PanelFrame{orva::slot_color(8), {12, 12, 10, 10}}, [&](Rect r) { inspector_panel(*this, r); });
    ctx.top_panel("orva_band##filtres", 30, PanelFrame{orva::slot_color(9), {6, 6, 0, 0}},
                  [&](Rect r) { filter_bar(*this, r); });
    ctx.central_panel(PanelFrame{orva::slot_color(8), {}}, [&](Rect r) { central_view(*this, r); });

    // 10. Filter or sort changed by the panels: one rebuild.
    if (!(filter == filter_before) || sort_key != sort_before) rebuild_displayed();

    // 11. Windows.
    show_windows(ctx);
}

namespace {

enum class Placement { Centred, Free };

// Hosts one dialog window: Escape anywhere in the frame asks it to close, the content may
// ask too, and the flag is cleared after the window when asked.
template <class Content>
void host_window(Context& ctx, bool& open, const char* id, const char* title, float content_width,
                 Placement placement, Content&& content) {
    if (!open) return;
    bool close = ctx.count_key(Key::Escape) > 0;
    std::string name = std::string(title) + "###" + id;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (placement == Placement::Centred) {
        Rect s = ctx.screen_rect();
        ImGui::SetNextWindowPos(ImVec2(s.x + s.w * 0.5f, s.y + s.h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowContentSize(ImVec2(content_width, 0));
        flags |= ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
    } else {
        ImGui::SetNextWindowSize(ImVec2(700, 400), ImGuiCond_FirstUseEver);
    }
    if (ImGui::Begin(name.c_str(), nullptr, flags)) content(title, close);
    ImGui::End();
    if (close) open = false;
}

}  // namespace

void App::show_windows(Context& ctx) {
    using orva::tr;
    constexpr int kAccent = 23;
    host_window(ctx, show_ai_console, "vs_ai_console", tr("Console IA", "AI console"), 320, Placement::Free,
                [&](const char* t, bool& c) { ai_console_window(320, "terminal", kAccent, t, *this, c); });
    host_window(ctx, show_transfer, "vs_transfer", tr("Copier / Déplacer", "Copy / Move"), 420, Placement::Centred,
                [&](const char* t, bool& c) { transfer_window(420, "copy", kAccent, t, *this, c); });
    host_window(ctx, show_export, "vs_export", tr("Exporter en JPEG", "Export as JPEG"), 420, Placement::Centred,
                [&](const char* t, bool& c) { export_window(420, "save", kAccent, t, *this, c); });
    host_window(ctx, show_rename, "vs_rename", tr("Renommer par lot", "Batch rename"), 480, Placement::Centred,
                [&](const char* t, bool& c) { rename_window(480, "pencil", kAccent, t, *this, c); });
    host_window(ctx, show_display, "vs_display", tr("Affichage", "Display"), 420, Placement::Centred,
                [&](const char* t, bool& c) {
                    show_display_window(420, "settings", kAccent, t, settings, thumbnail_label_pattern, c);
                });
    host_window(ctx, show_ingest, "vs_ingest", tr("Ingest", "Ingest"), 480, Placement::Centred,
                [&](const char* t, bool& c) { ingest_window(480, "hard-drive", kAccent, t, *this, c); });

    // About: the toolkit window's own close control; Escape leaves it open.
    if (about_open) {
        bool open = true;
        std::string name = std::string(tr("À propos de", "About")) + " Vistrelo###orva_about";
        ImGui::SetNextWindowSize(ImVec2(460, 420), ImGuiCond_FirstUseEver);
        bool changed = false;
        if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
            changed = show_about(*this, ctx);
        ImGui::End();
        about_open = open;
        if (changed) {
            settings.hide_about_on_startup = hide_about_checkbox;
            save_settings(settings);
        }
    }
}

}  // namespace app
