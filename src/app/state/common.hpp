#pragma once
// Names every state record uses.
#include <chrono>
#include <filesystem>

#include "shell/texture.hpp"

namespace app {

using Instant = std::chrono::steady_clock::time_point;
using Path = std::filesystem::path;
using orva::shell::Texture;

}  // namespace app
