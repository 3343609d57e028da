#pragma once
// A triangle (A) against a runtime convex hull (B): the triangle's face normal
// where the hull's deepest point along it lies over the triangle, else the
// minimum-depth search; the hull face that represents the contact is laid
// onto the triangle, whose edges it clips, and reduced to four contacts on
// the triangle. Mesh triangles are one-sided; height-field triangles push a
// sunk hull straight out along the face normal on its support polygon and
// cap the other lanes' depths at the hull's extent.
// Lanes whose picked face is nearly edge-on keep one contact at the witness.
// The caller clears the existence masks before every call.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

template <>
struct PairWideTest<TriangleWide, ConvexHullWide> {
    static void test(const TriangleWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

template <>
struct PairWideTest<HFieldTriangleWide, ConvexHullWide> {
    static void test(const HFieldTriangleWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
