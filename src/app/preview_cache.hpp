#pragma once
// Preview textures of the most recently shown photos, evicted least recently used first.
#include <cstdint>
#include <filesystem>

#include "base/path_map.hpp"
#include "shell/texture.hpp"

namespace app {

struct PreviewEntry {
    orva::shell::Texture texture;
    std::uint64_t last_used = 0;
};

struct PreviewCache {
    std::size_t capacity = 24;
    std::uint64_t tick = 0;
    base::PathMap<PreviewEntry> entries;

    bool contains(const std::filesystem::path& p) const { return entries.count(p) != 0; }
};

}  // namespace app
