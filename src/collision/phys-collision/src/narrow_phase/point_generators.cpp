/*
 * Produces sample points: four per lane on a cylinder's cap, as x, z pairs, and a Halton sequence
 * spread through a box.
 */
#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

// Radical inverse of i in base b, in single precision.
float radical_inverse(uint32_t i, uint32_t base) {
    // Mirrors the digits of i about the radix point. For i = 6 in base 2 the digits 0, 1, 1 add 0,
    // 0.25 and 0.125, giving 0.375.
    float weight = 1.0f / static_cast<float>(base);
    float value = 0.0f;
    while (i > 0) {
        value += static_cast<float>(i % base) * weight;
        i /= base;
        weight /= static_cast<float>(base);
    }
    return value;
}

}  // namespace

// Starts from (r, 0), (−r, 0), (0, r), (0, −r) and replaces the one nearest the given point by
// that point. As |n.y| goes from 0.9999 to 0.99995, f goes from 0 to 1 and the point slides back
// to its regular place, so there is no jump.
std::array<F32x4, 8> generate_interior_points(const CylinderWide& cylinder, const Vec3x4& n, const Vec3x4& point) {
    const F32x4 r = cylinder.radius;
    const F32x4 f = korvane_math::min_ignore_nan(
        korvane_math::max_ignore_nan((korvane_math::abs(n.y) - 0.9999f) * 20000.0f, splat(0.0f)), splat(1.0f));
    const F32x4 keep = splat(1.0f) - f;
    const F32x4 b = point.x;
    const F32x4 c = point.z;
    const Mask4 x_dominates = korvane_math::abs(b) > korvane_math::abs(c);
    const F32x4 zero = splat(0.0f);
    std::array<F32x4, 8> out{r, zero, -r, zero, zero, r, zero, -r};
    const Mask4 p0 = x_dominates & (b > 0.0f);
    const Mask4 p1 = x_dominates & ~(b > 0.0f);
    const Mask4 p2 = ~x_dominates & (c > 0.0f);
    const Mask4 p3 = ~x_dominates & ~(c > 0.0f);
    out[0] = select(p0, keep * b + f * r, out[0]);
    out[1] = select(p0, keep * c, out[1]);
    out[2] = select(p1, keep * b - f * r, out[2]);
    out[3] = select(p1, keep * c, out[3]);
    out[4] = select(p2, keep * b, out[4]);
    out[5] = select(p2, keep * c + f * r, out[5]);
    out[6] = select(p3, keep * b, out[6]);
    out[7] = select(p3, keep * c - f * r, out[7]);
    return out;
}

// Both ends of the index range are included. Testing for last before the increment lets the loop
// end even when last is the largest uint32_t.
std::vector<Vec3> halton_points_in_box(const phys_geom::Aabb3& box, uint32_t first, uint32_t last) {
    std::vector<Vec3> points;
    if (last < first) return points;
    points.reserve(last - first + 1);
    const Vec3 size = box.max - box.min;
    for (uint32_t i = first;; ++i) {
        points.push_back(
            Vec3{{box.min[0] + size[0] * radical_inverse(i, 2), box.min[1] + size[1] * radical_inverse(i, 3),
                  box.min[2] + size[2] * radical_inverse(i, 5)}});
        if (i == last) break;
    }
    return points;
}

}  // namespace phys_collision
