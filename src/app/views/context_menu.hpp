#pragma once
// The context menu of a grid cell: the photo's file operations, the comparison of its burst and
// the local AI tasks.
#include <cstddef>
#include <filesystem>

namespace app {

class App;

// Opens on a secondary click on the last item drawn (the cell) and draws the menu while it is
// open. `burst_count` is the number of members of the photo's burst the cell shows (1 when
// bursts are not grouped); `ai_ready` says the local AI server runs and a model is chosen.
// Every row closes the menu after its action.
void thumbnail_context_menu(App& app, std::size_t burst_count, const std::filesystem::path& photo, bool ai_ready);

}  // namespace app
