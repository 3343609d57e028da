/*
 * Compiles small worlds and checks the WorldBound stored in the resulting model. bound_of runs the
 * compiler and takes the bound out, and expect_box compares both corners within a tolerance.
 */
#include "velorin_hl/compile/worldbound.hpp"

#include <gtest/gtest.h>

#include "../scenes.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin_hl::testing {
namespace {

using compile::worldbound::WorldBound;

WorldBound bound_of(const kvr::World& world) {
    auto model = compile::compile_world(world);
    EXPECT_TRUE(model.has_value()) << model.error().display();
    // A failed compile has already been recorded by the expectation, so a default bound is
    // returned and the test can finish.
    return model ? model->get<WorldBound>() : WorldBound{};
}

void expect_box(const WorldBound& b, korvane_math::Vec3 min, korvane_math::Vec3 max) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(b.min[i], min[i], 1e-5f) << i;
        EXPECT_NEAR(b.max[i], max[i], 1e-5f) << i;
    }
}

TEST(WorldBoundTest, EmptySceneAndStatistic) {
    expect_box(bound_of(kvr::World{}), {{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}});
    kvr::World pinned;
    pinned.statistic.center = std::array<float, 3>{1, 2, 3};
    pinned.statistic.extent = std::array<float, 3>{4, 5, 6};
    const WorldBound b = bound_of(pinned);
    // The extent counts as a half size: 1 - 4, 2 - 5 and 3 - 6 all give -3, and the sums give 5, 7
    // and 9.
    EXPECT_EQ(b.min, (korvane_math::Vec3{{-3, -3, -3}}));
    EXPECT_EQ(b.max, (korvane_math::Vec3{{5, 7, 9}}));
}

TEST(WorldBoundTest, CoversOffsetGeometriesOnce) {
    // A sphere of radius 0.1 at the origin of a link placed at (10, 0, 0).
    Link l = link("far", {{10, 0, 0}});
    l.joints.push_back(joint(JointType::Slide, {{1, 0, 0}}));
    l.geoms.push_back(sphere(0.1f));
    kvr::World world;
    world.hierarchy.bodies.push_back(body(l));
    // The bound reaches from the origin to 10 + 0.1 along x. Along y and z the sphere is 0.2 wide,
    // but the expected width is 1, as in the empty scene.
    expect_box(bound_of(world), {{0, -0.5f, -0.5f}}, {{10.1f, 0.5f, 0.5f}});

    // The same sphere offset by 3 along y within its link ends at y = 3.1, not 6.1.
    l.geoms[0].position = {{0, 3, 0}};
    kvr::World offset;
    offset.hierarchy.bodies.push_back(body(l));
    expect_box(bound_of(offset), {{0, 0, -0.5f}}, {{10.1f, 3.1f, 0.5f}});
}

}  // namespace
}  // namespace velorin_hl::testing
