#pragma once
// The hosted windows and their contents. Which windows there are, with their open flags, ids,
// titles, widths and placement, is the table in windows/window_table.cpp; a new window is one
// new file with its content function and one row there.
#include <string>

#include "i18n.hpp"
#include "shell/context.hpp"
#include "theme_settings.hpp"

namespace app {

class App;
struct Settings;

// Shows every open window of the table, then the About window; Escape asks the dialogs to close.
void show_windows(App& app, orva::shell::Context& ctx);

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
