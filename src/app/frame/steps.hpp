#pragma once
// The steps of the per-frame update that live in their own files of frame/ and actions/.
#include <filesystem>

#include "shell/context.hpp"

namespace app {

class App;

void intake_worker_results(App& app, orva::shell::Context& ctx);  // frame/intake.cpp
// The file job's part of the intake alone: its records waiting now (frame/intake.cpp).
void take_file_job_records(App& app);
void poll_ai(App& app, orva::shell::Context& ctx);                // frame/ai_poll.cpp
void group_bursts_if_due(App& app);                               // actions/photo_actions.cpp
void run_keyboard_actions(App& app, orva::shell::Context& ctx);   // frame/keyboard.cpp
void loupe_prefetch(App& app);                                    // frame/previews.cpp
// Queues the thumbnails of the burst band's members and of the compare panes' photos that are
// neither loaded, failed nor queued already (frame/shown_thumbnails.cpp).
void queue_shown_thumbnails(App& app);
void schedule_repaint(App& app, orva::shell::Context& ctx);       // frame/repaint.cpp
// After the panels and windows (whose controls may have changed something): asks for the frame
// whose autosave step writes what is unsaved, so that it is written without waiting for input
// (actions/folder.cpp).
void schedule_autosave(App& app, orva::shell::Context& ctx);
// The quit question: its answers, and the close once what it waited for is done; shown above
// every window (actions/quit.cpp).
void quit_question(App& app, orva::shell::Context& ctx);
// On-demand requests of the views (frame/previews.cpp).
void request_preview(App& app, const std::filesystem::path& photo);
void request_info(App& app, const std::filesystem::path& photo);
// Decodes the photo's preview again when its small copy is missing, even while its preview
// texture is cached: what a live render of develop values (or an AI request) that needs the
// copy calls. Nothing while a preview of it is pending or its failure is remembered.
void request_small_base(App& app, const std::filesystem::path& photo);

}  // namespace app
