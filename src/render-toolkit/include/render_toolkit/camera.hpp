#pragma once
// The camera records the toolkit steers and picks through: a transform (the
// framework has no hierarchy, so it is also the global one), a perspective
// or orthographic projection, and the camera with its render-target size.

#include <optional>
#include <variant>

#include "korvane_math/vec.hpp"
#include "render_toolkit/input.hpp"

namespace render_toolkit {

using korvane_math::Quat;
using korvane_math::Vec3;

struct Transform {
    Vec3 translation = Vec3::zero();
    Quat rotation = Quat::identity();
    Vec3 scale{{1.0f, 1.0f, 1.0f}};
};

struct PerspectiveProjection {
    float fov = 0.785398f;  // vertical, radians
    float aspect_ratio = 1.0f;
    float near = 0.1f;
    float far = 1000.0f;
};
struct OrthographicProjection {
    float scale = 1.0f;
    float area_width = 2.0f;  // of the visible area, at scale 1
    float area_height = 2.0f;
    float near = 0.0f;
    float far = 1000.0f;
};
using Projection = std::variant<PerspectiveProjection, OrthographicProjection>;

struct RenderTargetInfo {
    uint32_t physical_width = 0;
    uint32_t physical_height = 0;
    float scale_factor = 1.0f;
    std::optional<std::pair<uint32_t, uint32_t>> viewport_physical_size;
    // Where the viewport starts in the target (its top-left corner).
    std::pair<uint32_t, uint32_t> viewport_physical_origin{0, 0};

    // The viewport's size (the target's without one) in logical pixels.
    Vec2 logical_viewport_size() const {
        const auto [w, h] = viewport_physical_size.value_or(std::pair{physical_width, physical_height});
        return Vec2{float(w) / scale_factor, float(h) / scale_factor};
    }
    // A logical cursor of the whole target as one of the viewport's own
    // image; none outside the viewport.
    std::optional<Vec2> viewport_cursor(Vec2 cursor) const {
        const Vec2 size = logical_viewport_size();
        const Vec2 local{cursor.x - float(viewport_physical_origin.first) / scale_factor,
                         cursor.y - float(viewport_physical_origin.second) / scale_factor};
        if (!(local.x >= 0.0f && local.y >= 0.0f && local.x < size.x && local.y < size.y)) return std::nullopt;
        return local;
    }
};

struct Camera {
    bool is_active = true;
    std::optional<RenderTargetInfo> target;  // absent until the target is known
    int32_t order = 0;                       // of the cameras filling a window, the highest shows
};

// A camera that renders into a window (the ones input may drive).
struct WindowCamera {};

Vec3 rotate(const Quat& q, const Vec3& v);
Quat normalized(const Quat& q);
Vec3 normalized(const Vec3& v);

}  // namespace render_toolkit
