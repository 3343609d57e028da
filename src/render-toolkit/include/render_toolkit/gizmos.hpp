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

// Capsules and cylinders lie along their local y axis.
struct WireCapsule {
    Vec3 center;
    Quat rotation;
    float radius;
    float half_length;
    std::array<float, 4> srgba;
    uint32_t segments;
};

struct WireCylinder {
    Vec3 center;
    Quat rotation;
    float radius;
    float half_height;
    std::array<float, 4> srgba;
    uint32_t segments;
};

// In its local x-y plane.
struct WireEllipse {
    Vec3 center;
    Quat rotation;
    std::array<float, 2> half_size;
    std::array<float, 4> srgba;
    uint32_t segments;
};

// Cells in its local x-y plane around its centre; inner lines only.
struct WireGrid {
    Vec3 center;
    Quat rotation;
    std::array<uint32_t, 2> cells;
    std::array<float, 2> spacing;
    std::array<float, 4> srgba;
};

struct Gizmos {
    std::vector<WireSphere> spheres;
    std::vector<Arrow> arrows;
    std::vector<Line> lines;
    std::vector<WireCuboid> cuboids;
    std::vector<WireCapsule> capsules;
    std::vector<WireCylinder> cylinders;
    std::vector<WireEllipse> ellipses;
    std::vector<WireGrid> grids;
    void sphere(const WireSphere& s) { spheres.push_back(s); }
    void arrow(const Arrow& a) { arrows.push_back(a); }
    void line(const Line& l) { lines.push_back(l); }
    void cuboid(const WireCuboid& c) { cuboids.push_back(c); }
    void capsule(const WireCapsule& c) { capsules.push_back(c); }
    void cylinder(const WireCylinder& c) { cylinders.push_back(c); }
    void ellipse(const WireEllipse& e) { ellipses.push_back(e); }
    void grid(const WireGrid& g) { grids.push_back(g); }
    void clear() {
        spheres.clear();
        arrows.clear();
        lines.clear();
        cuboids.clear();
        capsules.clear();
        cylinders.clear();
        ellipses.clear();
        grids.clear();
    }
};

}  // namespace render_toolkit
