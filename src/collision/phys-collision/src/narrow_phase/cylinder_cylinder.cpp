/*
 * Builds up to four contacts for each of four cylinder pairs at once, working in B's local frame.
 * A minimum-depth search supplies the normal n, the depth and a witness point; the angle of n to
 * each axis then sorts the remaining lanes into cap-cap, cap-side, side-cap or side-side. Each
 * case places points q on B, and one shared loop measures their depth along n to A's cap or side
 * and turns the results into world axes. The four case masks are disjoint, so a lane takes its
 * points from just one block.
 */
#include <array>
#include <limits>

#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {
namespace {

using lanes::clamp;
using lanes::maximum;
using lanes::minimum;
using lanes::relative_orientation;

using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

constexpr float kShortOffset = 1e-10f;
// Cosine of 45 degrees. A cylinder presents its cap when its axis lies within that angle of the
// normal and its side otherwise, so the cap cases never divide by an axial part of n smaller than
// this.
constexpr float kCapShown = 0.70710677f;
constexpr float kParallelCaps = 0.9999f;
constexpr float kFlatSegment = 1e-12f;
constexpr float kCentred = 1e-14f;
constexpr float kDenominatorFloor = 1e-15f;
// The side-side blend is 1 for m up to about 0.0004, 0 from 0.0225 on and linear between: m =
// 0.01145 gives 0.01105 · 45.248867 = 0.5.
constexpr float kSideBlendStart = 0.0225f;
constexpr float kSideBlendSlope = 45.248867f;
constexpr size_t kSearchIterations = 25;

// A 2-D segment start + t·delta against the circle of the given radius
// around the origin: the lower and upper parameters.
struct Roots {
    F32x4 lower, upper;
};
// Solves |start + t·delta| = radius. A line that misses the circle has its negative discriminant
// raised to zero, so both roots fall on its closest point instead of becoming NaN. A segment too
// short to divide by gets 0 twice. Start (-2, 0), delta (4, 0) and radius 1 give alpha 16, beta -8
// and root 0.25, hence 0.25 and 0.75. The roots are not limited to the segment; callers do that.
Roots circle_roots(F32x4 sx, F32x4 sy, F32x4 dx, F32x4 dy, F32x4 radius) {
    const F32x4 alpha = dx * dx + dy * dy;
    const F32x4 beta = sx * dx + sy * dy;
    const F32x4 root =
        korvane_math::sqrt(maximum(beta * beta - alpha * (sx * sx + sy * sy - radius * radius), splat(0.0f))) / alpha;
    const Mask4 flat = alpha < kFlatSegment;
    const F32x4 middle = -beta / alpha;
    return Roots{select(flat, splat(0.0f), middle - root), select(flat, splat(0.0f), middle + root)};
}

}  // namespace

void PairWideTest<CylinderWide, CylinderWide>::test(const CylinderWide& a, const CylinderWide& b,
                                                    const PairWideTestContext& context,
                                                    Convex4ContactManifoldWide& manifold) {
    const Mask4 inactive = ~context.filled_lanes();
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const UnitQuat3x4 relative = relative_orientation(*context.orientation_b, *context.orientation_a);
    const Mat3x4 axes = korvane_math::rotation_matrix(relative);
    const Vec3x4 p = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const F32x4 p_length = korvane_math::sqrt(dot(p, p));
    // Coincident centres give no direction, so such lanes start from +y; their division by zero is
    // still computed, but select discards it.
    const Vec3x4 initial =
        korvane_math::select(p_length > kShortOffset, (splat(1.0f) / p_length) * p, Vec3x4::broadcast(Vec3::unit(1)));
    const F32x4 size = minimum(maximum(a.half_height, a.radius), maximum(b.half_height, b.radius));
    const DepthSearchSettings settings{std::nullopt, inactive, -context.margin, size * 1e-6f, kSearchIterations,
                                       nullptr,      false};
    // B goes in first, so witness_on_a lies on B's surface and the normal points from B to A. The
    // signs below depend on this argument order.
    const DepthSearchResult found =
        find_minimum_depth(b, a, DepthSearchPose<UnitQuat3x4>{p, relative}, initial, settings);
    const Mask4 skipped = inactive | (-context.margin >= found.depth);
    if (korvane_math::all(skipped)) return;

    const Vec3x4& n = found.normal;
    const Vec3x4& w = found.witness_on_a;
    const Vec3x4& axis = axes.col[1];
    const Vec3x4& e1 = axes.col[0];
    const Vec3x4& e3 = axes.col[2];
    const F32x4 a_dot_n = dot(axis, n);
    const F32x4 cos_a = korvane_math::abs(a_dot_n);
    const F32x4 cos_b = korvane_math::abs(n.y);
    const Mask4 a_cap = cos_a > kCapShown;
    const Mask4 b_cap = cos_b > kCapShown;
    // Since n runs from B to A, A's facing cap is at the end of its axis that points against n,
    // while B's is at the end that points along n.
    const Vec3x4 toward_b = korvane_math::select(a_dot_n > 0.0f, -axis, axis);
    const Vec3x4 cap_a = p + a.half_height * toward_b;
    const F32x4 y_b = select(n.y < 0.0f, -b.half_height, b.half_height);
    // Stepping back by the depth carries the witness from B's surface to A's. Removing the axial
    // part then leaves the point of A's side line level with A's centre, so the line is side_a +
    // s·axis with |s| up to the half height.
    const Vec3x4 witness_a = w - found.depth * n;
    const Vec3x4 side_a = witness_a - dot(witness_a - p, axis) * axis;
    const Vec3x4 radial_a = [&] {
        const Vec3x4 r = dot(e1, n) * e1 + dot(e3, n) * e3;
        return (splat(1.0f) / korvane_math::sqrt(dot(r, r))) * r;
    }();
    // A point moved along n onto A's cap plane, in A's cap coordinates.
    auto on_cap_a = [&](const Vec3x4& x) {
        const Vec3x4 moved = x - (dot(x - cap_a, axis) / a_dot_n) * n;
        return std::array<F32x4, 2>{dot(moved - cap_a, e1), dot(moved - cap_a, e3)};
    };
    // A point moved along n onto B's cap plane y = y_B.
    auto on_cap_b = [&](const Vec3x4& x) { return x - ((x.y - y_b) / n.y) * n; };

    std::array<Vec3x4, 4> q{};
    // Cap-cap lanes whose caps are not parallel keep this witness point in slot 0 as their single
    // contact.
    for (auto& point : q) point = Vec3x4{w.x, y_b, w.z};
    Mask4 exists[4] = {};
    F32x4 zero = splat(0.0f), one = splat(1.0f);

    const Mask4 both_caps = ~skipped & a_cap & b_cap;
    if (korvane_math::any(both_caps)) {
        const Mask4 parallel = maximum(cos_a, cos_b) > kParallelCaps;
        const Vec3x4 moved_centre = on_cap_b(cap_a);
        const F32x4 delta = korvane_math::sqrt(moved_centre.x * moved_centre.x + moved_centre.z * moved_centre.z);
        // With A's cap centre on B's axis there is no direction between the centres, so d becomes
        // +x. The vector e is d turned by 90 degrees within the cap plane.
        const Mask4 off_centre = delta > kCentred;
        const F32x4 dx = select(off_centre, moved_centre.x / delta, one);
        const F32x4 dz = select(off_centre, moved_centre.z / delta, zero);
        const F32x4 ex = dz, ez = -dx;
        // The diameter of B's cap along d, cut by A's circle.
        const Vec3x4 d0{b.radius * dx, y_b, b.radius * dz};
        const Vec3x4 d1{-b.radius * dx, y_b, -b.radius * dz};
        const auto s0 = on_cap_a(d0);
        const auto s1 = on_cap_a(d1);
        const Roots diameter = circle_roots(s0[0], s0[1], s1[0] - s0[0], s1[1] - s0[1], a.radius);
        const F32x4 t0 = maximum(diameter.lower, zero);
        const F32x4 t1 = minimum(diameter.upper, one);
        // The chord on the radical line of the two circles.
        const F32x4 foot =
            select(delta == 0.0f, zero,
                   clamp((delta + (b.radius * b.radius - a.radius * a.radius) / delta) * 0.5f, zero, delta));
        // For parallel caps of radius 1 with centres 1 apart, the diameter runs from 1 to -1 along
        // d and A's circle covers 0 to 2, so t0 = 0 and t1 = 0.5. The foot is at 0.5 and the chord
        // reaches sqrt(0.75), about 0.866, to either side.
        const F32x4 mx = foot * dx, mz = foot * dz;
        const Roots on_b = circle_roots(mx, mz, ex, ez, b.radius);
        const auto m0 = on_cap_a(Vec3x4{mx, y_b, mz});
        const auto m1 = on_cap_a(Vec3x4{mx + ex, y_b, mz + ez});
        const Roots on_a = circle_roots(m0[0], m0[1], m1[0] - m0[0], m1[1] - m0[1], a.radius);
        // Both root pairs use the same parameter along e, so intersecting the ranges leaves the
        // part of the chord inside both circles.
        const F32x4 c0 = maximum(on_b.lower, on_a.lower);
        const F32x4 c1 = minimum(on_b.upper, on_a.upper);
        std::array<Vec3x4, 4> slots{d0 + t0 * (d1 - d0), d0 + t1 * (d1 - d0), Vec3x4{mx + c0 * ex, y_b, mz + c0 * ez},
                                    Vec3x4{mx + c1 * ex, y_b, mz + c1 * ez}};
        // One slot moves toward the witness as the caps stop being parallel.
        const F32x4 blend =
            clamp((cos_a - kParallelCaps) * 20000.0f, zero, one) * clamp((cos_b - kParallelCaps) * 20000.0f, zero, one);
        const F32x4 ux = w.x - mx, uz = w.z - mz;
        // The larger component of the witness's offset from the foot picks the diameter or the
        // chord, and its sign picks the end. At blend 0 that slot sits on the witness, the same
        // point the non-parallel case keeps; with both cosines at 0.99995 or more it stays where
        // it was.
        const F32x4 u_d = ux * dx + uz * dz, u_e = ux * ex + uz * ez;
        const Mask4 along_d = korvane_math::abs(u_d) > korvane_math::abs(u_e);
        const Mask4 moves[4] = {along_d & (u_d > 0.0f), along_d & ~(u_d > 0.0f), ~along_d & (u_e < 0.0f),
                                ~along_d & ~(u_e < 0.0f)};
        for (int k = 0; k < 4; ++k) {
            const Vec3x4 toward{w.x + (slots[k].x - w.x) * blend, y_b, w.z + (slots[k].z - w.z) * blend};
            slots[k] = korvane_math::select(moves[k], toward, slots[k]);
        }
        q[0] = korvane_math::select(both_caps & parallel, slots[0], q[0]);
        for (int k = 1; k < 4; ++k) q[k] = korvane_math::select(both_caps, slots[k], q[k]);
        exists[0] |= both_caps;
        exists[1] |= both_caps & parallel & (t1 > t0);
        exists[2] |= both_caps & parallel & (t1 > t0);
        exists[3] |= both_caps & parallel & (t1 > t0) & (c1 > c0);
    }
    const Mask4 only_a_cap = ~skipped & a_cap & ~b_cap;
    if (korvane_math::any(only_a_cap)) {
        // Sampling B's side line at y = 0 and y = 1 makes the root parameter equal to y, so it can
        // be clamped to B's half height directly. The lower end is clamped both ways to keep slot
        // 0 on B even if A's cap misses the line; the upper end needs no lower clamp because slot
        // 1 must exceed y_lo to exist.
        const auto l0 = on_cap_a(Vec3x4{w.x, zero, w.z});
        const auto l1 = on_cap_a(Vec3x4{w.x, one, w.z});
        const Roots roots = circle_roots(l0[0], l0[1], l1[0] - l0[0], l1[1] - l0[1], a.radius);
        const F32x4 y_lo = clamp(roots.lower, -b.half_height, b.half_height);
        const F32x4 y_hi = minimum(roots.upper, b.half_height);
        q[0] = korvane_math::select(only_a_cap, Vec3x4{w.x, y_lo, w.z}, q[0]);
        q[1] = korvane_math::select(only_a_cap, Vec3x4{w.x, y_hi, w.z}, q[1]);
        exists[0] |= only_a_cap;
        exists[1] |= only_a_cap & (y_hi > y_lo);
    }
    const Mask4 only_b_cap = ~skipped & ~a_cap & b_cap;
    if (korvane_math::any(only_b_cap)) {
        // The same cut with the roles exchanged: A's side line is slid along n onto B's cap plane,
        // and s is the distance from A's mid-height.
        const Vec3x4 s0 = on_cap_b(side_a);
        const Vec3x4 s1 = on_cap_b(side_a + axis);
        const Roots roots = circle_roots(s0.x, s0.z, s1.x - s0.x, s1.z - s0.z, b.radius);
        const F32x4 s_lo = clamp(roots.lower, -a.half_height, a.half_height);
        const F32x4 s_hi = minimum(roots.upper, a.half_height);
        q[0] = korvane_math::select(only_b_cap, on_cap_b(side_a + s_lo * axis), q[0]);
        q[1] = korvane_math::select(only_b_cap, on_cap_b(side_a + s_hi * axis), q[1]);
        exists[0] |= only_b_cap;
        exists[1] |= only_b_cap & (s_hi > s_lo);
    }
    const Mask4 sides = ~skipped & ~a_cap & ~b_cap;
    if (korvane_math::any(sides)) {
        const F32x4 reach = a.half_height * korvane_math::abs(axis.y);
        const F32x4 y_lo = clamp(side_a.y - reach, -b.half_height, b.half_height);
        const F32x4 y_hi = clamp(side_a.y + reach, -b.half_height, b.half_height);
        // This s brings A's side line closest to B's axis. The divisor is the squared horizontal
        // length of A's axis, floored because parallel cylinders would make it zero.
        const F32x4 s =
            -(side_a.x * axis.x + side_a.z * axis.z) / maximum(one - axis.y * axis.y, splat(kDenominatorFloor));
        const F32x4 y_star = clamp(side_a.y + axis.y * s, y_lo, y_hi);
        // Twist measures how far A's axis leans across the normal in B's horizontal plane. Little
        // twist keeps both ends of the overlap; more twist draws y0 and y1 together onto y_star,
        // until y1 > y0 fails and one contact remains.
        const F32x4 twist = n.z * axis.x - n.x * axis.z;
        const F32x4 m = twist * twist / (n.x * n.x + n.z * n.z);
        const F32x4 f = clamp((splat(kSideBlendStart) - m) * kSideBlendSlope, zero, one);
        const F32x4 y0 = y_star + (y_lo - y_star) * f;
        const F32x4 y1 = y_star + (y_hi - y_star) * f;
        q[0] = korvane_math::select(sides, Vec3x4{w.x, y0, w.z}, q[0]);
        q[1] = korvane_math::select(sides, Vec3x4{w.x, y1, w.z}, q[1]);
        exists[0] |= sides;
        exists[1] |= sides & (y1 > y0);
    }

    // Depth along n from each point to A's facing cap or side.
    const Mask4 to_cap = a_cap;
    const Vec3x4 origin = korvane_math::select(to_cap, cap_a, side_a);
    const Vec3x4 plane = korvane_math::select(to_cap, toward_b, radial_a);
    // The same plane vector appears above and below the division, so its sign cancels: toward_b
    // points at B and radial_a away from it, yet overlap is positive for both. With n = +y, B's
    // cap at y = 1 and A's at y = 0.9, the depth is (0.1 · -1) / -1 = 0.1.
    const F32x4 facing = dot(n, plane);
    const Vec3x4 normal = rotation_b * n;
    manifold.normal = normal;
    for (int slot = 0; slot < 4; ++slot) {
        const F32x4 depth = dot(q[slot] - origin, plane) / facing;
        manifold.depth[slot] = depth;
        // The point q lies on B, so taking off the depth along the normal stores the matching
        // point on A, relative to A's centre in world axes.
        manifold.offset_a[slot] = rotation_b * (q[slot] - p) - depth * normal;
        manifold.feature_id[slot] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(slot);
        manifold.contact_exists[slot] = exists[slot] & (depth >= -context.margin);
    }
}

}  // namespace phys_collision
