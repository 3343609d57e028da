#pragma once
// A vector turned by a unit quaternion, in single precision as the geometry
// views compute it: t = 2 (u × v), v' = v + w·t + u × t.

#include "korvane_math/vec.hpp"

namespace velorin_py::model {

inline korvane_math::Vec3 cross3(const korvane_math::Vec3& a, const korvane_math::Vec3& b) {
    return korvane_math::Vec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

inline korvane_math::Vec3 rotate(const korvane_math::Quat& q, const korvane_math::Vec3& v) {
    const korvane_math::Vec3 u{{q.x, q.y, q.z}};
    const korvane_math::Vec3 t = 2.0f * cross3(u, v);
    return v + q.w * t + cross3(u, t);
}

// The inverse turn of a unit quaternion (its conjugate).
inline korvane_math::Vec3 rotate_back(const korvane_math::Quat& q, const korvane_math::Vec3& v) {
    return rotate(korvane_math::Quat{-q.x, -q.y, -q.z, q.w}, v);
}

}  // namespace velorin_py::model
