#pragma once
// The embedded fonts and the font set of the toolkit.
#include <string_view>

#include "shell/context.hpp"

namespace orva {

// Bytes of an embedded font by its registered name ("Geist", "Geist-Medium", "Geist-SemiBold",
// "GeistMono", "GeistMono-Medium", and the symbol fallback "DejaVuSans"); empty when absent.
std::string_view embedded_font(std::string_view name);

// Installs the font builder of the framework in the shell: the body font at `base_size`
// points, with the fallback font merged for the characters Geist lacks.
void register_fonts(shell::Context& ctx, float base_size = 13.0f);

}  // namespace orva
