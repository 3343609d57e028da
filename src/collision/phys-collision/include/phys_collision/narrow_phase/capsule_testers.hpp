#pragma once
// Closed-form capsule testers (the capsule is A, axis along its local y): one
// contact, or two where the axis lies flat against B so that the capsule
// rests on a line. Both write slots 0 and 1 only (features 0 and 1).

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

template <>
struct PairWideTest<CapsuleWide, CapsuleWide> {
    static void test(const CapsuleWide& a, const CapsuleWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

template <>
struct PairWideTest<CapsuleWide, CuboidWide> {
    static void test(const CapsuleWide& a, const CuboidWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
