#pragma once
// A vector turned by a unit quaternion, in single precision:
// t = 2 (u × v), v' = v + w·t + u × t. The module's one copy of it.

#include "korvane_math/vec.hpp"

namespace velorin_py::model {

inline korvane_math::Vec3 rotate(const korvane_math::Quat& q, const korvane_math::Vec3& v) {
    const korvane_math::Vec3 u{{q.x, q.y, q.z}};
    const korvane_math::Vec3 t = 2.0f * korvane_math::cross(u, v);
    return v + q.w * t + korvane_math::cross(u, t);
}

// The inverse turn of a unit quaternion (its conjugate).
inline korvane_math::Vec3 rotate_back(const korvane_math::Quat& q, const korvane_math::Vec3& v) {
    return rotate(korvane_math::Quat{-q.x, -q.y, -q.z, q.w}, v);
}

}  // namespace velorin_py::model
