/*
 * Prepares the depth search for an ellipsoid against each kind of partner: the pair's pose in the
 * partner's frame, the search settings and a starting normal. The seed overloads, one per partner
 * type, expect the ellipsoid's centre in that frame, which is what the pose's offset holds. They
 * point from the partner towards the ellipsoid.
 */
#include "phys_collision/narrow_phase/ellipsoid_test.hpp"
#include "phys_collision/narrow_phase/lane_math.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;
using lanes::unit_or_up;

constexpr float kShortDirection = 1e-8f;
constexpr float kConvergence = 1e-5f;
constexpr size_t kSearchIterations = 25;

// Zero counts as positive, so the result is never 0 and a seed built from it keeps unit length.
F32x4 sign_of(F32x4 v) { return select(v < 0.0f, splat(-1.0f), splat(1.0f)); }

}  // namespace

EllipsoidPairPose ellipsoid_pair_pose(const PairWideTestContext& context, const Vec3x4& shift) {
    EllipsoidPairPose pose;
    const Mat3x4 rotation_a = korvane_math::rotation_matrix(*context.orientation_a);
    pose.rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    for (int j = 0; j < 3; ++j) pose.relative.col[j] = korvane_math::transpose_mul(pose.rotation_b, rotation_a.col[j]);
    // The negated offset runs from the partner to the ellipsoid. It is rotated before the shift
    // comes off, so the shift must be given in the partner's axes.
    pose.offset = korvane_math::transpose_mul(pose.rotation_b, -*context.offset_b) - shift;
    return pose;
}

DepthSearchSettings ellipsoid_search_settings(const PairWideTestContext& context) {
    return DepthSearchSettings{
        std::nullopt, ~context.filled_lanes(), -context.margin, splat(kConvergence), kSearchIterations, context.shapes,
        true};
}

// Round partners: the line between the centres.
Vec3x4 ellipsoid_seed(const EllipsoidWide&, const Vec3x4& centre, const PairWideTestContext&) {
    return unit_or_up(centre);
}

// Out of the nearest point of the capsule's segment.
Vec3x4 ellipsoid_seed(const CapsuleWide& partner, const Vec3x4& centre, const PairWideTestContext&) {
    // With half height 1 and centre (0.5, 3, 0), along is 1 and the seed has the direction of
    // (0.5, 2, 0). A centre on the segment itself leaves a zero vector for unit_or_up to handle.
    const F32x4 along = lanes::clamp(centre.y, -partner.half_height, partner.half_height);
    return unit_or_up(Vec3x4{centre.x, centre.y - along, centre.z});
}

// Out of the cap or the side, whichever the centre lies farther outside of.
Vec3x4 ellipsoid_seed(const CylinderWide& partner, const Vec3x4& centre, const PairWideTestContext&) {
    const F32x4 radial = korvane_math::sqrt(centre.x * centre.x + centre.z * centre.z);
    // Close to the axis there is no usable radial direction, so the cap is forced there and the
    // large or infinite inverse is discarded. Half height 1, radius 0.5 and centre (1, 1.2, 0)
    // compare 0.2 with 0.5 and choose the side.
    const Mask4 cap =
        (korvane_math::abs(centre.y) - partner.half_height >= radial - partner.radius) | (radial <= kShortDirection);
    const F32x4 inverse = splat(1.0f) / radial;
    return select(cap, Vec3x4{splat(0.0f), sign_of(centre.y), splat(0.0f)},
                  Vec3x4{centre.x * inverse, splat(0.0f), centre.z * inverse});
}

// Out of the face the centre lies farthest outside of.
Vec3x4 ellipsoid_seed(const CuboidWide& partner, const Vec3x4& centre, const PairWideTestContext&) {
    const F32x4 gap_x = korvane_math::abs(centre.x) - partner.half_extents.x;
    const F32x4 gap_y = korvane_math::abs(centre.y) - partner.half_extents.y;
    const F32x4 gap_z = korvane_math::abs(centre.z) - partner.half_extents.z;
    // The masks exclude one another, so ties still give a single axis: x against y goes to y, and
    // x or y against z goes to the former. Half extents of 1 with centre (1.5, 0.2, -3) have gaps
    // 0.5, -0.8 and 2, giving (0, 0, -1).
    const Mask4 along_x = (gap_x > gap_y) & (gap_x >= gap_z);
    const Mask4 along_y = ~along_x & (gap_y >= gap_z);
    const Mask4 along_z = ~along_x & ~along_y;
    const F32x4 zero = splat(0.0f);
    return Vec3x4{select(along_x, sign_of(centre.x), zero), select(along_y, sign_of(centre.y), zero),
                  select(along_z, sign_of(centre.z), zero)};
}

Vec3x4 ellipsoid_seed(const ConvexHullWide& partner, const Vec3x4& centre, const PairWideTestContext& context) {
    // Lanes that resolve to no hull keep this +y direction; the others are overwritten one at a
    // time. The context's shapes must be set, as the hulls are looked up there.
    Vec3x4 seed = Vec3x4::broadcast(Vec3::unit(1));
    const ResolvedHullsWide hulls = resolve_filled_hulls(partner, *context.shapes, context.pair_count, kHullMustExist);
    for (int lane = 0; lane < 4; ++lane) {
        if (hulls.hulls[lane] != nullptr)
            seed.set_lane(lane, hulls.hulls[lane]->outermost_face_normal(centre.lane(lane)));
    }
    return seed;
}

}  // namespace phys_collision
