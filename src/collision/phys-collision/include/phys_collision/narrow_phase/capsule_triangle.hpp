#pragma once
// Capsule (A) against a triangle (B): the least-penetration axis among the
// face normal and one candidate per edge, then up to two contacts on the
// chosen edge or on the triangle under the part of the axis over it (slots 0
// and 1). Mesh triangles are one-sided; a capsule sunk into a height-field
// triangle is pushed straight out (tag 256).

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

inline constexpr uint32_t kFaceNormalFeature = 32768;

template <TriangleKind Triangle>
struct PairWideTest<CapsuleWide, Triangle> {
    static constexpr TriangleSurface kind = surface_of<Triangle>;  // mesh or height field
    static void test(const CapsuleWide& a, const Triangle& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};
extern template struct PairWideTest<CapsuleWide, TriangleWide>;
extern template struct PairWideTest<CapsuleWide, HFieldTriangleWide>;

}  // namespace phys_collision
