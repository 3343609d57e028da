/*
 * Finds the sphere and convex hull contact with the iterative depth search. The hull goes in as
 * the first shape and the sphere as the second, in the hull's unrotated frame, and the result is
 * then carried to world axes. One contact slot is written per lane.
 */
#include "phys_collision/narrow_phase/sphere_hull.hpp"

#include <limits>

#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {
namespace {

using korvane_math::select;
using korvane_math::splat;

constexpr float kShortDirection = 1e-8f;
constexpr float kToleranceScale = 1e-5f;
constexpr size_t kSearchIterations = 25;

Mat3x4 identity() {
    return Mat3x4{
        {Vec3x4::broadcast(Vec3::unit(0)), Vec3x4::broadcast(Vec3::unit(1)), Vec3x4::broadcast(Vec3::unit(2))}};
}

}  // namespace

void PairWideTest<SphereWide, ConvexHullWide>::test(const SphereWide& a, const ConvexHullWide& b,
                                                    const PairWideTestContext& context,
                                                    Convex4ContactManifoldWide& manifold) {
    if (context.shapes == nullptr) velor_utils::fatal(kContainerRequired);
    if (context.pair_count >= (uint64_t{1} << 31)) velor_utils::fatal(kPairCountOutOfRange);
    const Mask4 active = context.filled_lanes();
    // The search runs in coordinates with this shift taken out, so it is subtracted from the
    // sphere's centre here and added back to the witness below.
    const Vec3x4 shift = b.get_convexhull_shift_wide(context.shapes, context.pair_count);
    const Mat3x4 rotation_b = korvane_math::rotation_matrix(*context.orientation_b);
    const Vec3x4 centre = korvane_math::transpose_mul(rotation_b, -*context.offset_b) - shift;
    const Vec3x4 away = centre - b.get_center(context.shapes, context.pair_count);
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(away, away));
    // Starts along the line from the hull's centre to the sphere's; coinciding centres start along
    // y.
    const Vec3x4 initial =
        korvane_math::select(length > kShortDirection, (splat(1.0f) / length) * away, Vec3x4::broadcast(Vec3::unit(1)));
    const F32x4 scale = b.hull_scale_wide(context.shapes, context.pair_count);
    // Relative to the smaller shape: radius 0.5 and scale 2 give 5e-6.
    const F32x4 tolerance = korvane_math::min_ignore_nan(a.radius, scale) * kToleranceScale;

    // The pose is expressed in the hull's frame, and a sphere looks the same however it is turned,
    // so no rotation is needed.
    const Mat3x4 unrotated = identity();
    const DepthSearchPose<Mat3x4> pose{centre, unrotated};
    // Empty lanes are handed over as already finished.
    const DepthSearchSettings settings{std::nullopt,   ~active, -context.margin, tolerance, kSearchIterations,
                                       context.shapes, true};
    const DepthSearchResult found = find_minimum_depth(b, a, pose, initial, settings);

    const Vec3x4 normal = rotation_b * found.normal;
    manifold.normal = normal;
    // The witness lies on the hull; stepping back by depth along the normal moves the contact from
    // there to the sphere's side.
    manifold.offset_a[0] = *context.offset_b + rotation_b * (shift + found.witness_on_a) - found.depth * normal;
    manifold.depth[0] = found.depth;
    manifold.feature_id[0] = U32x4{0, 0, 0, 0};
    manifold.contact_exists[0] = found.depth >= -context.margin;
}

}  // namespace phys_collision
