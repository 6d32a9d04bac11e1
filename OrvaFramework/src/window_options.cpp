/*
 * Builds the options of the native main window from an application descriptor. The optional icon
 * passes through the image decoder, and an empty result leaves the window's icon unset.
 */
#include "window_options.hpp"

#include <climits>
#include <cstring>

#include <stb/stb_image.h>

namespace orva {

std::optional<shell::RgbaImage> decode_image_rgba(const unsigned char* bytes, std::size_t size) {
    // stb_image takes the length as an int, so a larger size must be refused before the cast
    // below.
    if (!bytes || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    // The final 4 forces RGBA output whatever the file holds, which the width × height × 4 copy
    // relies on.
    unsigned char* px = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
    if (!px) return std::nullopt;
    shell::RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(px);
    return img;
}

shell::NativeOptions native_options(const AppDescriptor& d) {
    shell::NativeOptions o;
    o.viewport.title = d.name + " \u2014 v" + d.version;
    o.viewport.app_id = d.name;
    o.viewport.inner_size = d.inner_size;
    o.viewport.min_inner_size = d.min_inner_size;
    o.viewport.resizable = true;
    o.viewport.decorations = true;
    if (d.icon) o.viewport.icon = decode_image_rgba(d.icon->data(), d.icon->size());
    return o;
}

}  // namespace orva
