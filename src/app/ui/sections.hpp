#pragma once
// Collapse state of the inspector's and the sidebar's sections, by fixed section id. Every
// section starts open; opening another folder keeps the state.
#include <functional>
#include <string>
#include <string_view>

namespace app {

class App;

// True when `section_collapsed` has no entry for `id` or its entry is false.
bool section_open(const App& app, std::string_view id);
// Flips the section's entry, inserting it as collapsed when absent; returns the new collapsed value.
bool toggle_section(App& app, std::string_view id);

// One collapsible section of the sidebar or the inspector: a full-width 30-high header (hover
// fill, `title` as given at 6 from the left in GeistMono-Medium 10.5, the chevron 12 from the
// right end) that toggles the section on a click and is noted as `note_key`; while the section
// was open when the header was drawn, 2 of space, `body` and 6 of space; then, open or not, a
// 1-high divider across the width.
void section_frame(App& app, std::string_view id, std::string_view title, const std::string& note_key,
                   const std::function<void()>& body);

}  // namespace app
