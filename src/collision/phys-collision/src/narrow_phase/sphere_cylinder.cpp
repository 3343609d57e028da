/*
 * Finds the single contact between a sphere and a cylinder in closed form, four pairs at a time.
 * The sphere's centre is taken into the cylinder's frame and clamped to the solid; the gap to the
 * clamped point gives normal and depth. A centre inside has no such gap and leaves through the
 * nearest surface.
 */
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kInsideDistance = 1e-7f;
constexpr float kOnAxis = 1e-5f;

}  // namespace

void PairWideTest<SphereWide, CylinderWide>::test(const SphereWide& a, const CylinderWide& b,
                                                  const PairWideTestContext& context,
                                                  Convex4ContactManifoldWide& manifold) {
    const Mat3x4 r = korvane_math::rotation_matrix(*context.orientation_b);
    // offset_b runs from sphere to cylinder, so its negative, rotated back, is the sphere's centre
    // seen from the cylinder.
    const Vec3x4 p = korvane_math::transpose_mul(r, -*context.offset_b);
    const F32x4 rho = korvane_math::sqrt(p.x * p.x + p.z * p.z);
    const Mask4 beyond_rim = rho > b.radius;
    const F32x4 radial_scale = select(beyond_rim, b.radius / rho, splat(1.0f));
    const F32x4 height = korvane_math::min_ignore_nan(korvane_math::max_ignore_nan(p.y, -b.half_height), b.half_height);
    const Vec3x4 closest{p.x * radial_scale, height, p.z * radial_scale};
    const Vec3x4 d = closest - p;
    const F32x4 delta = korvane_math::sqrt(korvane_math::dot(d, d));
    // Clamping leaves an inside centre where it is, so delta is 0 and cannot be divided by.
    const Mask4 outside = delta >= kInsideDistance;

    // Inside: out through the nearer of a cap and the side.
    const F32x4 to_cap = b.half_height - korvane_math::abs(p.y);
    const F32x4 to_side = b.radius - rho;
    // With radius 1, half height 2 and the centre at (0.2, 1.9, 0), to_cap is 0.1 and to_side 0.8,
    // so the cap wins. Ties also go to the cap.
    const Mask4 through_cap = to_side >= to_cap;
    const Vec3x4 cap_normal{splat(0.0f), select(p.y > 0.0f, splat(1.0f), splat(-1.0f)), splat(0.0f)};
    // Near the axis p / rho has no usable direction, so the x axis stands in.
    const Mask4 on_axis = rho <= b.radius * kOnAxis;
    const Vec3x4 side_normal =
        korvane_math::select(on_axis, Vec3x4::broadcast(Vec3::unit(0)), Vec3x4{p.x / rho, splat(0.0f), p.z / rho});
    const Vec3x4 inside_normal = korvane_math::select(through_cap, cap_normal, side_normal);
    const F32x4 inside_depth = select(through_cap, a.radius + to_cap, a.radius + to_side);

    const Vec3x4 n = korvane_math::select(outside, (splat(-1.0f) / delta) * d, inside_normal);
    const F32x4 depth = select(outside, a.radius - delta, inside_depth);
    const Vec3x4 normal = r * n;
    manifold.normal = normal;
    manifold.depth[0] = depth;
    // For an outside centre, r * d is −delta · normal, so the sum is −radius · normal, the
    // sphere's own deepest point.
    manifold.offset_a[0] = r * d - depth * normal;
    manifold.contact_exists[0] = depth >= -context.margin;
    manifold.feature_id[0] = U32x4{0, 0, 0, 0};
}

}  // namespace phys_collision
