#pragma once
// The embedded icon set: 126 SVG drawings by name, rasterised once per (icon, pixel size) and
// drawn tinted into a square.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imgui.h"
#include "shell/context.hpp"
#include "svg_raster.hpp"  // rasterize_svg

namespace orva {

struct ImageSource {
    std::string uri;          // "bytes://lucide/{name}.svg"
    std::string_view bytes;   // the constant SVG text
};

// The icon of that name; an unknown name gives "circle-help".
ImageSource icon(std::string_view name);
// The SVG text of exactly that name, or nothing.
std::optional<std::string_view> icon_svg(std::string_view name);
// Every icon name, in table order.
std::span<const std::string_view> icon_names();

// Installs the SVG rasteriser and its texture cache on the context. The cache keeps one
// texture per (URI, pixel size) for the life of the context; drawing an icon on a context
// without it installs it.
void install_image_loaders(shell::Context& ctx);

// The cached texture of an icon (unknown names share "circle-help") at a size in device
// pixels on the current context; rasterised on first use. Empty without a current context
// or when the drawing cannot be rendered.
shell::Texture icon_texture(std::string_view name, int pixels);

// Draws the icon fitted into the square at `top_left` of `size` points, tinted. It is
// rasterised at size × DisplayFramebufferScale pixels (the zoom times the screen's scale).
void draw_icon(ImDrawList* list, std::string_view name, ImVec2 top_left, float size, ImU32 tint);
// The same as an ImGui item of size × size at the cursor.
void icon_image(std::string_view name, float size, ImU32 tint);

}  // namespace orva
