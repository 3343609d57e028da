#pragma once
// Convex shapes A against an infinite plane B (y = 0 of B's frame, normal +y):
// contacts at the features of A below the plane's margin height, with the
// plane's normal as contact normal.

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

// A point of A counts as touching the plane's margin (a contact at depth
// −margin is kept) within this share of A's size: the plane's normal comes
// from a quaternion, so a face set exactly onto the plane has corners a
// rounding above and below it. The plane pairs in closed form share it.
inline constexpr float kPlaneTouchTolerance = 1e-5f;

template <>
struct PairWideTest<CuboidWide, InfinitePlaneWide> {
    // Up to four of the eight corners at or below the margin height, deepest
    // first (ties to the lower corner index); feature = corner index.
    static void test(const CuboidWide& a, const InfinitePlaneWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

template <>
struct PairWideTest<CylinderWide, InfinitePlaneWide> {
    // Up to four of eight rim points, four on each cap (the cap points of the
    // other cylinder testers), chosen as the cuboid's corners are; feature =
    // 4 × cap (0 at +half_height) + the rim point's index.
    static void test(const CylinderWide& a, const InfinitePlaneWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

template <>
struct PairWideTest<ConvexHullWide, InfinitePlaneWide> {
    // Lane by lane: the vertices of the hull face that best represents the
    // deepest point, reduced to four. The caller clears the existence masks.
    static void test(const ConvexHullWide& a, const InfinitePlaneWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
