#pragma once
// A triangle (A) against a cylinder (B), in the cylinder's frame: the face
// normal where the cylinder's deepest point along it lies over the triangle,
// else the minimum-depth search; then cap contacts (the triangle clipped by
// the cap circle, reduced to four), an edge contact, or the side line clipped
// by the triangle. Mesh triangles are one-sided; a cylinder sunk into a
// height-field triangle takes the face normal and is pushed straight out on
// its support polygon (a thin disk sunk through on one point would turn over
// it). The caller clears the existence masks before every call.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

template <TriangleKind Triangle>
struct PairWideTest<Triangle, CylinderWide> {
    static constexpr TriangleSurface kind = surface_of<Triangle>;  // mesh or height field
    static void test(const Triangle& a, const CylinderWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};
extern template struct PairWideTest<TriangleWide, CylinderWide>;
extern template struct PairWideTest<HFieldTriangleWide, CylinderWide>;

}  // namespace phys_collision
