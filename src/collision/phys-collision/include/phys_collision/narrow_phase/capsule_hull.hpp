#pragma once
// Capsule against a runtime convex hull: the minimum-depth search gives the
// normal; the capsule's axis clipped against the hull face that best
// represents the contact gives up to two contacts (slots 0 and 1). A face
// nearly edge-on to the normal falls back to one contact at the witness.

#include <array>

#include "phys_collision/narrow_phase/pair_wide_test.hpp"
#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"

namespace phys_collision {

inline constexpr std::string_view kContainerMustBeSome = "container must be Some";
inline constexpr std::string_view kHullMustBeSome = "hull must be Some";

// The range of the line start + s·direction whose projection along `normal`
// lies within the face's edge planes, as fractions (lower numerator, lower
// denominator, upper numerator, upper denominator). Nearly parallel edges fade
// toward ±blend_scale.
std::array<float, 4> select_range_on_segment_vs_hull_face(const Vec3& direction, const Vec3& start, const Vec3& normal,
                                                          const ConvexHull& hull, std::span<const VertexRef> face,
                                                          float blend_scale);

template <>
struct PairWideTest<CapsuleWide, ConvexHullWide> {
    static void test(const CapsuleWide& a, const ConvexHullWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
