/*
 * Collides a capsule with a one-sided triangle, four pairs at a time, for both mesh and
 * height-field triangles. Working in the triangle's frame about its centroid, it compares the
 * overlap along the face normal with that along one axis per edge and keeps the smallest. Contact
 * points are then placed on the winning edge, on the capsule axis clipped to the triangle and
 * projected onto its plane, or one on each. Depths are measured from those points to the capsule's
 * surface along the final normal. For height fields, lanes whose capsule has sunk through the
 * surface are overwritten at the very end, so that step must stay last.
 */
#include "phys_collision/narrow_phase/capsule_triangle.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

#include <limits>

#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using lanes::clamp;
using lanes::maximum;
using lanes::minimum;
using lanes::normalized;

using korvane_math::cross;
using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kThird = 0.333333f;
constexpr float kInsideEdge = 1e-6f;
constexpr float kParallelLines = 1.1920929e-7f;  // 2^-23
constexpr float kShortDirection = 1e-13f;
constexpr float kOneSided = -0.01f;
constexpr float kShortQ = 1e-10f;
constexpr float kBlendStart = 0.0025f;
constexpr float kBlendSlope = 416.667f;
constexpr float kDenominatorFloor = 1e-15f;
constexpr float kDegenerate = 1e-7f;
constexpr float kFaceAligned = 0.999999f;

struct EdgeAxis {
    Vec3x4 start, direction, normal;
    F32x4 length, t, t_lo, t_hi, s, depth;
};

}  // namespace

template <TriangleKind Triangle>
void PairWideTest<CapsuleWide, Triangle>::test(const CapsuleWide& capsule, const Triangle& triangle,
                                               const PairWideTestContext& context,
                                               Convex4ContactManifoldWide& manifold) {
    const Mat3x4 r = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 a = korvane_math::transpose_mul(r, korvane_math::rotation_matrix(*context.orientation_a).col[1]);
    const Vec3x4 p = korvane_math::transpose_mul(r, -*context.offset_b);
    const F32x4 hl = capsule.half_height;
    const F32x4 radius = capsule.radius;
    const Vec3x4 centroid = splat(kThird) * (triangle.a + triangle.b + triangle.c);
    const Vec3x4 va = triangle.a - centroid, vb = triangle.b - centroid, vc = triangle.c - centroid;
    const Vec3x4 centre = p - centroid;
    // Points to the side from which a, b, c run clockwise. For a = (0,0,0), b = (1,0,0), c =
    // (0,1,0) it is (0,0,-1). The signs of the inside tests and side planes below depend on this
    // winding.
    const Vec3x4 n_face = normalized(cross(triangle.c - triangle.a, triangle.b - triangle.a));
    const F32x4 height = dot(n_face, centre);
    // How far the lower end of the axis lies beneath the plane, without the radius. An upright
    // capsule with half height 1 and its centre 1.2 above gives -0.2; a radius of 0.5 then makes
    // the overlap 0.3.
    const F32x4 face_depth = hl * korvane_math::abs(dot(n_face, a)) - height;

    Mask4 active = korvane_math::mask_splat(true);
    Mask4 near = korvane_math::mask_splat(false);
    Mask4 inside = korvane_math::mask_splat(false);
    if constexpr (kind == TriangleSurface::HeightField) {
        // Because the face normal opposes the a, b, c winding, a centre above the triangle gives
        // values at or below zero for all three edges.
        inside = (dot(n_face, cross(triangle.b - triangle.a, p - triangle.a)) <= kInsideEdge) &
                 (dot(n_face, cross(triangle.c - triangle.b, p - triangle.b)) <= kInsideEdge) &
                 (dot(n_face, cross(triangle.a - triangle.c, p - triangle.c)) <= kInsideEdge);
        near = sunk_through(height, radius + hl * korvane_math::abs(dot(n_face, a)));
        // A lane flagged by sunk_through survives only if the capsule's centre is over this very
        // triangle.
        active = context.filled_lanes() & (radius + face_depth >= -context.margin) & (inside | ~near);
        // On this early exit only the two existence masks are written, so the manifold's other
        // fields must not be read.
        if (!korvane_math::any(active)) {
            manifold.contact_exists[0] = korvane_math::mask_splat(false);
            manifold.contact_exists[1] = korvane_math::mask_splat(false);
            return;
        }
    }

    auto edge_axis = [&](const Vec3x4& start, const Vec3x4& edge) {
        EdgeAxis out;
        out.start = start;
        out.length = korvane_math::sqrt(dot(edge, edge));
        out.direction = (splat(1.0f) / out.length) * edge;
        const F32x4 k = dot(a, out.direction);
        const F32x4 w = dot(start - centre, out.direction);
        const F32x4 u = dot(start - centre, a);
        const F32x4 reach = hl * korvane_math::abs(k);
        // The part of the edge covered by the capsule's axis. The centre projects to t = -w, the
        // axis reaches |k|·hl to either side, and the result is cut to the edge, 0 to length.
        out.t_hi = clamp(reach - w, splat(0.0f), out.length);
        out.t_lo = clamp(-reach - w, splat(0.0f), out.length);
        // Closest points of the two infinite lines, with a floor for parallel ones. s is then
        // limited to the stretch between the edge's endpoints as projected onto the axis, while t
        // is derived from the unlimited s_line and limited separately.
        const F32x4 s_line = (u - w * k) / maximum(splat(1.0f) - k * k, splat(kParallelLines));
        const F32x4 s0 = clamp(u, -hl, hl);
        const F32x4 s1 = clamp(u + out.length * k, -hl, hl);
        out.s = clamp(s_line, minimum(s0, s1), maximum(s0, s1));
        out.t = clamp(k * s_line - w, out.t_lo, out.t_hi);
        Vec3x4 d = (centre + out.s * a) - (start + out.t * out.direction);
        const Vec3x4 across = cross(a, edge);
        // If the axis touches the edge, d has no direction, so the common perpendicular replaces
        // it, turned toward the capsule's centre. If axis and edge are also parallel that vanishes
        // too, and the next line uses the in-plane perpendicular of the edge.
        const Vec3x4 across_oriented = korvane_math::select(dot(centre, across) < 0.0f, -across, across);
        d = korvane_math::select(dot(d, d) < kShortDirection, across_oriented, d);
        d = korvane_math::select(dot(d, d) < kShortDirection, cross(n_face, edge), d);
        d = normalized(d);
        out.normal = d;
        // Overlap along d: the furthest corner of the triangle minus the lowest point of the
        // capsule's axis. The radius is omitted, as in face_depth, so the two can be compared
        // directly.
        const F32x4 reach_d = maximum(maximum(dot(va, d), dot(vb, d)), dot(vc, d));
        out.depth = reach_d - (dot(centre, d) - hl * korvane_math::abs(dot(a, d)));
        return out;
    };
    EdgeAxis axes[3] = {edge_axis(va, vb - va), edge_axis(va, vc - va), edge_axis(vb, vc - vb)};
    if constexpr (kind == TriangleSurface::HeightField) {
        // An edge that joins flat ground on its other side offers no axis of
        // its own: the capsule touches that flat ground along the face normal.
        constexpr int kEdgeOf[3] = {0, 2, 1};  // a→b, c→a (as a→c), b→c
        for (int k = 0; k < 3; ++k) {
            // The largest float loses to every ordinary depth. If all three edges are smooth,
            // face_depth cannot exceed it and the face wins.
            axes[k].depth = select(smooth_edge(triangle.smooth_edges, kEdgeOf[k]), splat(kLargest), axes[k].depth);
        }
    }
    auto pick = [](const EdgeAxis& current, const EdgeAxis& next, Mask4 take) {
        EdgeAxis out;
        out.start = korvane_math::select(take, next.start, current.start);
        out.direction = korvane_math::select(take, next.direction, current.direction);
        out.normal = korvane_math::select(take, next.normal, current.normal);
        out.length = select(take, next.length, current.length);
        out.t = select(take, next.t, current.t);
        out.t_lo = select(take, next.t_lo, current.t_lo);
        out.t_hi = select(take, next.t_hi, current.t_hi);
        out.s = select(take, next.s, current.s);
        out.depth = select(take, next.depth, current.depth);
        return out;
    };
    EdgeAxis best = pick(axes[0], axes[1], axes[0].depth > axes[1].depth);
    best = pick(best, axes[2], best.depth > axes[2].depth);
    // Strict, so a tie goes to the face.
    Mask4 edge_won = face_depth > best.depth;
    const Vec3x4 chosen = korvane_math::select(edge_won, best.normal, n_face);

    if constexpr (kind == TriangleSurface::Mesh) {
        // Rejects lanes whose normal points into the back of the triangle. The slightly negative
        // limit still admits edge normals lying in the triangle's plane.
        active = (radius + face_depth >= -context.margin) & (dot(n_face, chosen) > kOneSided);
        if (!korvane_math::any(active)) {
            manifold.contact_exists[0] = korvane_math::mask_splat(false);
            manifold.contact_exists[1] = korvane_math::mask_splat(false);
            return;
        }
    }
    const Mask4 buried = near & inside;
    // A buried capsule is always resolved along the face, never sideways over an edge.
    if constexpr (kind == TriangleSurface::HeightField) edge_won &= ~buried;

    Vec3x4 x1 = Vec3x4::zero(), x2 = Vec3x4::zero();
    U32x4 count{0, 0, 0, 0};
    if (korvane_math::any(edge_won)) {
        const Vec3x4 q_raw = cross(best.normal, best.direction);
        const F32x4 q_squared = dot(q_raw, q_raw);
        // Perpendicular to the plane holding the edge and the normal. Where it is too short it
        // becomes zero, which makes aq zero and selects the full two-point spread.
        const Vec3x4 q = korvane_math::select(q_squared < kShortQ, Vec3x4::zero(), normalized(q_raw));
        const F32x4 aq = dot(a, q);
        // aq² says how far the axis turns out of that plane: up to 0.0001 the contacts spread over
        // the whole covered part of the edge, and from 0.0025 they merge into the closest point.
        const F32x4 blend = clamp((splat(kBlendStart) - aq * aq) * kBlendSlope, splat(0.0f), splat(1.0f));
        const F32x4 t_a = best.t + (best.t_hi - best.t) * blend;
        const F32x4 t_b = best.t + (best.t_lo - best.t) * blend;
        x1 = korvane_math::select(edge_won, best.start + t_b * best.direction, x1);
        x2 = korvane_math::select(edge_won, best.start + t_a * best.direction, x2);
        count = select(edge_won, select(t_a > t_b, U32x4{2, 2, 2, 2}, U32x4{1, 1, 1, 1}), count);
    }
    const Vec3x4 n_final = korvane_math::select(edge_won, best.normal, n_face);
    const F32x4 depth_selected = select(edge_won, best.depth, face_depth);

    // Needed by face lanes, which have no points yet, and by edge lanes that found a single point
    // and may gain a second.
    if (korvane_math::any(active & reinterpret_cast<Mask4>(count < 2u))) {
        // The axis clipped by the triangle's side planes.
        F32x4 upper = splat(kLargest), lower = splat(-kLargest);
        const Vec3x4 corners[3] = {va, vb, vc};
        for (int k = 0; k < 3; ++k) {
            const Vec3x4& start = corners[k];
            const Vec3x4 m = cross(n_face, corners[(k + 1) % 3] - start);
            const F32x4 g = dot(a, m);
            const F32x4 e0 = dot(centre - start, m);
            // m points out of the triangle, so a side plane limits the axis from above when g is
            // positive and from below otherwise. For an axis parallel to the plane the floor
            // yields a huge value: e0 = -1 gives about -1e15, which limits nothing, while e0 = 1
            // gives 1e15, which empties the interval.
            const F32x4 tau = select(g > 0.0f, -e0, e0) / maximum(korvane_math::abs(g), splat(kDenominatorFloor));
            upper = select(g > 0.0f, minimum(upper, tau), upper);
            lower = select(g > 0.0f, lower, maximum(lower, tau));
        }
        const F32x4 s_max = minimum(upper, hl);
        const F32x4 s_min = maximum(lower, -hl);
        // Keeps both ends on the capsule's segment even when the clipped interval is empty.
        const F32x4 s_min_c = minimum(s_min, hl);
        const F32x4 s_max_c = maximum(s_max, -hl);
        const Vec3x4 q1 = centre + s_min_c * a;
        const Vec3x4 q2 = centre + s_max_c * a;
        const F32x4 h1 = dot(n_face, q1), h2 = dot(n_face, q2);
        const Vec3x4 p1 = q1 - h1 * n_face, p2 = q2 - h2 * n_face;
        // Face lanes with the centre below the plane keep a count of 0 and so get no contact here;
        // only the buried step at the end can give them one.
        const Mask4 none = reinterpret_cast<Mask4>(count == 0u) & (height >= 0.0f);
        x1 = korvane_math::select(none, p1, x1);
        x2 = korvane_math::select(none, p2, x2);
        // The second point is the clipped end farther from the edge contact, which gives the wider
        // support. It is accepted only if the interval is not empty and that end is above the
        // plane.
        const Mask4 far_is_max = korvane_math::abs(s_max_c - best.s) > korvane_math::abs(s_min_c - best.s);
        const F32x4 far_height = select(far_is_max, h2, h1);
        const Mask4 second = reinterpret_cast<Mask4>(count == 1u) & (s_max >= s_min) & (far_height > 0.0f);
        x2 = korvane_math::select(second, korvane_math::select(far_is_max, p2, p1), x2);
        count = select(none | second, U32x4{2, 2, 2, 2}, count);
    }

    const Vec3x4 d1 = x1 - centre, d2 = x2 - centre;
    const F32x4 an = dot(a, n_final);
    // Equals 1 - an², the squared sine of the angle between axis and normal.
    const F32x4 denominator = -dot(cross(a, cross(a, n_final)), n_final);
    const Mask4 degenerate = korvane_math::abs(denominator) < kDegenerate;
    // The fraction is the distance along the normal from the contact point to the capsule's axis
    // line. With the axis perpendicular to the normal, n·d1 = -0.4 and radius 0.5, the distance is
    // 0.4 and the depth 0.1.
    F32x4 depth0 = radius - (an * dot(a, d1) - dot(n_final, d1)) / denominator;
    const F32x4 depth1 = radius - (an * dot(a, d2) - dot(n_final, d2)) / denominator;
    // With the axis along the normal that distance is undefined. The overlap of the winning axis
    // is used instead, and the second contact is dropped below.
    depth0 = select(degenerate, radius + depth_selected, depth0);

    // Ids follow position along the capsule's axis, not slot order: the point further along gets
    // 1. They stay the same if the two points swap slots between steps.
    const Mask4 higher_first = dot(a, d1) > dot(a, d2);
    const U32x4 zero{0, 0, 0, 0}, one{1, 1, 1, 1};
    manifold.offset_a[0] = r * d1;
    manifold.offset_a[1] = r * d2;
    manifold.depth[0] = depth0;
    manifold.depth[1] = depth1;
    manifold.feature_id[1] = select(higher_first, zero, one);
    manifold.feature_id[0] =
        select(dot(n_face, n_final) >= kFaceAligned,
               U32x4{kFaceNormalFeature, kFaceNormalFeature, kFaceNormalFeature, kFaceNormalFeature}, zero) +
        select(higher_first, one, zero);
    manifold.normal = r * n_final;
    Mask4 admitted = active;
    // Repeats the facing test on the normal that is actually output.
    if constexpr (kind == TriangleSurface::Mesh) admitted &= dot(n_face, n_final) > kOneSided;
    manifold.contact_exists[0] = (depth0 > -context.margin) & reinterpret_cast<Mask4>(count > 0u) & admitted;
    manifold.contact_exists[1] =
        (depth1 > -context.margin) & reinterpret_cast<Mask4>(count == 2u) & admitted & ~degenerate;

    if constexpr (kind == TriangleSurface::HeightField) {
        if (korvane_math::any(buried)) {
            const F32x4 cos_theta = korvane_math::abs(dot(a, n_face));
            // Rounding can push the squared cosine just above 1; the floor keeps the square root
            // real.
            const F32x4 sin_squared = maximum(splat(1.0f) - dot(a, n_face) * dot(a, n_face), splat(0.0f));
            const F32x4 sin_theta = korvane_math::sqrt(sin_squared);
            const F32x4 through_side = radius / maximum(sin_theta, splat(1e-6f));
            const F32x4 through_cap =
                hl * cos_theta + korvane_math::sqrt(maximum(radius * radius - hl * hl * sin_squared, splat(0.0f)));
            // Distance from the centre to the capsule's surface along the face normal, leaving
            // through either the cylinder wall or a cap. With half height 1 and radius 0.5, an
            // upright capsule gives 1.5 through the cap and a lying one 0.5 through the side.
            const F32x4 e = select(hl * sin_theta >= radius * cos_theta, through_side, through_cap);
            // Places the contact below the centre at twice that distance, beyond the capsule's far
            // surface.
            const Vec3x4 pushed = r * ((splat(-2.0f) * e) * n_face);
            for (int k = 0; k < 2; ++k) {
                manifold.offset_a[k] = korvane_math::select(buried, pushed, manifold.offset_a[k]);
                manifold.depth[k] = select(buried, radius + face_depth, manifold.depth[k]);
            }
            manifold.feature_id[0] = select(
                buried, U32x4{kBuriedFeature, kBuriedFeature, kBuriedFeature, kBuriedFeature}, manifold.feature_id[0]);
            manifold.normal = korvane_math::select(buried, r * n_face, manifold.normal);
            // Turns the contact on even though the face step left such a lane with a count of 0.
            // One contact is enough here, so the second is cleared.
            manifold.contact_exists[0] |= buried;
            manifold.contact_exists[1] &= ~buried;
        }
    }
}

// The template's body is in this source file, so each triangle type used elsewhere must be
// instantiated here.
template struct PairWideTest<CapsuleWide, TriangleWide>;
template struct PairWideTest<CapsuleWide, HFieldTriangleWide>;

}  // namespace phys_collision
