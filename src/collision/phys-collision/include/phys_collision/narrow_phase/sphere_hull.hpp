#pragma once
// Sphere against a runtime convex hull: one contact in slot 0 from the
// minimum-depth search in the hull's stored frame; slots 1 to 3 untouched.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

template <>
struct PairWideTest<SphereWide, ConvexHullWide> {
    static void test(const SphereWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
