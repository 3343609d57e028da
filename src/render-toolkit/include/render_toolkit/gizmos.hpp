#pragma once
// Immediate-mode debug shapes of one frame (a resource): systems add them,
// the window layer draws and clears them.

#include <array>
#include <vector>

#include "render_toolkit/camera.hpp"

namespace render_toolkit {

struct WireSphere {
    Vec3 center;
    Quat rotation;
    float radius;
    std::array<float, 4> srgba;
    uint32_t segments;
};

struct Gizmos {
    std::vector<WireSphere> spheres;
    void sphere(const WireSphere& s) { spheres.push_back(s); }
    void clear() { spheres.clear(); }
};

}  // namespace render_toolkit
