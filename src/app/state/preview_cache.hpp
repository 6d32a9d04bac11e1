#pragma once
// Preview textures of the most recently shown photos, evicted least recently used first.
// UI thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/path_map.hpp"
#include "base/recency.hpp"
#include "shell/texture.hpp"

namespace app {

struct PreviewEntry {
    orva::shell::Texture texture;
    std::uint64_t last_used = 0;  // the tick of the insert or of the last `get`
};

struct PreviewCache {
    std::size_t capacity = 24;
    std::uint64_t tick = 0;  // every insert and every `get` first advances it: no two entries share one
    base::PathMap<PreviewEntry> entries;
    base::PathRecency order;  // the photos of `entries`, least recently used first

    // The photo's texture, or an empty handle. Always advances the tick; a hit makes the entry
    // the most recently used.
    orva::shell::Texture get(const std::filesystem::path& p) {
        ++tick;
        auto it = entries.find(p);
        if (it == entries.end()) return {};
        it->second.last_used = tick;
        order.touch(p);
        return it->second.texture;
    }

    // Presence only: changes nothing, not even the tick.
    bool contains(const std::filesystem::path& p) const { return entries.count(p) != 0; }

    // Stores the photo's texture as the most recently used. A full cache first drops its least
    // recently used entry, before the key is looked at (so a re-insert into a full cache may
    // drop the same photo's older texture); an older texture of the same photo is replaced.
    void insert(const std::filesystem::path& p, orva::shell::Texture texture) {
        ++tick;
        if (entries.size() >= capacity)
            if (auto oldest = order.pop_oldest()) entries.erase(*oldest);
        entries.insert_or_assign(p, PreviewEntry{std::move(texture), tick});
        order.touch(p);
    }

    // Drops every texture and starts the tick again; the capacity stays.
    void clear() {
        entries.clear();
        order.clear();
        tick = 0;
    }
};

}  // namespace app
