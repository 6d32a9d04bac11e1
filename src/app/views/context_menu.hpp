#pragma once
// The context menu of a grid cell: the photo's file operations, the comparison of its burst and
// the local AI tasks.
#include <filesystem>

namespace app {

class App;

// Opens the menu for `photo` on a secondary click on the last item drawn (the cell).
void open_context_menu_on_click(App& app, const std::filesystem::path& photo);

// Draws the menu while it is open, once a frame, for the photo it was opened on: the cells
// may show other photos at its place by then (a new sort, a regrouping, a file job). It closes
// when that photo leaves the displayed list. Every row closes the menu after its action.
void thumbnail_context_menu(App& app);

}  // namespace app
