#pragma once
// The panels of the main window and their contents. The panels' ids, sides, sizes, fills and
// margins are the rows of the table in panels/panel_table.cpp; a new panel is one new file
// with its content function and one row there.
#include "shell/context.hpp"

namespace app {

class App;

// Lays out every panel of the frame, in the order they claim space.
void show_panels(App& app, orva::shell::Context& ctx);

// ---- panel contents, each in its own file of panels/, views/ or inspector/
void command_bar(App& app, orva::shell::Rect area);
void status_bar(App& app, orva::shell::Rect area);
void film_band(App& app, orva::shell::Rect area);
void sidebar(App& app, orva::shell::Rect area);
void filter_bar(App& app, orva::shell::Rect area);
void central_view(App& app, orva::shell::Rect area);
void inspector_panel(App& app, orva::shell::Rect area);

}  // namespace app
