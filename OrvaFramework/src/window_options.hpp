#pragma once
// Turns a short description of the application into the options of its native main window.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace orva {

struct AppDescriptor {
    std::string name;
    std::string version;
    std::optional<std::vector<unsigned char>> icon;  // an encoded image (PNG, JPEG, ...)
    std::array<float, 2> inner_size{800, 600};
    std::array<float, 2> min_inner_size{0, 0};
};

// Title "{name} — v{version}", identifier = name, sizes from the descriptor, resizable and
// decorated. An icon that does not decode is dropped silently.
shell::NativeOptions native_options(const AppDescriptor& d);

// Decodes PNG/JPEG/... bytes into 8-bit RGBA; nothing when the bytes are not an image.
std::optional<shell::RgbaImage> decode_image_rgba(const unsigned char* bytes, std::size_t size);

}  // namespace orva
