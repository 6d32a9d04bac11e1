#include "app/ui/stars.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace app::ui {

ImVec2 star_vertex(float cx, float cy, float r, int k) {
    const double angle = k * std::numbers::pi / 5.0 - std::numbers::pi / 2.0;
    const double d = (k % 2 == 0) ? r : 0.45 * r;
    return ImVec2(static_cast<float>(cx + d * std::cos(angle)), static_cast<float>(cy + d * std::sin(angle)));
}

void paint_star(ImDrawList* painter, float cx, float cy, float r, bool filled, ImU32 colour) {
    if (!painter) return;
    std::array<ImVec2, 10> points;
    for (int k = 0; k < 10; ++k) points[static_cast<std::size_t>(k)] = star_vertex(cx, cy, r, k);
    // The star is concave: ImGui's convex fill would cover the notches, so it is filled as
    // five triangles around a pentagon of the inner vertices.
    if (filled) {
        const std::array<ImVec2, 5> inner{points[1], points[3], points[5], points[7], points[9]};
        painter->AddConvexPolyFilled(inner.data(), 5, colour);
        for (int k = 0; k < 10; k += 2)
            painter->AddTriangleFilled(points[static_cast<std::size_t>((k + 9) % 10)], points[static_cast<std::size_t>(k)],
                                       points[static_cast<std::size_t>(k + 1)], colour);
    } else {
        painter->AddPolyline(points.data(), 10, colour, ImDrawFlags_Closed, 1.2f);
    }
}

}  // namespace app::ui
