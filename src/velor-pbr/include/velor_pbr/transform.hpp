#pragma once
// 4x4 matrices of the renderer (column-major, as the shaders read them) and
// the projections: reversed depth, so that the near plane maps to 1 and
// infinity (or the far plane) to 0, which keeps float depth precise far away.
// View space looks along -Z with +Y up.

#include <array>

#include "korvane_math/vec.hpp"

namespace velor_pbr {

using korvane_math::Quat;
using korvane_math::Vec3;

struct Mat4 {
    std::array<float, 16> m{};  // column-major: m[column * 4 + row]

    static Mat4 identity();
    float& operator()(int row, int column) { return m[column * 4 + row]; }
    float operator()(int row, int column) const { return m[column * 4 + row]; }
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// The point (w = 1) through the matrix, divided by w.
Vec3 transform_point(const Mat4& m, const Vec3& p);
std::array<float, 4> transform(const Mat4& m, const std::array<float, 4>& v);

// Scale, then rotation, then translation.
Mat4 compose(const Vec3& translation, const Quat& rotation, const Vec3& scale = Vec3{{1.0f, 1.0f, 1.0f}});
// The inverse of a rotation and translation (no scale).
Mat4 rigid_inverse(const Vec3& translation, const Quat& rotation);
// The inverse of any invertible matrix, in double precision (projections are
// far from rigid); a singular one gives the identity.
Mat4 general_inverse(const Mat4& m);

// fovy in radians; depth = near / distance along the view axis.
Mat4 perspective_infinite_reversed(float fovy, float aspect, float near);
// Depth 1 at near, 0 at far.
Mat4 orthographic_reversed(float half_width, float half_height, float near, float far);

// The rotation that takes -Z onto the unit direction d (for d = +Z a half
// turn about X).
Quat rotation_from_negative_z(const Vec3& d);

}  // namespace velor_pbr
