#pragma once
// Preview textures of the most recently shown photos, evicted least recently used first.
// UI thread only.
#include <cstddef>
#include <filesystem>

#include "base/path_map.hpp"
#include "base/recency.hpp"
#include "shell/texture.hpp"

namespace app {

struct PreviewEntry {
    orva::shell::Texture texture;
};

struct PreviewCache {
    std::size_t capacity = 24;
    base::PathMap<PreviewEntry> entries;
    base::PathRecency order;  // the photos of `entries`, least recently used first

    // The photo's texture, or an empty handle. A hit makes the entry the most recently used; a
    // miss changes nothing.
    orva::shell::Texture get(const std::filesystem::path& p) {
        auto it = entries.find(p);
        if (it == entries.end()) return {};
        order.touch(p);
        return it->second.texture;
    }

    // Presence only: changes nothing.
    bool contains(const std::filesystem::path& p) const { return entries.count(p) != 0; }

    // Stores the photo's texture as the most recently used. A full cache first drops its least
    // recently used entry, before the key is looked at (so a re-insert into a full cache may
    // drop the same photo's older texture); an older texture of the same photo is replaced.
    void insert(const std::filesystem::path& p, orva::shell::Texture texture) {
        if (entries.size() >= capacity)
            if (auto oldest = order.pop_oldest()) entries.erase(*oldest);
        entries.insert_or_assign(p, PreviewEntry{std::move(texture)});
        order.touch(p);
    }

    // Drops every texture; the capacity stays.
    void clear() {
        entries.clear();
        order.clear();
    }
};

}  // namespace app
