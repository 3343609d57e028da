#pragma once
// Immediate-mode debug shapes of one frame (a resource): systems add them,
// the window layer draws and clears them. How lines are drawn (width and
// style) is configured per group in GizmoConfigStore.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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

struct GizmoLineStyle {
    enum class Kind : uint8_t { Solid, Dotted, Dashed };
    Kind kind = Kind::Solid;
    float gap_scale = 0.0f;   // dashed only: gap length in line widths
    float line_scale = 0.0f;  // dashed only: dash length in line widths
    static GizmoLineStyle dashed(float gap, float line) { return {Kind::Dashed, gap, line}; }
    bool operator==(const GizmoLineStyle&) const = default;
};

// "Solid", "Dotted", or "Dashed { gap_scale: 5.0, line_scale: 3.0 }".
std::string line_style_text(const GizmoLineStyle& style);

struct GizmoConfig {
    float line_width = 2.0f;
    GizmoLineStyle line_style;
};

// The debug-line configuration of each gizmo group (a resource), the default group from the start.
struct GizmoConfigStore {
    static constexpr std::string_view kDefaultGroup = "default";
    std::map<std::string, GizmoConfig, std::less<>> groups{{std::string(kDefaultGroup), GizmoConfig{}}};
    const GizmoConfig* config(std::string_view group) const {
        const auto it = groups.find(group);
        return it == groups.end() ? nullptr : &it->second;
    }
};

}  // namespace render_toolkit
