/*
 * Checks that an island's box encloses the colliders of the links in its ranges, posed in the
 * world, and leaves out those of other links.
 */
#include "velorin_core/algorithm/impulse_method/islanded/island_bounds.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velorin_core/model/hfield.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::algorithm::impulse_method::islanded::compute_aabb;
using velorin_core::algorithm::impulse_method::islanded::IslandSolveReport;
using velorin_core::model::Collider;
using velorin_core::model::collider::ColliderOwner;
namespace shape = velorin_core::model::collider::shape;

TEST(IslandBounds, CollidersOfTheIslandLinksPosedInTheWorld) {
    LowPhySceneBuilder builder(2);
    const uint64_t body_link =
        builder.add_link(link(0, JointType::T3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f))));
    const uint64_t other =
        builder.add_link(link(0, JointType::T3, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f))));
    builder.push_material({});
    Collider sphere;
    sphere.owner = ColliderOwner::link(body_link);
    sphere.shape = shape::Sphere{0.5f};
    sphere.translation = v3(1, 0, 0);
    builder.push_collider(sphere);
    // Same shape and offset on the other link, 100 away in x: if it were counted, the box would
    // reach x = 101.5.
    Collider far_away = sphere;
    far_away.owner = ColliderOwner::link(other);
    builder.push_collider(far_away);
    Model model = finish(std::move(builder));
    model.add_module(velorin_core::model::hfield::HFieldAssets(std::vector<velorin_core::model::hfield::HField>{}));

    std::vector<PluckerTransform> poses(3, PluckerTransform::identity());
    poses[body_link] = pose(v3(0, 0, 2), about(v3(0, 0, 1), static_cast<float>(M_PI / 2)));
    poses[other] = pose(v3(100, 0, 0));
    IslandSolveReport island;
    // The range is half-open, so the other link, which comes next, is outside it.
    island.link_ranges = {{body_link, body_link + 1}};
    const auto box = compute_aabb(island, model, poses);
    // The quarter turn takes the offset (1, 0, 0) to (0, 1, 0), and the link adds 2 in z. The
    // centre is (0, 1, 2), with 0.5 on each side.
    const float expected_min[3] = {-0.5f, 0.5f, 1.5f};
    const float expected_max[3] = {0.5f, 1.5f, 2.5f};
    for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box.min[axis], expected_min[axis], 1e-5f) << axis;
        EXPECT_NEAR(box.max[axis], expected_max[axis], 1e-5f) << axis;
    }

    island.link_ranges.clear();
    const auto empty = compute_aabb(island, model, poses);
    // With no colliders the box is inverted, min above max, so merging it by min and max leaves
    // another box unchanged.
    EXPECT_EQ(empty.min[0], std::numeric_limits<float>::max());
    EXPECT_EQ(empty.max[2], -std::numeric_limits<float>::max());
}

}  // namespace
