/*
 * Finds contacts between triangles and convex hulls, up to four pairs at once with one pair to a
 * lane. Both test entry points call one template, which moves the triangle into the hull's frame
 * and first tries the face axis, where the hull's lowest point gives the depth directly. Lanes
 * that this axis does not settle go through the minimum depth search. Each admitted lane then
 * picks a hull face, clips it against the triangle along the contact normal and reduces the
 * candidates to contacts. Masks carry the state of the lanes from step to step, so a value counts
 * only where its mask is set.
 */
#include "phys_collision/narrow_phase/triangle_hull.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/hull_face_patch.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"

namespace phys_collision {
namespace {

using lanes::normalized;
using lanes::relative_orientation;

using korvane_math::select;
using korvane_math::splat;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kCentroidThird = 0.333333f;
constexpr float kShortCentroid = 1e-10f;
// Slack for the one-sided test on mesh triangles: the normal may lean past the triangle's plane by
// about 0.6 degrees (asin 0.01) before the contact is dropped.
constexpr float kOneSided = 0.01f;
constexpr float kInsideEdge = 1e-6f;
// Cosine of 120 degrees: a normal more than 60 degrees away from the reversed face normal counts
// as stray.
constexpr float kStrayNormal = -0.5f;
// Hull faces within about 5.7 degrees (asin 0.1) of parallel to the normal are not clipped. This
// keeps the divisor f_dot_n above 0.1 in size, so laying a corner along n moves it less than ten
// times its distance from the face plane.
constexpr float kEdgeOnFace = 0.1f;
// Three triangle edges with at most two clipped ends each make six candidates.
constexpr size_t kMinimumLimit = 6;
constexpr size_t kSearchIterations = 25;

// Looks up only the lanes in the mask, because their hulls must exist. The other lanes keep a
// scale of zero.
F32x4 scales(const ConvexHullWide& b, const ShapeContainer& shapes, Mask4 lanes) {
    F32x4 out{};
    for (int lane = 0; lane < 4; ++lane) {
        if (lanes[lane] != 0) out[lane] = hull_scale(lookup_hull(shapes, b.ids[lane], kHullMustExist));
    }
    return out;
}

// Here n points from the hull towards the triangle, against face_normal, and a positive depth
// means overlap. A mesh triangle drops a hull that is behind it, while a height field's triangle
// pushes it back out. The two early returns clear contact existence and leave the manifold's
// normal unwritten.
template <TriangleSurface kind>
void triangle_hull(const TriangleVertices& triangle, U32x4 smooth_edges, const ConvexHullWide& b,
                   const PairWideTestContext& context, Convex4ContactManifoldWide& manifold) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    const ShapeContainer& shapes = *context.shapes;
    const Vec3x4 shift = b.get_convexhull_shift_wide(context.shapes, context.pair_count);
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(rotation_b, rotation_a.col[j]);
    // offset_b leads from the triangle's origin to the hull's, so its negative, turned back by
    // rotation_b, is the triangle's origin as the hull sees it. Subtracting shift then puts it in
    // the frame of the hull's own points.
    const Vec3x4 position = korvane_math::transpose_mul(rotation_b, -*context.offset_b) - shift;
    const Vec3x4 va = relative * triangle.a + position;
    const Vec3x4 vb = relative * triangle.b + position;
    const Vec3x4 vc = relative * triangle.c + position;
    const Vec3x4 starts[3] = {va, vb, vc};
    const Vec3x4 edges[3] = {vb - va, vc - vb, va - vc};
    const Vec3x4 centroid = splat(kCentroidThird) * (va + vb + vc);
    // The second factor is va - vc, so the normal faces the side from which a, b, c run clockwise:
    // a = (0,0,0), b = (1,0,0), c = (0,1,0) gives (0,0,-1). The inside tests below depend on this
    // sign.
    const Vec3x4 face_normal = normalized(korvane_math::cross(vb - va, va - vc));
    const Vec3x4 tangent1 = normalized(vb - va);
    const Vec3x4 tangent2 = korvane_math::cross(tangent1, face_normal);

    const Mask4 filled = context.filled_lanes();
    const Vec3x4 deepest = b.support_point_local_masked(-face_normal, context.shapes, Mask4{}).points;
    // Positive when the hull's lowest point is under the triangle's plane, negative by the gap
    // when it is above.
    const F32x4 face_depth = korvane_math::dot(face_normal, centroid - deepest);
    // Over the triangle, or (a height field's) beyond it only across smooth
    // edges, over the flat ground that goes on there: the face axis holds.
    Mask4 over = korvane_math::mask_splat(true);
    for (int k = 0; k < 3; ++k) {
        // cross(edge, face_normal) points into the triangle, so a product of zero or more puts the
        // deepest point on the inner side of this edge.
        Mask4 inside_edge = korvane_math::dot(korvane_math::cross(edges[k], face_normal), deepest - starts[k]) >= 0.0f;
        if constexpr (kind == TriangleSurface::HeightField) inside_edge |= smooth_edge(smooth_edges, k);
        over &= inside_edge;
    }
    const F32x4 centroid_length = korvane_math::sqrt(korvane_math::dot(centroid, centroid));
    // The search starts from the direction of the centroid. When the centroid almost meets the
    // frame's origin that direction is undefined, and the y axis takes its place.
    const Vec3x4 initial = korvane_math::select(centroid_length < kShortCentroid, Vec3x4::broadcast(Vec3::unit(1)),
                                                (splat(1.0f) / centroid_length) * centroid);
    const UnitQuat3x4 pose_orientation = relative_orientation(*context.orientation_b, *context.orientation_a);

    Mask4 finished;  // lanes the search leaves alone
    Vec3x4 centre = Vec3x4::zero();
    Mask4 near = korvane_math::mask_splat(false);
    Mask4 inside = korvane_math::mask_splat(false);
    Mask4 buried = korvane_math::mask_splat(false);
    if constexpr (kind == TriangleSurface::Mesh) {
        // A hull whose frame origin is behind the plane and projects inside the triangle is
        // finished at once. The origin is zero, so origin - starts[k] is -starts[k], which turns
        // the edge comparison into <= 0.
        Mask4 behind_inside = korvane_math::dot(face_normal, centroid) > 0.0f;
        for (int k = 0; k < 3; ++k) {
            behind_inside &= korvane_math::dot(korvane_math::cross(edges[k], face_normal), starts[k]) <= 0.0f;
        }
        finished = ~filled | behind_inside;
        if (korvane_math::all(finished)) {
            manifold.clear_existence();
            return;
        }
    } else {
        finished = ~filled;
        centre = b.get_center(context.shapes, context.pair_count);
        near = sunk_through(korvane_math::dot(face_normal, centre - centroid),
                            korvane_math::dot(face_normal, centre - deepest));
        inside = korvane_math::mask_splat(true);
        for (int k = 0; k < 3; ++k) {
            // This triple product is negative inside, the reverse of the test on deepest. The
            // tolerance lets a centre lying on an edge still count as inside.
            inside &= korvane_math::dot(face_normal, korvane_math::cross(edges[k], centre - starts[k])) <= kInsideEdge;
        }
        buried = filled & near & inside;
    }
    const F32x4 scale = scales(b, shapes, ~finished);

    // A hull sunk through a height field's triangle takes the face axis: it
    // is pushed straight out along the face normal, on its support polygon.
    Vec3x4 n = -face_normal;
    F32x4 depth = face_depth;
    Vec3x4 witness = deepest;
    // A lane left out of the search keeps the face normal, depth and witness set above, because
    // each search result is selected through this mask.
    const Mask4 searched = ~finished & ~over & ~buried;
    if (korvane_math::any(searched)) {
        const DepthSearchSettings settings{std::nullopt,   finished, -context.margin, scale * 1e-5f, kSearchIterations,
                                           context.shapes, false};
        const TriangleWide as_triangle{triangle};
        const DepthSearchResult found = find_minimum_depth(
            b, as_triangle, DepthSearchPose<UnitQuat3x4>{position, pose_orientation}, initial, settings);
        n = korvane_math::select(searched, found.normal, n);
        depth = select(searched, found.depth, depth);
        witness = korvane_math::select(searched, found.witness_on_a, witness);
    }

    Mask4 admitted;
    if constexpr (kind == TriangleSurface::Mesh) {
        // With a margin of 0.1, a gap of 0.05 (depth -0.05) is still admitted and a gap of 0.2 is
        // not. The last term drops normals that would push the hull out through the back.
        admitted = ~finished & ~(depth < -context.margin) & ~(korvane_math::dot(n, face_normal) > kOneSided);
    } else {
        // Normal and witness fall back together, because the witness has to be the hull's deepest
        // point along the normal in use.
        const Mask4 stray = korvane_math::dot(n, face_normal) > kStrayNormal;
        n = korvane_math::select(stray, -face_normal, n);
        witness = korvane_math::select(stray, deepest, witness);
        const F32x4 judged = select(near | stray, face_depth, depth);
        // A sunk hull is taken only by a triangle its centre lies over. For sunk and stray lanes
        // the face depth is what is held against the margin.
        admitted = filled & (inside | ~near) & (judged >= -context.margin);
    }
    if (!korvane_math::any(admitted)) {
        manifold.clear_existence();
        return;
    }

    // Carries each admitted lane's face from the first pass to the second. The passes are separate
    // because limit must cover the largest clipped face patch of all lanes before any lane adds
    // candidates.
    struct Picked {
        const ConvexHull* hull = nullptr;
        RepresentativeFace face{};
        bool edge_on = false;
    };
    std::array<Picked, 4> picked;
    size_t limit = kMinimumLimit;
    const int lanes = static_cast<int>(std::min<uint64_t>(context.pair_count, 4));
    for (int lane = 0; lane < lanes; ++lane) {
        if (admitted[lane] == 0) continue;
        const ConvexHull& hull = lookup_hull(shapes, b.ids[lane], kInvalidShapeId);
        const RepresentativeFace face =
            hull.pick_representative_face(n.lane(lane), witness.lane(lane), scale[lane] * 1e-5f);
        picked[lane] = Picked{&hull, face, std::fabs(korvane_math::dot(face.normal, n.lane(lane))) <= kEdgeOnFace};
        if (!picked[lane].edge_on) limit = std::max(limit, hull.face_patch(face.face).size());
    }

    CandidateList candidates;
    for (int lane = 0; lane < lanes; ++lane) {
        if (admitted[lane] == 0) continue;
        const Vec3 normal = n.lane(lane);
        const Vec3 w = witness.lane(lane);
        // Takes hull space to world axes around the triangle's origin: a point x becomes base +
        // rotation_b * x.
        const Vec3 base = context.offset_b->lane(lane) + rotation_b.lane_matrix(lane) * shift.lane(lane);
        const uint32_t vertex_tag = 6 + static_cast<uint32_t>(lane);
        if (picked[lane].edge_on) {
            // Nearly edge-on: one contact at the witness, moved onto the triangle.
            const Vec3 point = w - depth[lane] * normal;
            write_slot_with_candidate_scalar(manifold, lane, 0, context.orientation_b->lane(lane), base, point,
                                             depth[lane], vertex_tag);
            continue;
        }
        const ConvexHull& hull = *picked[lane].hull;
        const std::span<const VertexRef> face = hull.face_patch(picked[lane].face.face);
        const Vec3 f = picked[lane].face.normal;
        const float f_dot_n = korvane_math::dot(f, normal);
        const Vec3 corner[3] = {starts[0].lane(lane), starts[1].lane(lane), starts[2].lane(lane)};
        const Vec3 edge[3] = {edges[0].lane(lane), edges[1].lane(lane), edges[2].lane(lane)};
        const Vec3 plane_normal = face_normal.lane(lane);
        // The triangle laid onto the face plane along n.
        Vec3 laid[3];
        // Each corner slides along n until f · (laid - w) is zero, so the triangle and the hull
        // face can be clipped in one plane.
        for (int k = 0; k < 3; ++k) {
            laid[k] = corner[k] - (korvane_math::dot(f, corner[k] - w) / f_dot_n) * normal;
        }
        Vec3 laid_edge[3], side[3];
        for (int k = 0; k < 3; ++k) {
            laid_edge[k] = laid[(k + 1) % 3] - laid[k];
            // Points out of the laid triangle when f leans the same way as n, so a vertex is
            // inside if all three products are negative.
            side[k] = korvane_math::cross(laid_edge[k], f);
        }
        // For each triangle edge, the range of t over which it stays within the hull face. Every
        // face edge can only narrow it.
        float lo[3] = {-kLargest, -kLargest, -kLargest};
        float hi[3] = {kLargest, kLargest, kLargest};
        const Vec3 origin = corner[0];
        const Vec3 t1 = tangent1.lane(lane);
        const Vec3 t2 = tangent2.lane(lane);
        candidates.clear();
        auto add = [&](const Vec3& p, uint32_t tag) {
            if (candidates.size() >= limit) return;
            candidates.push(FaceCandidate{korvane_math::dot(t1, p - origin), korvane_math::dot(t2, p - origin), tag});
        };
        // Starting at the last vertex makes the first pass handle the edge that closes the
        // polygon.
        Vec3 p = hull.point(face.back().index());
        for (const VertexRef& ref : face) {
            const Vec3 q = hull.point(ref.index());
            bool strictly_inside = true;
            for (int k = 0; k < 3; ++k) strictly_inside &= korvane_math::dot(side[k], q - laid[k]) < 0.0f;
            if (strictly_inside) {
                // Slides the vertex along n onto the triangle's plane, where t1 and t2 measure all
                // candidates.
                const float along =
                    korvane_math::dot(plane_normal, q - corner[0]) / korvane_math::dot(normal, plane_normal);
                add(q - along * normal, vertex_tag);
            }
            const Vec3 g = korvane_math::cross(q - p, normal);
            for (int k = 0; k < 3; ++k) {
                const float h = korvane_math::dot(g, laid_edge[k]);
                const float u = korvane_math::dot(g, q - laid[k]);
                // A point at t is inside this face edge when t * h <= u, so a negative h gives a
                // lower bound and a positive h an upper one. With h = 2 and u = 1, t ends at 0.5.
                if (h < 0.0f) {
                    lo[k] = std::max(lo[k], u / h);
                } else if (h > 0.0f) {
                    hi[k] = std::min(hi[k], u / h);
                } else if (u < 0.0f) {
                    // The triangle edge runs parallel to this face edge and outside it. The
                    // inverted range stays empty, since later max and min calls cannot widen it.
                    lo[k] = kLargest;
                    hi[k] = -kLargest;
                }
            }
            p = q;
        }
        for (int k = 0; k < 3; ++k) {
            const float t_hi = std::min(hi[k], 1.0f);
            const float t_lo = std::max(lo[k], 0.0f);
            // The far end is added even at t = 1, but a near end at t = 0 is not, as the previous
            // edge has that corner as its far end. A range of -2 to 3 adds one point, 0.25 to 0.75
            // adds two. The tags run from 0 to 5, below the vertex tags.
            if (t_hi >= t_lo) add(corner[k] + t_hi * edge[k], static_cast<uint32_t>(2 * k));
            if (t_lo > 0.0f && t_hi > t_lo) add(corner[k] + t_lo * edge[k], static_cast<uint32_t>(2 * k + 1));
        }
        if (candidates.size() == 0) continue;
        // Scaling f by -1 / f_dot_n makes its dot product with (p - face point) the distance from
        // p to the face plane measured along n instead of along f.
        CandidateScalarsReducer{candidates.view()}.reduce(
            manifold, lane, context.orientation_b->lane(lane), base, (-1.0f / f_dot_n) * f,
            hull.point(face.back().index()), FaceFrame{origin, t1, t2}, scale[lane], -context.margin[lane]);
    }

    if constexpr (kind == TriangleSurface::Mesh) {
        manifold.normal = rotation_b * n;
    } else {
        manifold.normal = rotation_b * n;
        const Vec3x4 top = b.support_point_local_masked(face_normal, context.shapes, Mask4{}).points;
        const F32x4 extent = korvane_math::dot(face_normal, top - centre);
        // Ends up set only for buried lanes in which none of the four slots holds a contact.
        Mask4 none = buried;
        for (int slot = 0; slot < 4; ++slot) {
            // Outside the buried lanes, a depth is capped at the hull's extent above its centre
            // along the face normal.
            manifold.depth[slot] =
                select(buried, manifold.depth[slot], korvane_math::min_ignore_nan(manifold.depth[slot], extent));
            none &= ~manifold.contact_exists[slot];
        }
        // A buried hull whose face clips to nothing here still gets out: one
        // point below its centre, as deep as its deepest point.
        if (korvane_math::any(none)) {
            const Vec3x4 pushed =
                *context.offset_b + rotation_b * (shift + centre) - extent * (rotation_b * face_normal);
            manifold.offset_a[0] = korvane_math::select(none, pushed, manifold.offset_a[0]);
            manifold.depth[0] = select(none, face_depth, manifold.depth[0]);
            manifold.feature_id[0] = select(none, U32x4{kBuriedFeature, kBuriedFeature, kBuriedFeature, kBuriedFeature},
                                            manifold.feature_id[0]);
            manifold.contact_exists[0] |= none;
        }
    }
}

}  // namespace

// The Mesh branch never reads the smooth edge mask, so zeros fill the parameter.
void PairWideTest<TriangleWide, ConvexHullWide>::test(const TriangleWide& a, const ConvexHullWide& b,
                                                      const PairWideTestContext& context,
                                                      Convex4ContactManifoldWide& manifold) {
    triangle_hull<TriangleSurface::Mesh>(a, U32x4{0, 0, 0, 0}, b, context, manifold);
}

// The smooth edges widen the region in which the face axis is taken without a search.
void PairWideTest<HFieldTriangleWide, ConvexHullWide>::test(const HFieldTriangleWide& a, const ConvexHullWide& b,
                                                            const PairWideTestContext& context,
                                                            Convex4ContactManifoldWide& manifold) {
    triangle_hull<TriangleSurface::HeightField>(a, a.smooth_edges, b, context, manifold);
}

}  // namespace phys_collision
