#pragma once
// Capsule (A) against cylinder (B) in the cylinder's frame (axis y): the
// closest points of the capsule's axis segment and the solid cylinder by a
// short bisection, calibrated exits where the axis pierces the cylinder, and
// one or two contacts along the side or over a cap (slots 0 and 1).

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision {

// The vector from the cylinder's closest point to the closest point of the
// segment c + s·d, s in [−half_length, half_length]; zero where they touch.
Vec3x4 get_closest_offset_between_line_segment_and_cylinder(const Vec3x4& c, const Vec3x4& d, F32x4 half_length,
                                                            const CylinderWide& cylinder, Mask4 done);

// For masked lanes: the shallower way out of the cylinder for a segment
// that pierces it, through a cap or the side (depth without the radius).
void calibrate_normal_and_depth(F32x4& depth, Vec3x4& normal, const Vec3x4& c, const Vec3x4& d, F32x4 half_length,
                                const CylinderWide& cylinder, Mask4 mask);

// For masked lanes: the part of the segment over the cap disc on the normal's side.
void calibrate_cap_contacts(Vec3x4& contact0, Vec3x4& contact1, U32x4& count, const Vec3x4& c, const Vec3x4& d,
                            F32x4 half_length, const CylinderWide& cylinder, const Vec3x4& normal, Mask4 mask);

template <>
struct PairWideTest<CapsuleWide, CylinderWide> {
    static void test(const CapsuleWide& a, const CylinderWide& b, const PairWideTestContext& context,
                     Convex4ContactManifoldWide& manifold);
};

}  // namespace phys_collision
