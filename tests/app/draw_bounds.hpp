#pragma once
// What a range of a draw list's indices covers: the box of its vertices on screen and in
// texture coordinates, and the first vertex it uses.
#include <algorithm>

#include "imgui.h"

namespace draw_bounds {

struct Bounds {
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    ImVec2 uv_min{1e9f, 1e9f}, uv_max{-1e9f, -1e9f};
    unsigned first_vertex = ~0u;
};

// Indices [first, end) of `list`, their vertices counted from `vertex_offset`.
inline Bounds of_indices(const ImDrawList* list, unsigned vertex_offset, unsigned first, unsigned end) {
    Bounds b;
    for (unsigned i = first; i < end; ++i) {
        const unsigned v = vertex_offset + list->IdxBuffer[static_cast<int>(i)];
        const ImDrawVert& vert = list->VtxBuffer[static_cast<int>(v)];
        b.first_vertex = std::min(b.first_vertex, v);
        b.min = ImVec2(std::min(b.min.x, vert.pos.x), std::min(b.min.y, vert.pos.y));
        b.max = ImVec2(std::max(b.max.x, vert.pos.x), std::max(b.max.y, vert.pos.y));
        b.uv_min = ImVec2(std::min(b.uv_min.x, vert.uv.x), std::min(b.uv_min.y, vert.uv.y));
        b.uv_max = ImVec2(std::max(b.uv_max.x, vert.uv.x), std::max(b.uv_max.y, vert.uv.y));
    }
    return b;
}

}  // namespace draw_bounds
