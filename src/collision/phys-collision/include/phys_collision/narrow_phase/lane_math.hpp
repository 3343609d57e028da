#pragma once
// Small lane helpers the testers share. clamp, minimum and maximum are plain
// comparisons (a NaN bound passes the value through, as the testers expect);
// the NaN-ignoring forms live in korvane_math.

#include <limits>

#include "korvane_math/wide.hpp"

namespace phys_collision::lanes {

using korvane_math::F32x4;
using korvane_math::Mask4;
using korvane_math::U32x4;
using korvane_math::UnitQuat3x4;
using korvane_math::Vec3x4;

inline F32x4 clamp(F32x4 v, F32x4 lo, F32x4 hi) {
    return korvane_math::select(v < lo, lo, korvane_math::select(v > hi, hi, v));
}
inline F32x4 minimum(F32x4 a, F32x4 b) { return korvane_math::select(b < a, b, a); }
inline F32x4 maximum(F32x4 a, F32x4 b) { return korvane_math::select(b > a, b, a); }
inline Vec3x4 normalized(const Vec3x4& v) {
    return (korvane_math::splat(1.0f) / korvane_math::sqrt(korvane_math::dot(v, v))) * v;
}
inline U32x4 all_lanes(uint32_t value) { return U32x4{value, value, value, value}; }
// v / |v|, or (0, 1, 0) where v is too short to point anywhere.
inline Vec3x4 unit_or_up(const Vec3x4& v) {
    constexpr float kShortDirection = 1e-8f;
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(v, v));
    return korvane_math::select(length > kShortDirection, (korvane_math::splat(1.0f) / length) * v,
                                Vec3x4::broadcast(korvane_math::Vec3::unit(1)));
}

// conj(b) × a, normalised; the identity where that fails.
inline UnitQuat3x4 relative_orientation(const UnitQuat3x4& b, const UnitQuat3x4& a) {
    const F32x4 bx = -b.x, by = -b.y, bz = -b.z, bw = b.w;
    const UnitQuat3x4 q{bw * a.x + bx * a.w + by * a.z - bz * a.y, bw * a.y - bx * a.z + by * a.w + bz * a.x,
                        bw * a.z + bx * a.y - by * a.x + bz * a.w, bw * a.w - bx * a.x - by * a.y - bz * a.z};
    const F32x4 squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const F32x4 inverse = korvane_math::splat(1.0f) / korvane_math::sqrt(squared);
    const Mask4 usable =
        (squared > 0.0f) & (korvane_math::abs(inverse) <= korvane_math::splat(std::numeric_limits<float>::max()));
    const UnitQuat3x4 identity = UnitQuat3x4::identity();
    return UnitQuat3x4{korvane_math::select(usable, q.x * inverse, identity.x),
                       korvane_math::select(usable, q.y * inverse, identity.y),
                       korvane_math::select(usable, q.z * inverse, identity.z),
                       korvane_math::select(usable, q.w * inverse, identity.w)};
}

}  // namespace phys_collision::lanes
