#pragma once
// The steps of the per-frame update that live in their own modules, and the panel and window
// contents the update hosts.
#include <filesystem>
#include <string>

#include "i18n.hpp"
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
// The rows of the Display window's appearance grid; `changed` is set when a row changed something.
void appearance_rows(orva::ThemeSettings& appearance, orva::Language& lang, bool& changed);
// The theme select's popup: the six choices as selectable rows.
void theme_choice_list(orva::ThemeChoice& theme, bool& changed);
// The About content; returns true when its start-up checkbox changed.
bool show_about(App& app, orva::shell::Context& ctx);

// ---- pieces of other modules drawn inside these contents
// The collapsible reference list of the naming-pattern variables (naming-pattern module).
void variables_list();

}  // namespace app
