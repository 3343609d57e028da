/*
 * Tests capsules against cylinders, four pairs at a time, in the cylinder's frame with its axis
 * along y. The search for the nearest point of the capsule's axis segment gives normal and
 * distance while that segment stays outside the cylinder; lanes where it pierces the solid get
 * both from calibrate_normal_and_depth instead. The normal points from cylinder to capsule and
 * decides whether contacts lie on the side or on a cap. Up to two points on the cylinder are then
 * given depths and moved to the capsule's surface.
 */
#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

#include <limits>

namespace phys_collision {
namespace {

using lanes::clamp;

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kConverged = 0.0000001f;
constexpr int kBisections = 12;
constexpr float kTouching = 1e-6f;
constexpr float kShortNormal = 0.0000001f;
constexpr float kDenominatorFloor = 1e-15f;
constexpr float kFlatSegment = 1e-12f;
constexpr float kCapLane = 0.70710677f;
constexpr float kParallelBlendStart = 0.0225f;
constexpr float kParallelBlendSlope = 45.248867f;  // 1 / (0.0225 − 0.0004)
constexpr float kAlongAxis = 1e-7f;

// The point of the solid cylinder nearest p.
Vec3x4 closest_on_cylinder(const Vec3x4& p, const CylinderWide& cylinder) {
    // A point inside is returned unchanged. On the axis the division yields infinity, but the
    // select discards it.
    const F32x4 radial = p.x * p.x + p.z * p.z;
    const F32x4 scale =
        select(radial > cylinder.radius * cylinder.radius, cylinder.radius / korvane_math::sqrt(radial), splat(1.0f));
    return Vec3x4{p.x * scale, clamp(p.y, -cylinder.half_height, cylinder.half_height), p.z * scale};
}

}  // namespace

// Returns the vector from the nearest point of the cylinder to the nearest point of the segment c
// + s·d with |s| ≤ half_length. d must have unit length. Lanes set in done stay at s = 0, so their
// result is meaningless to the caller.
Vec3x4 get_closest_offset_between_line_segment_and_cylinder(const Vec3x4& c, const Vec3x4& d, F32x4 half_length,
                                                            const CylinderWide& cylinder, Mask4 done) {
    F32x4 s = splat(0.0f);
    F32x4 lo = -half_length;
    F32x4 hi = half_length;
    Mask4 converged = done;
    const F32x4 d_dot_c = korvane_math::dot(d, c);
    for (int update = 0; update < kBisections; ++update) {
        const Vec3x4 nearest = closest_on_cylinder(c + s * d, cylinder);
        // Projecting the cylinder's nearest point back onto the segment shows on which side of s
        // the minimum lies. The projection never passes the minimum, so it is a valid new bound
        // and shrinks the interval faster than plain halving.
        const F32x4 projected = clamp(korvane_math::dot(d, nearest) - d_dot_c, lo, hi);
        converged |= korvane_math::abs(projected - s) < half_length * kConverged;
        if (korvane_math::all(converged)) break;
        const Mask4 moving = ~converged;
        const Mask4 up = moving & (projected > s);
        lo = select(up, projected, lo);
        hi = select(moving & ~up, projected, hi);
        s = select(moving, (lo + hi) * 0.5f, s);
    }
    const Vec3x4 point = c + s * d;
    return point - closest_on_cylinder(point, cylinder);
}

// Finds the direction of least overlap for lanes whose segment enters the cylinder, choosing
// between the nearer cap and the side. The depth covers the segment only; the caller adds the
// capsule's radius. Lanes outside mask keep their depth and normal.
void calibrate_normal_and_depth(F32x4& depth, Vec3x4& normal, const Vec3x4& c, const Vec3x4& d, F32x4 hl,
                                const CylinderWide& cylinder, Mask4 mask) {
    const F32x4 hc = cylinder.half_height;
    // The segment's lowest point under the cap plane: its centre less its half extent along y.
    const F32x4 cap_depth = hc - korvane_math::abs(c.y) + korvane_math::abs(d.y * hl);
    const Vec3x4 cap_normal{splat(0.0f), select(c.y > 0.0f, splat(1.0f), splat(-1.0f)), splat(0.0f)};

    const F32x4 t0 = -korvane_math::dot(d, c);
    // The parameter where the infinite line comes closest to the y axis. The floor prevents a
    // division by zero when the two are parallel.
    const F32x4 line =
        (t0 + d.y * c.y) / korvane_math::max_ignore_nan(splat(1.0f) - d.y * d.y, splat(kDenominatorFloor));
    const F32x4 abs_dy = korvane_math::abs(d.y);
    // For a height y on the axis, the nearest line parameter is t0 + y·d.y. Heights from -hc to hc
    // therefore give this range.
    const F32x4 lo = clamp(t0 - abs_dy * hc, -hl, hl);
    const F32x4 hi = clamp(t0 + abs_dy * hc, -hl, hl);
    const F32x4 s = clamp(line, lo, hi);
    const F32x4 y_axis = clamp(d.y * line + c.y, clamp(c.y - hl * abs_dy, -hc, hc), clamp(c.y + hl * abs_dy, -hc, hc));
    const Vec3x4 gap = c + s * d - Vec3x4{splat(0.0f), y_axis, splat(0.0f)};
    const F32x4 gap_length = korvane_math::sqrt(korvane_math::dot(gap, gap));
    // When the segment crosses the axis the gap has no direction, so a fixed unit vector stands
    // in.
    const Vec3x4 side_normal = korvane_math::select(gap_length < kShortNormal, Vec3x4::broadcast(Vec3::unit(0)),
                                                    (splat(1.0f) / gap_length) * gap);
    const F32x4 ny = side_normal.y;
    // Overlap along side_normal: the cylinder's extent plus the segment's extent, less the
    // distance between the centres in that direction.
    const F32x4 side_depth =
        cylinder.radius * korvane_math::sqrt(korvane_math::max_ignore_nan(splat(1.0f) - ny * ny, splat(0.0f))) +
        hc * korvane_math::abs(ny) + hl * korvane_math::abs(korvane_math::dot(d, side_normal)) -
        korvane_math::dot(c, side_normal);
    const Mask4 side = side_depth < cap_depth;
    depth = select(mask, select(side, side_depth, cap_depth), depth);
    normal = korvane_math::select(mask, korvane_math::select(side, side_normal, cap_normal), normal);
}

void calibrate_cap_contacts(Vec3x4& contact0, Vec3x4& contact1, U32x4& count, const Vec3x4& c, const Vec3x4& d,
                            F32x4 hl, const CylinderWide& cylinder, const Vec3x4& n, Mask4 mask) {
    const F32x4 plane = select(n.y > 0.0f, cylinder.half_height, -cylinder.half_height);
    // Slides a point along n, not straight down, onto the cap's plane. This divides by n.y, so
    // mask may only hold lanes where n is well away from horizontal.
    auto onto_cap = [&](const Vec3x4& s) { return s - ((s.y - plane) / n.y) * n; };
    const Vec3x4 q0 = onto_cap(c - hl * d);
    const Vec3x4 q1 = onto_cap(c + hl * d);
    const F32x4 dx = q1.x - q0.x, dz = q1.z - q0.z;
    const F32x4 a = dx * dx + dz * dz;
    const F32x4 b = q0.x * dx + q0.z * dz;
    // Solves |q0 + t·(q1 - q0)| = radius in the cap plane. For q0 = (-2, 0), q1 = (2, 0) and
    // radius 1, a is 16, b is -8 and disc is 16, so t is 0.25 and 0.75, which gives x = -1 and 1.
    const F32x4 disc = b * b - a * (q0.x * q0.x + q0.z * q0.z - cylinder.radius * cylinder.radius);
    // If the line misses the circle, both roots collapse to its closest approach and one contact
    // remains.
    const F32x4 root = korvane_math::sqrt(korvane_math::max_ignore_nan(disc, splat(0.0f)));
    // A segment that projects to a point has a near zero, so the divisions are replaced by t = 0.
    const Mask4 flat = a < kFlatSegment;
    const F32x4 zero = splat(0.0f), one = splat(1.0f);
    const F32x4 t_lo = select(flat, zero, clamp((-b - root) / a, zero, one));
    const F32x4 t_hi = select(flat, zero, clamp((-b + root) / a, zero, one));
    const Vec3x4 p0{q0.x + t_lo * dx, plane, q0.z + t_lo * dz};
    const Vec3x4 p1{q0.x + t_hi * dx, plane, q0.z + t_hi * dz};
    contact0 = korvane_math::select(mask, p0, contact0);
    contact1 = korvane_math::select(mask, p1, contact1);
    const U32x4 two{2, 2, 2, 2}, single{1, 1, 1, 1};
    count = select(mask, select(t_hi - t_lo > 0.00001f, two, single), count);
}

void PairWideTest<CapsuleWide, CylinderWide>::test(const CapsuleWide& a, const CylinderWide& b,
                                                   const PairWideTestContext& context,
                                                   Convex4ContactManifoldWide& manifold) {
    if (context.pair_count >= (uint64_t{1} << 31)) velor_utils::fatal(kPairCountOutOfRange);
    const Mask4 inactive = ~context.filled_lanes();
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 d =
        korvane_math::transpose_mul(rotation_b, korvane_math::rotation_matrix(*context.orientation_a).col[1]);
    const Vec3x4 c = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const F32x4 hl = a.half_height;

    const Vec3x4 gap = get_closest_offset_between_line_segment_and_cylinder(c, d, hl, b, inactive);
    const F32x4 gap_length = korvane_math::sqrt(korvane_math::dot(gap, gap));
    const Mask4 pierced = gap_length < kTouching;
    // In pierced lanes the gap is about zero and this value unusable; calibrate_normal_and_depth
    // overwrites it.
    Vec3x4 n = (splat(1.0f) / gap_length) * gap;
    // The huge value keeps pierced lanes from being skipped before their real depth is known.
    F32x4 base = select(pierced, splat(kLargest), -gap_length);
    Mask4 skipped = inactive | (-context.margin > a.radius + base);
    const Mask4 calibrate = pierced & ~skipped;
    if (korvane_math::any(calibrate)) calibrate_normal_and_depth(base, n, c, d, hl, b, calibrate);
    const F32x4 depth_estimate = a.radius + base;
    // Repeated because calibrated lanes only now have their final depth.
    skipped |= -context.margin > depth_estimate;
    if (korvane_math::all(skipped)) {
        manifold.contact_exists[0] = korvane_math::mask_splat(false);
        manifold.contact_exists[1] = korvane_math::mask_splat(false);
        return;
    }

    // Side contacts on the vertical line of the cylinder's side nearest the capsule.
    const F32x4 radial_squared = n.x * n.x + n.z * n.z;
    // A vertical n makes this infinite, but such lanes are replaced by the cap branch below.
    const F32x4 radial_scale = b.radius / korvane_math::sqrt(radial_squared);
    const F32x4 wx = radial_scale * n.x, wz = radial_scale * n.z;
    const F32x4 abs_dy = korvane_math::abs(d.y);
    const F32x4 y_lo = clamp(c.y - hl * abs_dy, -b.half_height, b.half_height);
    const F32x4 y_hi = clamp(c.y + hl * abs_dy, -b.half_height, b.half_height);
    const F32x4 s = ((wx - c.x) * d.x + (wz - c.z) * d.z) /
                    korvane_math::max_ignore_nan(splat(1.0f) - d.y * d.y, splat(kDenominatorFloor));
    const F32x4 y_star = clamp(c.y + d.y * s, y_lo, y_hi);
    const F32x4 twist = n.z * d.x - n.x * d.z;
    // Squared sine of the capsule's tilt out of the plane through n and the cylinder's axis. Up to
    // 0.0004 the blend is 1 and the contacts spread over the shared height; from 0.0225 it is 0
    // and both fall on y_star. The ramp between avoids a sudden jump from two contacts to one.
    const F32x4 m = twist * twist / radial_squared;
    const F32x4 blend = clamp((splat(kParallelBlendStart) - m) * kParallelBlendSlope, splat(0.0f), splat(1.0f));
    const F32x4 y0 = y_star + (y_lo - y_star) * blend;
    const F32x4 y1 = y_star + (y_hi - y_star) * blend;
    Vec3x4 q0{wx, y0, wz};
    Vec3x4 q1{wx, y1, wz};
    const U32x4 two{2, 2, 2, 2}, single{1, 1, 1, 1};
    U32x4 count = select(korvane_math::abs(y0 - y1) < b.half_height * 1e-5f, single, two);
    const Mask4 cap = ~skipped & (korvane_math::abs(n.y) > kCapLane);
    if (korvane_math::any(cap)) calibrate_cap_contacts(q0, q1, count, c, d, hl, b, n, cap);

    const Vec3x4 n_perp = n - korvane_math::dot(n, d) * d;
    const F32x4 perp_squared = korvane_math::dot(n_perp, n_perp);
    const Mask4 along_axis = perp_squared < kAlongAxis;
    // From q, the distance along n to the capsule's axis is -dot(q - c, n_perp) / |n_perp|², and
    // the depth is the radius less that distance.
    F32x4 depth[2] = {a.radius + korvane_math::dot(q0 - c, n_perp) / perp_squared,
                      a.radius + korvane_math::dot(q1 - c, n_perp) / perp_squared};
    // With n along the capsule's axis the quotient above breaks down, so the first contact takes
    // the overall depth and the second is switched off below.
    depth[0] = select(along_axis, depth_estimate, depth[0]);
    const Vec3x4 normal = rotation_b * n;
    const Vec3x4 points[2] = {q0, q1};
    for (int k = 0; k < 2; ++k) {
        // The points lie on the cylinder; moving them back by the depth puts them on the capsule's
        // surface, relative to a.
        manifold.offset_a[k] = rotation_b * points[k] + *context.offset_b - depth[k] * normal;
        manifold.depth[k] = depth[k];
        manifold.feature_id[k] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(k);
    }
    manifold.normal = normal;
    manifold.contact_exists[0] = ~skipped & (depth[0] >= -context.margin);
    manifold.contact_exists[1] =
        ~skipped & reinterpret_cast<Mask4>(count == 2u) & ~along_axis & (depth[1] >= -context.margin);
}

}  // namespace phys_collision
