#pragma once
// Cuboid (A) against a triangle (B): the least-penetration axis among the
// cuboid's faces, the edge-pair axes and the triangle's normal; the cuboid
// face meeting the triangle is clipped against it into at most six
// candidates on the triangle's plane, reduced to four. Mesh triangles are
// one-sided; against a height-field triangle (solid ground under it) a cuboid
// sunk through it, or whose least-overlap axis strays more than 60° from its
// normal, takes the face normal and is pushed straight out on its support
// polygon.

#include "phys_collision/narrow_phase/candidates.hpp"
#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

// A triangle in the cuboid's frame with its face basis around the centroid.
struct TriangleRecord {
    Vec3x4 vertex[3];
    Vec3x4 edge[3];  // vertex[i + 1] − vertex[i]
    Vec3x4 normal;   // normalize((c − a) × (b − a))
    Vec3x4 centroid;
    Vec3x4 tangent_x;
    Vec3x4 tangent_y;
};

struct SatAxis {
    F32x4 depth;
    Vec3x4 axis;  // from the triangle toward the cuboid
};

SatAxis cuboid_face_normal_sat_test(const Vec3x4& half, const TriangleRecord& triangle);
SatAxis cross_product_sat_test(const Vec3x4& half, const TriangleRecord& triangle);

struct CuboidFace {
    Vec3x4 centre, normal, tangent_x, tangent_y;
    Vec3x4 corners[4];  // −x −y, −x +y, +x −y, +x +y
    U32x4 base, weight_x, weight_y;
};
CuboidFace compute_cuboid_face(const Vec3x4& half, const Vec3x4& contact_normal);

void add_cuboid_vertices(const CuboidFace& face, const TriangleRecord& triangle, const Vec3x4& contact_normal,
                         F32x4 normal_dot, Mask4 lanes, uint32_t lane_count, Candidates<6>& candidates);
void clip_triangle_edges_against_face(const TriangleRecord& triangle, const CuboidFace& face,
                                      const Vec3x4& contact_normal, Mask4 lanes, uint32_t lane_count,
                                      Candidates<6>& candidates);

template <TriangleKind Triangle>
struct PairWideTest<CuboidWide, Triangle> {
    static constexpr TriangleSurface kind = surface_of<Triangle>;  // mesh or height field
    static void test(const CuboidWide& a, const Triangle& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};
extern template struct PairWideTest<CuboidWide, TriangleWide>;
extern template struct PairWideTest<CuboidWide, HFieldTriangleWide>;

}  // namespace phys_collision
