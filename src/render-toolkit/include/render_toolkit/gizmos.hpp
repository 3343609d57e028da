#pragma once
// Immediate-mode debug shapes of one frame (a resource): systems add them;
// the render plug-in empties them as each frame starts and draws them over
// the system camera's image (the plain viewer's window layer draws its
// spheres and clears them itself).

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

// Its head is a tenth of its length.
struct Arrow {
    Vec3 start;
    Vec3 end;
    std::array<float, 4> srgba;
};

struct Line {
    Vec3 start;
    Vec3 end;
    std::array<float, 4> srgba;
};

struct WireCuboid {
    Vec3 center;
    Quat rotation;
    Vec3 half_extents;
    std::array<float, 4> srgba;
};

struct Gizmos {
    std::vector<WireSphere> spheres;
    std::vector<Arrow> arrows;
    std::vector<Line> lines;
    std::vector<WireCuboid> cuboids;
    void sphere(const WireSphere& s) { spheres.push_back(s); }
    void arrow(const Arrow& a) { arrows.push_back(a); }
    void line(const Line& l) { lines.push_back(l); }
    void cuboid(const WireCuboid& c) { cuboids.push_back(c); }
    void clear() {
        spheres.clear();
        arrows.clear();
        lines.clear();
        cuboids.clear();
    }
};

}  // namespace render_toolkit
