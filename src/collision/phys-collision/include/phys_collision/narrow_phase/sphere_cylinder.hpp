#pragma once
// Sphere against cylinder in closed form, in the cylinder's frame (axis y):
// one contact in slot 0 (feature 0); other slots are left as they are.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

template <>
struct PairWideTest<SphereWide, CylinderWide> {
    static void test(const SphereWide& a, const CylinderWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
