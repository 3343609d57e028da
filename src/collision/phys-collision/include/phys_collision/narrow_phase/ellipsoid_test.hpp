#pragma once
// Pairs with an ellipsoid: one minimum-depth search per group of four and a
// single deepest-point contact per lane (slot 0; other slots untouched).

#include "phys_collision/narrow_phase/minimum_depth.hpp"

namespace phys_collision {

template <class First, class Second>
void ellipsoid_tootbird_test(const First& first, const Second& second, const PairWideTestContext& context,
                             Convex4ContactManifoldWide& manifold) {
    using korvane_math::splat;
    constexpr float kShortOffset = 1e-8f;
    const Mask4 filled = context.filled_lanes();
    const Mat3x4 r1 = korvane_math::rotation_matrix(*context.orientation_a);
    const Mat3x4 r2 = korvane_math::rotation_matrix(*context.orientation_b);
    Mat3x4 relative;
    for (int j = 0; j < 3; ++j) relative.col[j] = korvane_math::transpose_mul(r2, r1.col[j]);
    const Vec3x4 offset = korvane_math::transpose_mul(r2, -*context.offset_b);
    const F32x4 length = korvane_math::sqrt(korvane_math::dot(offset, offset));
    const Vec3x4 initial = korvane_math::select(length > kShortOffset, (splat(1.0f) / length) * offset,
                                                Vec3x4::broadcast(korvane_math::Vec3::unit(1)));
    const DepthSearchSettings settings{std::nullopt, ~filled, -context.margin, splat(1e-5f), 25, context.shapes, true};
    const DepthSearchResult found =
        find_minimum_depth(second, first, DepthSearchPose<Mat3x4>{offset, relative}, initial, settings);
    const Vec3x4 normal = r2 * found.normal;
    manifold.normal = normal;
    manifold.depth[0] = found.depth;
    manifold.offset_a[0] = *context.offset_b + r2 * found.witness_on_a - found.depth * normal;
    manifold.feature_id[0] = U32x4{0, 0, 0, 0};
    manifold.contact_exists[0] = filled & (found.depth >= -context.margin);
}

}  // namespace phys_collision
