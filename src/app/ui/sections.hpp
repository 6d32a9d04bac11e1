#pragma once
// Collapse state of the inspector's and the sidebar's sections, by fixed section id. Every
// section starts open; opening another folder keeps the state.
#include <string_view>

namespace app {

class App;

// True when `section_collapsed` has no entry for `id` or its entry is false.
bool section_open(const App& app, std::string_view id);
// Flips the section's entry, inserting it as collapsed when absent; returns the new collapsed value.
bool toggle_section(App& app, std::string_view id);

}  // namespace app
