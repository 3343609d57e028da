/*
 * Computes contacts for shape pairs that have a direct formula, four pairs at a time, one per SIMD
 * lane. Each tester takes the offset from A to B and returns a normal pointing from B towards A,
 * with depths that are positive on overlap and contact offsets measured from A. Lanes cannot
 * branch, so alternatives are all computed and then selected, and a result counts only where its
 * exists mask is set. For records stored in reverse order, turn_back_swapped converts the finished
 * contacts to the caller's order.
 */
#include "phys_collision/dispatch/closed_forms.hpp"

#include <limits>

#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;
using lanes::maximum;
using lanes::minimum;

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kTiny = 1e-20f;
constexpr float kOnTriangle = 1e-7f;
constexpr float kOnCore = 1e-6f;

Vec3x4 unit_y() { return Vec3x4::broadcast(Vec3::unit(1)); }

// One-slot result with the contact on A facing B: offset −r·n.
ClosedFormResult facing(F32x4 radius, const Vec3x4& n, F32x4 depth, F32x4 margin) {
    ClosedFormResult out;
    out.normal = n;
    out.depth[0] = depth;
    out.offset[0] = -(radius * n);
    out.exists[0] = depth > -margin;
    return out;
}

}  // namespace

ClosedFormResult sphere_sphere(F32x4 radius_a, F32x4 radius_b, const ClosedFormLanes& l) {
    const F32x4 squared = dot(l.offset_b, l.offset_b);
    const F32x4 length = korvane_math::sqrt(squared);
    // Coincident centres give no direction, so those lanes take +y. The division by zero still
    // happens in them, but select discards its result.
    const Vec3x4 n = korvane_math::select(squared > 0.0f, (splat(-1.0f) / length) * l.offset_b, unit_y());
    return facing(radius_a, n, radius_a + radius_b - length, l.margin);
}

ClosedFormResult sphere_capsule(F32x4 radius_a, const CapsuleWide& b, const ClosedFormLanes& l) {
    const Mat3x4 r = korvane_math::rotation_matrix(l.orientation_b);
    const Vec3x4& axis = r.col[1];
    // The sphere's centre projected on the capsule's axis, clamped to the core segment. With the
    // axis along y, half height 1 and offset_b (1, -3, 0), the projection 3 becomes 1 and d is (1,
    // -2, 0), the nearest core point as seen from the sphere.
    const F32x4 t = maximum(minimum(-dot(l.offset_b, axis), b.half_height), -b.half_height);
    const Vec3x4 d = l.offset_b + t * axis;
    const F32x4 squared = dot(d, d);
    const F32x4 distance = korvane_math::sqrt(squared);
    // A centre on the core leaves d at rounding size (its direction mostly along the axis);
    // below a millionth of the pair's size it counts as on the axis and takes the capsule's −x.
    const F32x4 on_axis = kOnCore * (radius_a + b.radius + b.half_height);
    const Vec3x4 n = korvane_math::select(squared > on_axis * on_axis, (splat(-1.0f) / distance) * d, -r.col[0]);
    return facing(radius_a, n, radius_a + b.radius - distance, l.margin);
}

ClosedFormResult sphere_plane(F32x4 radius, const ClosedFormLanes& l) {
    const Vec3x4 n = rotate(l.orientation_b, unit_y(), false);
    // The centre's height above the plane is its y coordinate in the plane's frame, where the
    // surface is y = 0.
    const F32x4 height = rotate(l.orientation_b, -l.offset_b, true).y;
    ClosedFormResult out = facing(radius, n, radius - height, l.margin);
    // Replaces the strict test made by facing with an inclusive one whose tolerance scales with
    // the radius, so that rounding does not drop a sphere that just rests on the plane.
    out.exists[0] = out.depth[0] >= -l.margin - kPlaneTouchTolerance * radius;
    return out;
}

// Tests both ends of the core separately and always fills two slots. Upright with half height 0.5,
// radius 0.2 and centre height 0.6, the depths are -0.9 for the upper end and 0.1 for the lower
// one.
ClosedFormResult capsule_plane(const CapsuleWide& a, const ClosedFormLanes& l) {
    const Vec3x4 n = rotate(l.orientation_b, unit_y(), false);
    const F32x4 height = rotate(l.orientation_b, -l.offset_b, true).y;
    const Vec3x4 axis = rotate(l.orientation_a, unit_y(), false);
    const F32x4 along = rotate(l.orientation_b, axis, true).y;
    ClosedFormResult out;
    out.slots = 2;
    out.normal = n;
    const F32x4 h = a.half_height;
    out.depth[0] = a.radius - (height + h * along);
    out.depth[1] = a.radius - (height - h * along);
    out.offset[0] = h * axis - a.radius * n;
    out.offset[1] = -(h * axis) - a.radius * n;
    // Gives the second end its own feature number, so that the two contacts can be told apart.
    out.feature[1] = U32x4{1, 1, 1, 1};
    const F32x4 touching = -l.margin - kPlaneTouchTolerance * maximum(a.radius, h);
    for (int k = 0; k < 2; ++k) out.exists[k] = out.depth[k] >= touching;
    return out;
}

ClosedFormResult ellipsoid_plane(const EllipsoidWide& a, const ClosedFormLanes& l) {
    const Vec3x4 n = rotate(l.orientation_b, unit_y(), false);
    const F32x4 height = rotate(l.orientation_b, -l.offset_b, true).y;
    const Vec3x4 local = rotate(l.orientation_a, n, true);
    const Vec3x4& s = a.semi_axes;
    const Vec3x4 scaled{s.x * local.x, s.y * local.y, s.z * local.z};
    // The ellipsoid's reach along the normal is the length of the normal scaled by the semi-axes;
    // the deepest point is the normal scaled twice, divided by that reach. For semi-axes (1, 2, 1)
    // and local normal y the reach is 2 and the point (0, -4, 0) / 2 = (0, -2, 0).
    const F32x4 extent = korvane_math::sqrt(dot(scaled, scaled));
    const F32x4 inverse = splat(1.0f) / maximum(extent, splat(kEpsilon));
    const Vec3x4 deepest = -(inverse * Vec3x4{s.x * scaled.x, s.y * scaled.y, s.z * scaled.z});
    ClosedFormResult out;
    out.normal = n;
    out.depth[0] = extent - height;
    out.offset[0] = rotate(l.orientation_a, deepest, false);
    out.exists[0] = out.depth[0] >= -l.margin - kPlaneTouchTolerance * extent;
    return out;
}

ClosedFormResult sphere_cuboid(F32x4 radius, const CuboidWide& b, const ClosedFormLanes& l) {
    const Mat3x4 r = korvane_math::rotation_matrix(l.orientation_b);
    const Vec3x4 c = korvane_math::transpose_mul(r, -l.offset_b);
    const Vec3x4& h = b.half_extents;
    const F32x4 dx = h.x - korvane_math::abs(c.x), dy = h.y - korvane_math::abs(c.y), dz = h.z - korvane_math::abs(c.z);
    const F32x4 d_min = minimum(minimum(dx, dy), dz);
    const Vec3x4 k{minimum(maximum(c.x, -h.x), h.x), minimum(maximum(c.y, -h.y), h.y),
                   minimum(maximum(c.z, -h.z), h.z)};
    const Vec3x4 delta = c - k;
    const F32x4 squared = dot(delta, delta);
    const F32x4 length = korvane_math::sqrt(squared);
    // Clamping leaves a centre inside the box or on its surface unchanged, so the difference is
    // exactly zero and has no direction. Those lanes use the nearest face instead. With half
    // extents 1, radius 0.5 and centre (0.7, 0, 0.2), d_min is 0.3, the normal is +x and the depth
    // 0.8.
    const Mask4 inside = squared == 0.0f;
    // Exact comparison works because d_min is a copy of one of the three values. Ties go to x,
    // then y, so exactly one axis is chosen.
    const Mask4 on_x = d_min == dx;
    const Mask4 on_y = ~on_x & (d_min == dy);
    const Mask4 on_z = ~on_x & ~on_y;
    auto face = [&](Mask4 on, F32x4 coordinate) {
        return select(on, select(coordinate > 0.0f, splat(1.0f), splat(-1.0f)), splat(0.0f));
    };
    const Vec3x4 inside_normal{face(on_x, c.x), face(on_y, c.y), face(on_z, c.z)};
    const Vec3x4 local = korvane_math::select(inside, inside_normal, (splat(1.0f) / length) * delta);
    const F32x4 depth = select(inside, radius + d_min, radius - length);
    return facing(radius, r * local, depth, l.margin);
}

ClosedFormResult sphere_mesh_triangle(F32x4 radius, const TriangleWide& b, const ClosedFormLanes& l) {
    const Mat3x4 r = korvane_math::rotation_matrix(l.orientation_b);
    const Vec3x4 s = korvane_math::transpose_mul(r, -l.offset_b);
    const PointTriangleFeatureWide nearest = classify_point_triangle_feature_wide(s, b.a, b.b, b.c);
    const Vec3x4 face = korvane_math::cross(b.b - b.a, b.c - b.a);
    const Vec3x4 unit_face = (splat(1.0f) / maximum(korvane_math::sqrt(dot(face, face)), splat(kTiny))) * face;
    const F32x4 behind = dot(s - b.a, unit_face);
    const F32x4 distance = korvane_math::sqrt(nearest.distance_squared);
    const Mask4 on_face = reinterpret_cast<Mask4>(nearest.feature == 0u);
    // The outer side of the triangle is the one opposite to its edge cross product. A centre on or
    // behind the plane, or practically on the triangle, still gets the outward normal, since the
    // direction from the closest point would push it through or be undefined.
    const Mask4 use_face = on_face | (distance <= kOnTriangle) | (behind >= 0.0f);
    const Vec3x4 local = korvane_math::select(use_face, -unit_face,
                                              (splat(1.0f) / maximum(distance, splat(kTiny))) * (s - nearest.closest));
    ClosedFormResult out;
    out.normal = r * local;
    // Over the face but behind it, the depth stays at the radius however far the centre has gone.
    out.depth[0] = select(on_face & (behind >= 0.0f), radius, radius - distance);
    // Unlike in the testers above, the contact point lies on the triangle, not on the sphere.
    out.offset[0] = l.offset_b + r * nearest.closest;
    out.feature[0] = nearest.feature;
    out.exists[0] = out.depth[0] >= -l.margin;
    return out;
}

void turn_back_swapped(Vec3x4* offsets, const F32x4* depths, int slots, Vec3x4& normal, Vec3x4& offset_b,
                       Mask4 swapped) {
    for (int k = 0; k < slots; ++k) {
        // Moves each contact to the other surface and measures it from the other shape. In the
        // example of facing, (0, 1, 0) + 0.3 * (0, -1, 0) - (0, 1.2, 0) is (0, -0.5, 0), the point
        // of B facing A. This needs the old normal and offset, so both are negated only
        // afterwards; the depths stay as they are.
        offsets[k] = korvane_math::select(swapped, offsets[k] + depths[k] * normal - offset_b, offsets[k]);
    }
    normal = korvane_math::select(swapped, -normal, normal);
    offset_b = korvane_math::select(swapped, -offset_b, offset_b);
}

}  // namespace phys_collision
