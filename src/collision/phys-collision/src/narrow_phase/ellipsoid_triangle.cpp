/*
 * Collides ellipsoids with triangles four lanes at a time, through one template shared by mesh and
 * height-field triangles. A lane first tries the face normal as its contact axis, which is enough
 * when the ellipsoid's deepest point lies over the triangle; the remaining lanes go through the
 * depth search. The two kinds then differ in what they admit: a mesh face is one-sided, while a
 * height field turns normals that lean too far back to the face.
 */
#include "phys_collision/narrow_phase/ellipsoid_test.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"
#include "phys_collision/narrow_phase/sunk_through.hpp"

namespace phys_collision {
namespace {

using korvane_math::cross;
using korvane_math::dot;
using korvane_math::select;
using korvane_math::splat;

// Cosine limit for mesh contacts: a normal up to about 0.6 degrees past perpendicular to the front
// still passes.
constexpr float kOneSided = -0.01f;
constexpr float kInsideEdge = 1e-6f;
constexpr float kStrayNormal = 0.5f;

template <TriangleSurface kind>
void ellipsoid_triangle(const EllipsoidWide& ellipsoid, const TriangleVertices& triangle, U32x4 smooth_edges,
                        const PairWideTestContext& context, Convex4ContactManifoldWide& manifold) {
    const EllipsoidPairPose pose = ellipsoid_pair_pose(context, Vec3x4::zero());
    const Vec3x4& centre = pose.offset;
    const Vec3x4 starts[3] = {triangle.a, triangle.b, triangle.c};
    const Vec3x4 edges[3] = {triangle.b - triangle.a, triangle.c - triangle.b, triangle.a - triangle.c};
    // The second factor is a − c, not c − a, so the front is the side from which a, b, c run
    // clockwise: (0,0,0), (1,0,0), (0,1,0) gives (0,0,−1).
    const Vec3x4 front = lanes::normalized(cross(edges[0], triangle.a - triangle.c));
    // Over the triangle: on the inner side of all three edges.
    const auto over_triangle = [&](const Vec3x4& p, float tolerance) {
        Mask4 over = korvane_math::mask_splat(true);
        // The inward vector keeps the edge's length, so the tolerance is a distance times that
        // length.
        for (int k = 0; k < 3; ++k) over &= dot(cross(edges[k], front), p - starts[k]) >= -tolerance;
        return over;
    };

    // The ellipsoid's deepest point under the face, and its depth there.
    const Vec3x4 deepest =
        centre +
        pose.relative * support_point(ellipsoid, korvane_math::transpose_mul(pose.relative, -front), nullptr, Mask4{});
    // Positive once the deepest point is below the face's plane. Added to height it gives the
    // ellipsoid's reach from its centre against the front, which sunk_through receives below.
    const F32x4 face_depth = dot(front, triangle.a - deepest);
    const F32x4 height = dot(front, centre - triangle.a);

    const Mask4 filled = context.filled_lanes();
    Mask4 finished = ~filled;
    if constexpr (kind == TriangleSurface::Mesh) finished |= (height < 0.0f) & over_triangle(centre, 0.0f);
    // Over the triangle, or (a height field's) beyond it only across smooth
    // edges, over the flat ground that goes on there: the face axis holds.
    Mask4 over = korvane_math::mask_splat(true);
    for (int k = 0; k < 3; ++k) {
        Mask4 inside_edge = dot(cross(edges[k], front), deepest - starts[k]) >= 0.0f;
        if constexpr (kind == TriangleSurface::HeightField) inside_edge |= smooth_edge(smooth_edges, k);
        over &= inside_edge;
    }

    Vec3x4 normal = front;
    F32x4 depth = face_depth;
    const Mask4 searched = ~finished & ~over;
    if (korvane_math::any(searched)) {
        DepthSearchSettings settings = ellipsoid_search_settings(context);
        // Lanes settled by the face axis sit the search out, and the selects below keep their
        // front and face_depth.
        settings.inactive_lanes = ~searched;
        const TriangleWide as_triangle{triangle};
        const DepthSearchResult found =
            find_minimum_depth(as_triangle, ellipsoid, DepthSearchPose<Mat3x4>{centre, pose.relative}, front, settings);
        normal = select(searched, found.normal, normal);
        depth = select(searched, found.depth, depth);
    }

    Mask4 admitted;
    if constexpr (kind == TriangleSurface::Mesh) {
        admitted = ~finished & (depth >= -context.margin) & (dot(normal, front) >= kOneSided);
    } else {
        const Mask4 near = sunk_through(height, height + face_depth);
        // More than 60 degrees off the front: the lane falls back to the face normal and its depth
        // together, so the two stay consistent.
        const Mask4 stray = dot(normal, front) < kStrayNormal;
        normal = select(stray, front, normal);
        depth = select(stray, face_depth, depth);
        // Lanes marked near are held to the margin by their face depth, though the stored depth
        // remains the one chosen above.
        const F32x4 judged = select(near, face_depth, depth);
        admitted = filled & (over_triangle(centre, kInsideEdge) | ~near) & (judged >= -context.margin);
    }
    store_ellipsoid_contact(ellipsoid, pose, normal, depth, admitted, manifold);
}

}  // namespace

void ellipsoid_tootbird_test(const EllipsoidWide& first, const TriangleWide& second, const PairWideTestContext& context,
                             Convex4ContactManifoldWide& manifold) {
    ellipsoid_triangle<TriangleSurface::Mesh>(first, second, U32x4{0, 0, 0, 0}, context, manifold);
}

void ellipsoid_tootbird_test(const EllipsoidWide& first, const HFieldTriangleWide& second,
                             const PairWideTestContext& context, Convex4ContactManifoldWide& manifold) {
    ellipsoid_triangle<TriangleSurface::HeightField>(first, second, second.smooth_edges, context, manifold);
}

}  // namespace phys_collision
