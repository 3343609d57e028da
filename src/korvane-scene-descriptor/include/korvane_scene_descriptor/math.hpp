#pragma once
// The small geometric values of scene descriptions: positions and directions
// (3-vectors) and orientations (quaternions x, y, z, w, stored as read and
// never normalised).

#include <array>
#include <cstddef>

#include "korvane_math/vec.hpp"

namespace korvane_scene_descriptor {

using Vec3 = korvane_math::Vec3;
using Mat3 = korvane_math::Mat3;

struct Quat : korvane_math::Quat {
    static constexpr Quat identity() { return Quat{{0.0f, 0.0f, 0.0f, 1.0f}}; }
    friend constexpr bool operator==(const Quat& a, const Quat& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

// A small column vector of N components (a texture coordinate, a tangent, a
// triangle's vertex indices): documents write it as an array of exactly N
// numbers, like a 3-vector or a quaternion.
template <class T, std::size_t N>
struct Vector {
    std::array<T, N> data{};
    constexpr T& operator[](std::size_t i) { return data[i]; }
    constexpr T operator[](std::size_t i) const { return data[i]; }
    constexpr auto begin() { return data.begin(); }
    constexpr auto end() { return data.end(); }
    constexpr auto begin() const { return data.begin(); }
    constexpr auto end() const { return data.end(); }
    bool operator==(const Vector&) const = default;
};

constexpr Quat to_quat(const korvane_math::Quat& q) { return Quat{q}; }

// Rotation of v by q as p + w t + q⃗ × t with t = 2 q⃗ × v: no normalisation,
// so a quaternion of norm n also scales by n².
constexpr Vec3 rotate(const korvane_math::Quat& q, const Vec3& v) {
    const Vec3 axis{{q.x, q.y, q.z}};
    const Vec3 t = 2.0f * korvane_math::cross(axis, v);
    return v + q.w * t + korvane_math::cross(axis, t);
}

}  // namespace korvane_scene_descriptor
