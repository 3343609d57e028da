#pragma once
// Four-lane float32 values: lane i belongs to the i-th of four independent
// problems (four shape pairs, four hull points, four planes).
//
// Lanes are GCC vector extensions, so the arithmetic is plain IEEE float32 per
// lane (no approximate reciprocal or square root) and gives the same values
// with and without -march=native. Comparisons give a Mask4: all ones in a
// lane for true, zero for false.

#include <cmath>
#include <cstdint>

#include "korvane_math/vec.hpp"

namespace korvane_math {

using F32x4 = float __attribute__((vector_size(16)));
using Mask4 = int32_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

inline F32x4 splat(float value) { return F32x4{value, value, value, value}; }
inline Mask4 mask_splat(bool value) {
    const int32_t bits = value ? -1 : 0;
    return Mask4{bits, bits, bits, bits};
}
// Lanes below count are true.
inline Mask4 lanes_below(uint32_t count) {
    return Mask4{count > 0 ? -1 : 0, count > 1 ? -1 : 0, count > 2 ? -1 : 0, count > 3 ? -1 : 0};
}

inline F32x4 select(Mask4 mask, F32x4 if_true, F32x4 if_false) { return mask ? if_true : if_false; }
inline U32x4 select(Mask4 mask, U32x4 if_true, U32x4 if_false) {
    return reinterpret_cast<U32x4>(mask) ? if_true : if_false;
}
inline Mask4 select(Mask4 mask, Mask4 if_true, Mask4 if_false) { return (mask & if_true) | (~mask & if_false); }
// A lane is all ones or all zeros, so its sign bit tells.
inline bool any(Mask4 mask) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<F32x4>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
inline bool all(Mask4 mask) { return (mask[0] & mask[1] & mask[2] & mask[3]) == -1; }
// Bit i set where lane i is true.
inline uint32_t lane_bits(Mask4 mask) {
#if defined(__SSE__)
    return static_cast<uint32_t>(__builtin_ia32_movmskps(reinterpret_cast<F32x4>(mask)));
#else
    return (mask[0] != 0 ? 1u : 0u) | (mask[1] != 0 ? 2u : 0u) | (mask[2] != 0 ? 4u : 0u) | (mask[3] != 0 ? 8u : 0u);
#endif
}

inline Mask4 is_nan(F32x4 a) { return a != a; }
// Lane-wise minimum and maximum that ignore a NaN operand.
inline F32x4 min_ignore_nan(F32x4 a, F32x4 b) { return is_nan(b) ? a : (is_nan(a) ? b : (b < a ? b : a)); }
inline F32x4 max_ignore_nan(F32x4 a, F32x4 b) { return is_nan(b) ? a : (is_nan(a) ? b : (b > a ? b : a)); }
inline F32x4 abs(F32x4 a) { return a < 0.0f ? -a : a; }
// Correctly rounded per lane, like std::sqrt.
inline F32x4 sqrt(F32x4 a) {
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(a);
#else
    return F32x4{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])};
#endif
}

// Three lane vectors; lane i is the three-dimensional vector of problem i.
struct Vec3x4 {
    F32x4 x, y, z;

    static Vec3x4 zero() { return Vec3x4{F32x4{}, F32x4{}, F32x4{}}; }
    static Vec3x4 broadcast(const Vec3& v) {
        return Vec3x4{korvane_math::splat(v[0]), korvane_math::splat(v[1]), korvane_math::splat(v[2])};
    }
    Vec3 lane(int i) const { return Vec3{{x[i], y[i], z[i]}}; }
    void set_lane(int i, const Vec3& v) {
        x[i] = v[0];
        y[i] = v[1];
        z[i] = v[2];
    }
};

inline Vec3x4 operator+(const Vec3x4& a, const Vec3x4& b) { return Vec3x4{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3x4 operator-(const Vec3x4& a, const Vec3x4& b) { return Vec3x4{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3x4 operator-(const Vec3x4& a) { return Vec3x4{-a.x, -a.y, -a.z}; }
inline Vec3x4 operator*(F32x4 s, const Vec3x4& a) { return Vec3x4{s * a.x, s * a.y, s * a.z}; }
inline F32x4 dot(const Vec3x4& a, const Vec3x4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3x4 cross(const Vec3x4& a, const Vec3x4& b) {
    return Vec3x4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3x4 select(Mask4 mask, const Vec3x4& if_true, const Vec3x4& if_false) {
    return Vec3x4{select(mask, if_true.x, if_false.x), select(mask, if_true.y, if_false.y),
                  select(mask, if_true.z, if_false.z)};
}

// Four unit quaternions, lanes x, y, z, w.
struct UnitQuat3x4 {
    F32x4 x, y, z, w;

    static UnitQuat3x4 identity() { return UnitQuat3x4{splat(0.0f), splat(0.0f), splat(0.0f), splat(1.0f)}; }
    Quat lane(int i) const { return Quat{x[i], y[i], z[i], w[i]}; }
    void set_lane(int i, const Quat& q) {
        x[i] = q.x;
        y[i] = q.y;
        z[i] = q.z;
        w[i] = q.w;
    }
};

// Columns of the rotation matrix of a unit quaternion: the local x, y and z
// axes in the outer frame.
struct Mat3x4 {
    Vec3x4 col[3];

    // The matrix of lane i (row-major Mat3).
    Mat3 lane_matrix(int i) const {
        return Mat3{{col[0].x[i], col[1].x[i], col[2].x[i], col[0].y[i], col[1].y[i], col[2].y[i], col[0].z[i],
                     col[1].z[i], col[2].z[i]}};
    }
};

inline Mat3x4 rotation_matrix(const UnitQuat3x4& q) {
    const F32x4 one = splat(1.0f);
    const F32x4 two = splat(2.0f);
    return Mat3x4{{
        Vec3x4{one - two * (q.y * q.y + q.z * q.z), two * (q.x * q.y + q.w * q.z), two * (q.x * q.z - q.w * q.y)},
        Vec3x4{two * (q.x * q.y - q.w * q.z), one - two * (q.x * q.x + q.z * q.z), two * (q.y * q.z + q.w * q.x)},
        Vec3x4{two * (q.x * q.z + q.w * q.y), two * (q.y * q.z - q.w * q.x), one - two * (q.x * q.x + q.y * q.y)},
    }};
}
// R v
inline Vec3x4 operator*(const Mat3x4& m, const Vec3x4& v) {
    return Vec3x4{m.col[0].x * v.x + m.col[1].x * v.y + m.col[2].x * v.z,
                  m.col[0].y * v.x + m.col[1].y * v.y + m.col[2].y * v.z,
                  m.col[0].z * v.x + m.col[1].z * v.y + m.col[2].z * v.z};
}
// Rᵀ v
inline Vec3x4 transpose_mul(const Mat3x4& m, const Vec3x4& v) {
    return Vec3x4{dot(m.col[0], v), dot(m.col[1], v), dot(m.col[2], v)};
}

}  // namespace korvane_math
