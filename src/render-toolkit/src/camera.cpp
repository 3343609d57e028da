#include "render_toolkit/camera.hpp"

#include <cmath>

namespace render_toolkit {

Vec3 rotate(const Quat& q, const Vec3& v) {
    // v + 2w (u × v) + 2 u × (u × v), u the vector part
    const Vec3 u{{q.x, q.y, q.z}};
    const Vec3 t = 2.0f * korvane_math::cross(u, v);
    return v + q.w * t + korvane_math::cross(u, t);
}

Quat normalized(const Quat& q) {
    const float n = q.norm();
    return n > 0.0f ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat::identity();
}

Vec3 normalized(const Vec3& v) {
    const float n = korvane_math::norm(v);
    return n > 0.0f ? (1.0f / n) * v : Vec3::zero();
}

}  // namespace render_toolkit
