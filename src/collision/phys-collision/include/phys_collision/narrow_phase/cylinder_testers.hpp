#pragma once
// Cuboid or cylinder (A) against a cylinder (B), in B's frame: the
// minimum-depth search gives the normal, then the facing features (B's cap
// or side line, A's face, cap or side) give up to four contacts.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

template <>
struct PairWideTest<CuboidWide, CylinderWide> {
    static void test(const CuboidWide& a, const CylinderWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

// The caller clears the existence masks before every call.
template <>
struct PairWideTest<CylinderWide, CylinderWide> {
    static void test(const CylinderWide& a, const CylinderWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
