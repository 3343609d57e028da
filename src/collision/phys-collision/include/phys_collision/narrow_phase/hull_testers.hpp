#pragma once
// Face-patch testers against a runtime convex hull B: the minimum-depth
// search gives depth, normal and witness; the face of A facing the hull and
// the hull face that best represents the contact are clipped against each
// other and reduced to four contacts. Lanes whose picked face is nearly
// edge-on to the normal get one contact at the witness. The caller clears the
// existence masks before every call.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

template <>
struct PairWideTest<CuboidWide, ConvexHullWide> {
    static void test(const CuboidWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

template <>
struct PairWideTest<ConvexHullWide, ConvexHullWide> {
    static void test(const ConvexHullWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
