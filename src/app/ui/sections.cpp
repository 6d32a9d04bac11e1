#include "app/ui/sections.hpp"

#include <string>

#include "app/app.hpp"

namespace app {

bool section_open(const App& app, std::string_view id) {
    auto it = app.section_collapsed.find(std::string(id));
    return it == app.section_collapsed.end() || !it->second;
}

bool toggle_section(App& app, std::string_view id) {
    auto [it, inserted] = app.section_collapsed.try_emplace(std::string(id), true);
    if (!inserted) it->second = !it->second;
    return it->second;
}

}  // namespace app
