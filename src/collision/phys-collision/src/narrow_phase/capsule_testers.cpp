/*
 * Builds contact manifolds for a capsule against a capsule or a cuboid, four independent pairs at
 * a time, one per vector lane. Choices are made with lane selects, so both outcomes are computed
 * and the unwanted one is dropped, even where it divided by zero. Each tester first settles on a
 * single unit normal, directed from B toward A, and then places up to two contacts at rising
 * parameters along A's axis. Offsets are relative to A's centre and lie one radius from its axis
 * against the normal. Positive depth means overlap, and a contact exists only if its depth reaches
 * minus the margin.
 */
#include "phys_collision/narrow_phase/capsule_testers.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kLengthEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kDenominatorFloor = 1e-15f;
constexpr float kSquaredEpsilon = 1e-10f;
constexpr float kParallelBlendStart = 0.0025f;
constexpr float kParallelBlendSlope = 416.66666f;  // nearest float32 to 1 / 0.0024
constexpr float kFaceClipTolerance = 0.001f;

// The upper bound is applied last, so if lo ever exceeds hi the result is hi.
F32x4 clamp(F32x4 v, F32x4 lo, F32x4 hi) {
    return korvane_math::min_ignore_nan(korvane_math::max_ignore_nan(v, lo), hi);
}
// Zero maps to -1, so the result is never 0 and a centre lying exactly on a mid-plane still gets a
// definite side.
F32x4 sign_of(F32x4 v) { return select(v <= 0.0f, splat(-1.0f), splat(1.0f)); }
// Comparisons with NaN are false, so a NaN in either argument yields a. Passing the running bound
// first therefore keeps it when the new value is NaN.
F32x4 max4(F32x4 a, F32x4 b) { return select(b > a, b, a); }
F32x4 min4(F32x4 a, F32x4 b) { return select(b < a, b, a); }

// There is no guard for zero length; callers must swap out a vanishing vector beforehand.
Vec3x4 normalized(const Vec3x4& v) { return (splat(1.0f) / korvane_math::sqrt(korvane_math::dot(v, v))) * v; }

// Component i of a wide vector.
F32x4& component(Vec3x4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
F32x4 component(const Vec3x4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

}  // namespace

void PairWideTest<CapsuleWide, CapsuleWide>::test(const CapsuleWide& a, const CapsuleWide& b,
                                                  const PairWideTestContext& context,
                                                  Convex4ContactManifoldWide& manifold) {
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Vec3x4 axis_a = rotation_a.col[1];
    const Vec3x4 axis_b = korvane_math::rotation_matrix(*context.orientation_b).col[1];
    const Vec3x4& d = *context.offset_b;
    const F32x4 ab = korvane_math::dot(axis_a, axis_b);
    const F32x4 ad = korvane_math::dot(axis_a, d);
    const F32x4 bd = korvane_math::dot(axis_b, d);
    // Closest points of the two infinite lines: s runs along A's axis from A's centre, t along B's
    // axis from B's centre. The floor keeps the division finite when the axes are parallel and 1 -
    // ab² reaches zero.
    const F32x4 s = (ad - ab * bd) / max4(splat(1.0f) - ab * ab, splat(kDenominatorFloor));
    const F32x4 t = ab * s - bd;
    const F32x4 reach_b = b.half_height * korvane_math::abs(ab);
    const F32x4 reach_a = a.half_height * korvane_math::abs(ab);
    // The stretch of A's axis covered by B's segment when projected onto it, cut to A's own
    // length. With parallel axes, both half heights 1 and ad = 1.5, this gives 0.5 to 1. If B lies
    // wholly past one end, both limits collapse onto that end. t_lo and t_hi do the same for B.
    const F32x4 s_min = clamp(ad - reach_b, -a.half_height, a.half_height);
    const F32x4 s_max = clamp(ad + reach_b, -a.half_height, a.half_height);
    const F32x4 t_lo = clamp(-bd - reach_a, -b.half_height, b.half_height);
    const F32x4 t_hi = clamp(-bd + reach_a, -b.half_height, b.half_height);
    const F32x4 s_c = clamp(s, s_min, s_max);
    const F32x4 t_c = clamp(t, t_lo, t_hi);
    const Vec3x4 p = s_c * axis_a - (d + t_c * axis_b);
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(p, p));
    // When the axes touch or cross, p has no usable direction, so A's local x axis is taken, which
    // is perpendicular to A's capsule axis.
    const Vec3x4 n = korvane_math::select(length > kLengthEpsilon, (splat(1.0f) / length) * p, rotation_a.col[0]);

    const Vec3x4 bn = korvane_math::cross(axis_b, n);
    const F32x4 bn_squared = korvane_math::dot(bn, bn);
    const F32x4 twist = korvane_math::dot(axis_a, bn);
    // Squared sine of the angle by which A's axis leaves the plane spanned by B's axis and the
    // normal. If B's axis runs along the normal that plane is undefined, and w is set to 0 instead
    // of dividing by almost nothing.
    const F32x4 w = select(bn_squared < kSquaredEpsilon, splat(0.0f), twist * twist / bn_squared);
    // Fades between one contact and two so that the manifold does not jump as the capsules turn:
    // blend is 1 up to w = 0.0001, about 0.5 at w = 0.0013 and 0 from w = 0.0025.
    const F32x4 blend = clamp((splat(kParallelBlendStart) - w) * kParallelBlendSlope, splat(0.0f), splat(1.0f));
    // A blend of 0 leaves both points at the closest point; a blend of 1 spreads them to the ends
    // of the shared stretch.
    const F32x4 s_k[2] = {s_c + (s_min - s_c) * blend, s_c + (s_max - s_c) * blend};
    const Mask4 nearly_perpendicular = korvane_math::abs(ab) < kLengthEpsilon;
    const F32x4 b_dot_n = korvane_math::dot(axis_b, n);
    for (int k = 0; k < 2; ++k) {
        // The point of B's axis with the same coordinate along A's axis. This divides by ab, so
        // for nearly perpendicular axes the result is meaningless and the select below uses the
        // closest distance instead.
        const F32x4 t_k = clamp((s_k[k] - ad) / ab, t_lo, t_hi);
        const F32x4 distance =
            select(nearly_perpendicular, length, korvane_math::dot(n, s_k[k] * axis_a - d) - b_dot_n * t_k);
        manifold.depth[k] = a.radius + b.radius - distance;
        manifold.offset_a[k] = s_k[k] * axis_a - a.radius * n;
        manifold.feature_id[k] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(k);
    }
    manifold.normal = n;
    manifold.contact_exists[0] = manifold.depth[0] >= -context.margin;
    // Points that have merged count once. The comparison is strict, so a capsule with zero half
    // height also gets a single contact.
    manifold.contact_exists[1] =
        (manifold.depth[1] >= -context.margin) & ((s_k[1] - s_k[0]) > a.half_height * kLengthEpsilon);
}

void PairWideTest<CapsuleWide, CuboidWide>::test(const CapsuleWide& a, const CuboidWide& b,
                                                 const PairWideTestContext& context,
                                                 Convex4ContactManifoldWide& manifold) {
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 axis_world = korvane_math::rotation_matrix(*context.orientation_a).col[1];
    // In the cuboid's frame.
    const Vec3x4 c = korvane_math::transpose_mul(rotation_b, -*context.offset_b);
    const Vec3x4 d = korvane_math::transpose_mul(rotation_b, axis_world);
    const Vec3x4& h = b.half_extents;
    const F32x4 hl = a.half_height;

    // The cuboid corner nearest the axis point closest to the cuboid's centre.
    const F32x4 t0 = clamp(korvane_math::dot(c, d), -hl, hl);
    const Vec3x4 q = c - t0 * d;
    Vec3x4 corner;
    for (int i = 0; i < 3; ++i) {
        component(corner, i) = select(component(q, i) < 0.0f, -component(h, i), component(h, i));
    }

    // Edges through the corner along x, y, z; then the face axes.
    Vec3x4 best_normal = Vec3x4::zero();
    F32x4 best_depth = splat(0.0f);
    F32x4 s_star = splat(0.0f);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const F32x4 di = component(d, i), dj = component(d, j), dk = component(d, k);
        const F32x4 ci = component(c, i), cj = component(c, j), ck = component(c, k);
        const F32x4 ej = component(corner, j), ek = component(corner, k);
        const F32x4 hi_ = component(h, i);
        // Along edge i only the j and k components separate the two lines, so the best s divides
        // this projection by dj² + dk², written as 1 - di².
        const F32x4 projection = dj * (ej - cj) + dk * (ek - ck);
        F32x4 s = projection / max4(splat(1.0f) - di * di, splat(kDenominatorFloor));
        // Axis parameter of the edge's midpoint. Adding and subtracting |di|·h_i gives the stretch
        // of the axis that the edge covers, and s is held inside it.
        const F32x4 m = projection - ci * di;
        const F32x4 s_lo = clamp(m - korvane_math::abs(di) * hi_, -hl, hl);
        const F32x4 s_hi = clamp(m + korvane_math::abs(di) * hi_, -hl, hl);
        s = clamp(s, s_lo, s_hi);
        F32x4 x = ci + di * s;
        // The same limit in reverse: x stays on the part of the edge that the capsule's axis
        // covers.
        x = clamp(x, clamp(ci - hl * korvane_math::abs(di), -hi_, hi_),
                  clamp(ci + hl * korvane_math::abs(di), -hi_, hi_));
        const Vec3x4 point = c + s * d;
        Vec3x4 edge_point;
        component(edge_point, i) = x;
        component(edge_point, j) = ej;
        component(edge_point, k) = ek;
        const Vec3x4 gap = point - edge_point;
        // Fallbacks: the edge axis crossed with the capsule axis, then the next axis.
        Vec3x4 across;
        component(across, i) = splat(0.0f);
        component(across, j) = -dk;
        component(across, k) = dj;
        const Vec3x4 next_axis = Vec3x4::broadcast(Vec3::unit(static_cast<size_t>(j)));
        Vec3x4 n = korvane_math::select(dj * dj + dk * dk < kSquaredEpsilon, next_axis, across);
        // The gap between the closest points is the preferred direction. It overrides the
        // fallbacks unless the axis practically touches the edge, where normalising it would
        // amplify rounding noise.
        n = korvane_math::select(korvane_math::dot(gap, gap) >= kSquaredEpsilon, gap, n);
        // Turns the direction away from the cuboid's centre, so the normal points toward the
        // capsule.
        n = korvane_math::select(korvane_math::dot(c, n) < 0.0f, -n, n);
        n = normalized(n);
        // Cuboid extent along n minus the position of the axis point. The capsule radius is left
        // out here and in the face depths because it would shift every candidate equally.
        const F32x4 depth = korvane_math::abs(n.x) * h.x + korvane_math::abs(n.y) * h.y + korvane_math::abs(n.z) * h.z -
                            korvane_math::dot(n, point);
        // The first edge is accepted unconditionally, since the initial depth of 0 is only a
        // placeholder.
        const Mask4 better = i == 0 ? korvane_math::mask_splat(true) : depth < best_depth;
        best_depth = select(better, depth, best_depth);
        best_normal = korvane_math::select(better, n, best_normal);
        s_star = select(better, s, s_star);
    }
    for (int i = 0; i < 3; ++i) {
        const F32x4 ci = component(c, i);
        const F32x4 depth = hl * korvane_math::abs(component(d, i)) + component(h, i) - korvane_math::abs(ci);
        Vec3x4 n = Vec3x4::zero();
        component(n, i) = sign_of(ci);
        // The comparison is strict, so a tie keeps the edge normal. s_star is not updated here:
        // even when a face wins, it remains the axis point nearest to the best edge.
        const Mask4 better = depth < best_depth;
        best_depth = select(better, depth, best_depth);
        best_normal = korvane_math::select(better, n, best_normal);
    }
    const Vec3x4& n = best_normal;

    // The face to clip against: sign(c_i)·axis_i maximising n_i·sign(c_i), ties to z, then y, then x.
    F32x4 face_score = n.z * sign_of(c.z);
    U32x4 face_axis{2, 2, 2, 2};
    for (uint32_t i : {1u, 0u}) {
        const F32x4 score = component(n, static_cast<int>(i)) * sign_of(component(c, static_cast<int>(i)));
        const Mask4 better = score > face_score;
        face_score = select(better, score, face_score);
        face_axis = select(better, U32x4{i, i, i, i}, face_axis);
    }
    Vec3x4 face = Vec3x4::zero();
    F32x4 face_half = splat(0.0f);
    for (uint32_t i = 0; i < 3; ++i) {
        const Mask4 chosen = reinterpret_cast<Mask4>(face_axis == i);
        component(face, static_cast<int>(i)) = select(chosen, sign_of(component(c, static_cast<int>(i))), splat(0.0f));
        face_half = select(chosen, component(h, static_cast<int>(i)), face_half);
    }
    const F32x4 alpha = max4(korvane_math::dot(n, face), splat(kDenominatorFloor));
    // dist(t) = ((c + t·d)·f − h_f)/α, linear in t.
    const F32x4 dist_0 = (korvane_math::dot(c, face) - face_half) / alpha;
    const F32x4 dist_slope = korvane_math::dot(d, face) / alpha;

    // The part of the axis whose projection along n lies over the face, widened by ε.
    const F32x4 epsilon = splat(kFaceClipTolerance) * min4(max4(max4(h.x, h.y), h.z), max4(hl, a.radius));
    F32x4 lo = splat(-std::numeric_limits<float>::infinity());
    F32x4 hi = splat(std::numeric_limits<float>::infinity());
    Mask4 empty = korvane_math::mask_splat(false);
    for (int i = 0; i < 3; ++i) {
        // Tangent axes are the two that are not the face axis.
        const Mask4 is_tangent = reinterpret_cast<Mask4>(face_axis != static_cast<uint32_t>(i));
        // Coordinate i of the axis point slid along n onto the face plane, written as start +
        // slope·t.
        const F32x4 start = component(c, i) - component(n, i) * dist_0;
        const F32x4 slope = component(d, i) - component(n, i) * dist_slope;
        const F32x4 bound = component(h, i) + epsilon;
        // With no slope there is no crossing to solve for: the coordinate is either within bounds
        // for every t, which adds no limit, or outside for every t, which empties the interval.
        const Mask4 flat = korvane_math::abs(slope) < kDenominatorFloor;
        const F32x4 t1 = (-bound - start) / slope;
        const F32x4 t2 = (bound - start) / slope;
        const F32x4 enter = min4(t1, t2);
        const F32x4 leave = max4(t1, t2);
        lo = select(is_tangent & ~flat, max4(lo, enter), lo);
        hi = select(is_tangent & ~flat, min4(hi, leave), hi);
        empty |= is_tangent & flat & (korvane_math::abs(start) > bound);
    }
    const Mask4 overlap = ~empty & (hi >= lo);
    const F32x4 lo_clamped = clamp(lo, -hl, hl);
    const F32x4 hi_clamped = clamp(hi, -hl, hl);
    // The interval is stretched to include s_star, so the closest point is never lost. Without
    // overlap both parameters equal s_star, and the test for the second contact then drops it.
    const F32x4 t_k[2] = {select(overlap, min4(lo_clamped, s_star), s_star),
                          select(overlap, max4(hi_clamped, s_star), s_star)};

    const Vec3x4 n_world = rotation_b * n;
    for (int k = 0; k < 2; ++k) {
        manifold.offset_a[k] = t_k[k] * axis_world - a.radius * n_world;
        manifold.depth[k] = a.radius - (dist_0 + dist_slope * t_k[k]);
        manifold.feature_id[k] = U32x4{0, 0, 0, 0} + static_cast<uint32_t>(k);
    }
    manifold.normal = n_world;
    manifold.contact_exists[0] = manifold.depth[0] >= -context.margin;
    manifold.contact_exists[1] = (manifold.depth[1] >= -context.margin) & ((t_k[1] - t_k[0]) > hl * kLengthEpsilon);
}

}  // namespace phys_collision
