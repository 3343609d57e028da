#pragma once
// How debug lines are drawn, per gizmo group (a resource): line width and
// style, the default group present from the start.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace render_toolkit {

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
