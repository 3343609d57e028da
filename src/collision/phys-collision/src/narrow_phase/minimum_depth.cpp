/*
 * Building blocks for an iterative minimum-depth search that handles four shape pairs at once, one
 * per SIMD lane. The support_point overloads answer, in the shape's own frame, which point lies
 * farthest along a direction, and rotate carries vectors between frames. next_normal_and_simplex
 * folds a new support vertex into a simplex of at most three, finds the simplex point closest to a
 * target on the best normal so far, and derives the next direction to try from it. Lanes advance
 * together, so both sides of a choice may be computed and masks decide which result a lane keeps.
 */
#include "phys_collision/narrow_phase/minimum_depth.hpp"

#include "phys_collision/narrow_phase/lane_math.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

// Compared with squared side lengths, so it means sides shorter than 1e-7.
constexpr float kPointLike = 1e-14f;
// Serves two unrelated tests: the squared length of the simplex normal, and the length of the
// scaled direction in the ellipsoid overload. Changing it moves both.
constexpr float kFlat = 1.1920929e-7f;
constexpr float kShortCandidate = 1e-6f;
constexpr float kAxisDirection = 1e-8f;

// sgn with +1 for +0 and −1 for −0.
F32x4 sign_of(F32x4 v) {
    const U32x4 bits = reinterpret_cast<U32x4>(v) & 0x80000000u;
    return reinterpret_cast<F32x4>(bits | reinterpret_cast<U32x4>(splat(1.0f)));
}

using lanes::normalized;

// min(max(x, 0), 1), NaN giving 0.
F32x4 clamp01(F32x4 x) { return select(x > 0.0f, select(x < 1.0f, x, splat(1.0f)), splat(0.0f)); }

// (A vertex is taken in few lanes an iteration: where none, the slot stays as it is.)
void take(DepthSimplexVertexWide& slot, Mask4 where, const Vec3x4& support, const Vec3x4& on_a) {
    if (!korvane_math::any(where)) return;
    slot.support = korvane_math::select(where, support, slot.support);
    slot.support_on_a = korvane_math::select(where, on_a, slot.support_on_a);
}

}  // namespace

// Expands q·v·q⁻¹ into two cross products, which holds only for a unit quaternion; the inverse
// just negates the vector part. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), on v = (1, 0,
// 0) gives t = (0, 1.4142, 0), w·t = (0, 1, 0) and axis × t = (−1, 0, 0), so the result is (0, 1,
// 0).
Vec3x4 rotate(const UnitQuat3x4& q, const Vec3x4& v, bool inverse) {
    const Vec3x4 axis = inverse ? Vec3x4{-q.x, -q.y, -q.z} : Vec3x4{q.x, q.y, q.z};
    const Vec3x4 t = splat(2.0f) * korvane_math::cross(axis, v);
    return v + q.w * t + korvane_math::cross(axis, t);
}

Vec3x4 support_point(const SphereWide& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    return s.radius * normalized(d);
}

// A sphere's support point moved to one end of the core segment. A d.y of +0 picks the upper end
// and −0 the lower, so a sideways direction still lands on an end and not between them.
Vec3x4 support_point(const CapsuleWide& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    Vec3x4 p = s.radius * normalized(d);
    p.y = p.y + s.half_height * sign_of(d.y);
    return p;
}

Vec3x4 support_point(const CylinderWide& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    const F32x4 rho = korvane_math::sqrt(d.x * d.x + d.z * d.z);
    const F32x4 y = select(d.y > 0.0f, s.half_height, -s.half_height);
    const Mask4 off_axis = rho > kAxisDirection;
    const F32x4 scale = s.radius / rho;
    return Vec3x4{select(off_axis, scale * d.x, splat(0.0f)), y, select(off_axis, scale * d.z, splat(0.0f))};
}

Vec3x4 support_point(const CuboidWide& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    return Vec3x4{s.half_extents.x * sign_of(d.x), s.half_extents.y * sign_of(d.y), s.half_extents.z * sign_of(d.z)};
}

// The support point is r²·d / |r·d|, componentwise. With semi-axes (2, 1, 1) and d = (1, 0, 0),
// scaled is (2, 0, 0), its length 2, and the point (4, 0, 0) / 2 = (2, 0, 0). A length that is too
// small or NaN falls back to the tip of the x semi-axis.
Vec3x4 support_point(const EllipsoidWide& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    const Vec3x4& r = s.semi_axes;
    const Vec3x4 scaled{r.x * d.x, r.y * d.y, r.z * d.z};
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(scaled, scaled));
    const Mask4 usable = length >= kFlat;  // 2^-23
    const Vec3x4 point = (splat(1.0f) / length) * Vec3x4{r.x * scaled.x, r.y * scaled.y, r.z * scaled.z};
    return korvane_math::select(usable, point, Vec3x4{r.x, splat(0.0f), splat(0.0f)});
}

Vec3x4 support_point(const TriangleVertices& s, const Vec3x4& d, const ShapeContainer*, Mask4) {
    return s.support_point_local(d).points;
}

Vec3x4 support_point(const ConvexHullWide& s, const Vec3x4& d, const ShapeContainer* container, Mask4 skip) {
    return s.support_point_local_masked(d, container, skip).points;
}

// Lanes already terminated keep their supports, weights and denominator, but their existence flags
// and, unless every lane is done, next_normal are overwritten. A null vertex starts from slot a
// alone, which must then hold a support point in the live lanes.
void next_normal_and_simplex(const DepthSimplexNewVertex* vertex, F32x4 epsilon, const Vec3x4& best_normal,
                             F32x4 best_depth, Mask4& terminated, Vec3x4& next_normal, DepthSimplexWide& simplex,
                             bool overshoot) {
    using korvane_math::cross;
    using korvane_math::dot;
    const Mask4 live = ~terminated;
    // The point on the best normal at its depth, or the origin while the shapes are apart.
    const Vec3x4 target = select(best_depth > 0.0f, best_depth, splat(0.0f)) * best_normal;
    const F32x4 outer = epsilon - best_depth;
    // While apart the target is the origin, so the gap itself is added to the tolerance: depth
    // −0.5 with epsilon 0.01 gives a radius of 0.51.
    const F32x4 radius_squared = select(best_depth <= 0.0f, outer * outer, epsilon * epsilon);

    DepthSimplexVertexWide& a = simplex.a;
    DepthSimplexVertexWide& b = simplex.b;
    DepthSimplexVertexWide& c = simplex.c;
    if (vertex != nullptr) {
        // A full simplex must give up one vertex. The signs tell on which side of the plane
        // through the new vertex, the target and n each old vertex lies; c goes when neither a nor
        // b qualifies.
        const Mask4 full = a.exists & b.exists & c.exists;
        const Vec3x4 n = cross(b.support - a.support, a.support - c.support);
        const Vec3x4 p = cross(n, vertex->support - target);
        const F32x4 da = dot(vertex->support - a.support, p);
        const F32x4 db = dot(vertex->support - b.support, p);
        const F32x4 dc = dot(vertex->support - c.support, p);
        const Mask4 replace_a = (dc < 0.0f) & (db >= 0.0f);
        const Mask4 replace_b = ~replace_a & (da < 0.0f) & (dc >= 0.0f);
        const Mask4 replace_c = ~replace_a & ~replace_b;
        // Empty slots take the new vertex together, so two of them hold duplicates. The resulting
        // zero-length side is dealt with in the edge step.
        take(a, live & (~a.exists | (full & replace_a)), vertex->support, vertex->support_on_a);
        take(b, live & (~b.exists | (full & replace_b)), vertex->support, vertex->support_on_a);
        take(c, live & (~c.exists | (full & replace_c)), vertex->support, vertex->support_on_a);
    } else {
        take(b, live & ~b.exists, a.support, a.support_on_a);
        take(c, live & ~c.exists, a.support, a.support_on_a);
    }
    a.exists |= live;
    b.exists |= live;
    c.exists |= live;
    // Weights start as vertex a alone over a denominator of 1, so a lane that stops before the
    // edge or face step still has usable ones.
    a.weight = select(live, splat(1.0f), a.weight);
    b.weight = select(live, splat(0.0f), b.weight);
    c.weight = select(live, splat(0.0f), c.weight);
    simplex.weight_denominator = select(live, splat(1.0f), simplex.weight_denominator);

    const Vec3x4 ab = b.support - a.support;
    const Vec3x4 bc = c.support - b.support;
    const Vec3x4 ca = a.support - c.support;
    const Vec3x4 n = cross(ab, ca);
    const F32x4 nn = dot(n, n);
    // Barycentric weights scaled by nn: alpha belongs to a, beta to b, gamma to c. A negative one
    // puts the target's projection outside the triangle.
    const F32x4 alpha = dot(cross(bc, b.support - target), n);
    const F32x4 gamma = dot(cross(ab, a.support - target), n);
    const F32x4 beta = nn - alpha - gamma;
    const F32x4 ab2 = dot(ab, ab), bc2 = dot(bc, bc), ca2 = dot(ca, ca);
    // The longest side squared (the largest that is a number) below kPointLike: every side that is
    // a number is below it, and one is.
    const Mask4 point_like = ~(ab2 >= kPointLike) & ~(bc2 >= kPointLike) & ~(ca2 >= kPointLike) &
                             ((ab2 == ab2) | (bc2 == bc2) | (ca2 == ca2));
    // This bound is absolute, not relative to the sides: perpendicular legs of 0.01 give nn = 1e-8
    // and are handled by edges, without a face normal.
    const Mask4 flat = ~point_like & (nn < kFlat);
    const Vec3x4 to_a = a.support - target;
    terminated |= point_like & (dot(to_a, to_a) < radius_squared);
    // The smallest weight that is a number below zero: one of them is.
    const Mask4 outside = (alpha < 0.0f) | (beta < 0.0f) | (gamma < 0.0f);
    const Mask4 edge_lanes = (outside | flat) & ~terminated;

    Vec3x4 candidate = target - a.support;
    U32x4 code{1, 1, 1, 1};
    if (korvane_math::any(edge_lanes)) {
        // A zero-length side gives 0/0 here, which clamp01 turns into 0, the side's start.
        const F32x4 t_ab = clamp01(dot(target - a.support, ab) / ab2);
        const F32x4 t_bc = clamp01(dot(target - b.support, bc) / bc2);
        const F32x4 t_ca = clamp01(dot(target - c.support, ca) / ca2);
        const Vec3x4 q_ab = a.support + t_ab * ab;
        const Vec3x4 q_bc = b.support + t_bc * bc;
        const Vec3x4 q_ca = c.support + t_ca * ca;
        const Vec3x4 g_ab = target - q_ab, g_bc = target - q_bc, g_ca = target - q_ca;
        const F32x4 d_ab = dot(g_ab, g_ab), d_bc = dot(g_bc, g_bc), d_ca = dot(g_ca, g_ca);
        // Zero-length sides are left out as rivals, otherwise a duplicate vertex could tie with
        // the real edge. On equal distances the later edge wins.
        const Mask4 on_ab = ((bc2 == 0.0f) | (d_bc > d_ab)) & ((ca2 == 0.0f) | (d_ca > d_ab));
        const Mask4 on_bc = ~on_ab & ((ca2 == 0.0f) | (d_ca > d_bc));
        const F32x4 chosen_distance = select(on_ab, d_ab, select(on_bc, d_bc, d_ca));
        terminated |= edge_lanes & (radius_squared >= chosen_distance);
        const Vec3x4 gap = korvane_math::select(on_ab, g_ab, korvane_math::select(on_bc, g_bc, g_ca));
        candidate = korvane_math::select(edge_lanes, gap, candidate);
        const F32x4 t = select(on_ab, t_ab, select(on_bc, t_bc, t_ca));
        const Mask4 at_start = t == 0.0f;
        const Mask4 at_end = t == 1.0f;
        // Codes for t = 0, 0 < t < 1, t = 1 per edge.
        auto code_of = [&](uint32_t start, uint32_t middle, uint32_t end) {
            return select(at_start, U32x4{start, start, start, start},
                          select(at_end, U32x4{end, end, end, end}, U32x4{middle, middle, middle, middle}));
        };
        // Bit 1 stands for a, 2 for b, 4 for c. A closest point inside edge bc gives 6, which
        // frees slot a for the next support vertex.
        const U32x4 edge_code = select(on_ab, code_of(1, 3, 2), select(on_bc, code_of(2, 6, 4), code_of(4, 5, 1)));
        code = select(edge_lanes, edge_code, code);
        const F32x4 one_minus = splat(1.0f) - t;
        a.weight = select(edge_lanes, select(on_ab, one_minus, select(on_bc, splat(0.0f), t)), a.weight);
        b.weight = select(edge_lanes, select(on_ab, t, select(on_bc, one_minus, splat(0.0f))), b.weight);
        c.weight = select(edge_lanes, select(on_ab, splat(0.0f), select(on_bc, t, one_minus)), c.weight);
    }
    const Mask4 face_lanes = ~terminated & ~point_like & ~flat & ~outside;
    if (korvane_math::any(face_lanes)) {
        // The winding of the simplex is arbitrary, so the normal is turned to agree with the best
        // one.
        const Vec3x4 face_normal = korvane_math::select(dot(best_normal, n) < 0.0f, -n, n);
        const F32x4 height = dot(to_a, face_normal);
        // The squared distance to the plane is height² / nn; multiplying through avoids the
        // division. With nn = 4 and height 0.2 the distance is 0.1.
        terminated |= face_lanes & (radius_squared * nn >= height * height);
        candidate = korvane_math::select(face_lanes, face_normal, candidate);
        code = select(face_lanes, U32x4{7, 7, 7, 7}, code);
        a.weight = select(face_lanes, alpha, a.weight);
        b.weight = select(face_lanes, beta, b.weight);
        c.weight = select(face_lanes, gamma, c.weight);
        simplex.weight_denominator = select(face_lanes, nn, simplex.weight_denominator);
    }
    a.exists = reinterpret_cast<Mask4>((code & 1u) != 0u);
    b.exists = reinterpret_cast<Mask4>((code & 2u) != 0u);
    c.exists = reinterpret_cast<Mask4>((code & 4u) != 0u);
    // next_normal stays untouched when no lane needs another direction.
    if (korvane_math::all(terminated)) return;
    if (overshoot) {
        // Overshoot steps four gaps past the target: a target of (0, 1, 0) with a gap of (0.1, 0,
        // 0) gives (0.4, 1, 0) before normalising. Face lanes already hold a normal and are left
        // alone.
        const Mask4 push = ~(best_depth <= 0.0f) & ~face_lanes;
        candidate = korvane_math::select(push, target + splat(4.0f) * candidate, candidate);
    }
    const F32x4 length = korvane_math::sqrt(dot(candidate, candidate));
    next_normal = korvane_math::select(length > kShortCandidate, (splat(1.0f) / length) * candidate,
                                       Vec3x4::broadcast(Vec3::unit(1)));
}

}  // namespace phys_collision
