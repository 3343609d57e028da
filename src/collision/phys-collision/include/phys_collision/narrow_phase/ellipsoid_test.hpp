#pragma once
// Pairs with an ellipsoid: one minimum-depth search per group of four and a
// single deepest-point contact per lane (slot 0; other slots untouched).
//
// The search starts along the direction out of the partner's nearest face or
// feature toward the ellipsoid's centre, not along the line between the two
// frames: a frame can sit anywhere (a slab's at its top face, a height
// field's far away), and a search started on the wrong side of a thin shape
// ends on its far face and pushes a sunken ellipsoid through it. Triangles
// keep their contacts on the front of the face, as the other triangle
// testers do.

#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {

// The first shape's pose in the frame of the second (a hull's stored frame).
struct EllipsoidPairPose {
    Mat3x4 rotation_b;  // the second shape's axes in world axes
    Mat3x4 relative;    // the first shape's axes in the second's frame
    Vec3x4 offset;      // the first shape's centre in the second's frame
};

EllipsoidPairPose ellipsoid_pair_pose(const PairWideTestContext& context, const Vec3x4& shift);
DepthSearchSettings ellipsoid_search_settings(const PairWideTestContext& context);

// Slot 0 from a normal in the second shape's frame (toward the first shape).
// The point is the first shape's own support point under the normal: exact,
// where the search's witness is only as good as its simplex weights (a
// fraction of a millimetre off, enough to rock a resting ellipsoid).
template <class First>
void store_ellipsoid_contact(const First& first, const EllipsoidPairPose& pose, const Vec3x4& normal, F32x4 depth,
                             Mask4 exists, Convex4ContactManifoldWide& manifold) {
    const Vec3x4 deepest = support_point(first, korvane_math::transpose_mul(pose.relative, -normal), nullptr, Mask4{});
    manifold.normal = pose.rotation_b * normal;
    manifold.depth[0] = depth;
    manifold.offset_a[0] = pose.rotation_b * (pose.relative * deepest);
    manifold.feature_id[0] = U32x4{0, 0, 0, 0};
    manifold.contact_exists[0] = exists;
}

// Where the search starts, per partner (the second shape), for a centre in its frame.
Vec3x4 ellipsoid_seed(const EllipsoidWide& partner, const Vec3x4& centre, const PairWideTestContext& context);
Vec3x4 ellipsoid_seed(const CapsuleWide& partner, const Vec3x4& centre, const PairWideTestContext& context);
Vec3x4 ellipsoid_seed(const CylinderWide& partner, const Vec3x4& centre, const PairWideTestContext& context);
Vec3x4 ellipsoid_seed(const CuboidWide& partner, const Vec3x4& centre, const PairWideTestContext& context);
Vec3x4 ellipsoid_seed(const ConvexHullWide& partner, const Vec3x4& centre, const PairWideTestContext& context);

template <class Second>
Vec3x4 ellipsoid_partner_shift(const Second&, const PairWideTestContext&) {
    return Vec3x4::zero();
}
inline Vec3x4 ellipsoid_partner_shift(const ConvexHullWide& partner, const PairWideTestContext& context) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    return partner.get_convexhull_shift_wide(context.shapes, context.pair_count);
}

template <class First, class Second>
void ellipsoid_tootbird_test(const First& first, const Second& second, const PairWideTestContext& context,
                             Convex4ContactManifoldWide& manifold) {
    const EllipsoidPairPose pose = ellipsoid_pair_pose(context, ellipsoid_partner_shift(second, context));
    const Vec3x4 initial = ellipsoid_seed(second, pose.offset, context);
    const DepthSearchResult found =
        find_minimum_depth(second, first, DepthSearchPose<Mat3x4>{pose.offset, pose.relative}, initial,
                           ellipsoid_search_settings(context));
    store_ellipsoid_contact(first, pose, found.normal, found.depth,
                            context.filled_lanes() & (found.depth >= -context.margin), manifold);
}

// An ellipsoid on a mesh triangle (one-sided: no contact while its centre is
// behind the face over the triangle, none whose normal leaves the back) or on
// a height-field triangle (the top of solid ground: a centre near or under the
// surface is pushed out of the face, by the triangle under it).
void ellipsoid_tootbird_test(const EllipsoidWide& first, const TriangleWide& second, const PairWideTestContext& context,
                             Convex4ContactManifoldWide& manifold);
void ellipsoid_tootbird_test(const EllipsoidWide& first, const HFieldTriangleWide& second,
                             const PairWideTestContext& context, Convex4ContactManifoldWide& manifold);

}  // namespace phys_collision
