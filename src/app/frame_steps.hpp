#pragma once
// The steps of the per-frame update that live in their own modules, and the panel and window
// contents the update hosts.
#include <string>

#include "shell/context.hpp"
#include "theme_settings.hpp"

namespace app {

class App;
struct Settings;

// ---- state steps
void intake_worker_results(App& app, orva::shell::Context& ctx);
void poll_ai(App& app, orva::shell::Context& ctx);
void group_bursts_if_due(App& app);
void run_keyboard_actions(App& app, orva::shell::Context& ctx);
void schedule_repaint(App& app, orva::shell::Context& ctx);
void request_preview(App& app, const std::filesystem::path& photo);
void request_info(App& app, const std::filesystem::path& photo);

// ---- panel contents
void command_bar(App& app, orva::shell::Rect area);
void status_bar(App& app, orva::shell::Rect area);
void film_band(App& app, orva::shell::Rect area);
void sidebar(App& app, orva::shell::Rect area);
void filter_bar(App& app, orva::shell::Rect area);
void central_view(App& app, orva::shell::Rect area);
void inspector_panel(App& app, orva::shell::Rect area);

// ---- window contents: content width, icon name, tint slot, title, state, close request
void ai_console_window(float width, const char* icon, int tint, const char* title, App& app, bool& close);
void transfer_window(float width, const char* icon, int tint, const char* title, App& app, bool& close);
void export_window(float width, const char* icon, int tint, const char* title, App& app, bool& close);
void rename_window(float width, const char* icon, int tint, const char* title, App& app, bool& close);
void ingest_window(float width, const char* icon, int tint, const char* title, App& app, bool& close);
void show_display_window(float width, const char* icon, int tint, const char* title, Settings& settings,
                         std::string& thumbnail_label_pattern, bool& close);
// The About content; returns true when its start-up checkbox changed.
bool show_about(App& app);

}  // namespace app
