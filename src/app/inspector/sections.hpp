#pragma once
// The contents of the inspector's six sections, in the order the panel draws them. Each draws
// only its body: the panel draws the header, the collapse state and the divider.
#include "shell/context.hpp"

namespace app {

class App;

void histogram_section(App& app, orva::shell::Context& ctx);
void ai_section(App& app, orva::shell::Context& ctx);
void adjustments_section(App& app, orva::shell::Context& ctx);
void rating_section(App& app, orva::shell::Context& ctx);
void iptc_section(App& app, orva::shell::Context& ctx);
void metadata_section(App& app, orva::shell::Context& ctx);

}  // namespace app
