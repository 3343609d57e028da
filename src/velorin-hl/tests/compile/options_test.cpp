/*
 * Checks how scene options become solver options, how keyframes are indexed by name, and how the
 * plugin build reports an absent dependency. The option tests call compile_options directly and
 * need no model. The others use ContextFixture, either running one plugin by hand and reading its
 * result from the fixture's model, or passing a registry to build_plugins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "context.hpp"
#include "velorin_hl/compile/linktree.hpp"
#include "velorin_hl/compile/options.hpp"

namespace velorin_hl::compile::options {
namespace {

using korvane_scene_descriptor::physics::SimulateOption;
using korvane_scene_descriptor::physics::SolverType;

TEST(CompileSolverOptionsTest, FieldsFromTheScene) {
    SimulateOption option;
    auto plain = compile_options(option);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->gravity, (korvane_math::Vec3{{-0.0f, -0.0f, -9.81f}}));
    // Negative zero equals positive zero in a float comparison, so the line above cannot tell them
    // apart. signbit pins the sign of the two zero components.
    EXPECT_TRUE(std::signbit(plain->gravity[0]) && std::signbit(plain->gravity[1]));
    EXPECT_EQ(plain->collider_long_axis, 2u);
    EXPECT_EQ(plain->relaxation, 1.0f);
    EXPECT_EQ(plain->timestep, 0.01f);
    EXPECT_EQ(plain->tolerance, 0.001f);
    EXPECT_FALSE(plain->override_friction.has_value());

    option.gravity = std::array<float, 3>{0.0f, 0.0f, 0.0f};
    option.override_friction = std::array<float, 3>{0.5f, 0.1f, 0.2f};
    option.override_contact_force =
        korvane_scene_descriptor::physics::force_override::AccelerationSpring{{10.0f, 2.0f}};
    option.disable_contacts = true;
    option.constraint_solver_iterations = 7;
    auto set = compile_options(option);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->gravity, korvane_math::Vec3::zero());
    EXPECT_EQ(*set->override_friction, (korvane_math::Vec3{{0.5f, 0.1f, 0.2f}}));
    EXPECT_EQ(set->override_contact_force->force.force_type, 2);
    EXPECT_EQ(set->override_contact_force->force.coeff[0], 10.0f);
    EXPECT_TRUE(set->disable_contacts);
    EXPECT_EQ(set->max_iterations, 7u);

    // The solver numbers are fixed per kind and have a gap, Newton being 3, so they cannot be
    // derived by counting through this list.
    const std::pair<SolverType, uint8_t> kinds[] = {
        {SolverType::PGS, 0}, {SolverType::PGSIMPR, 1}, {SolverType::Newton, 3}};
    for (const auto& [scene, core] : kinds) EXPECT_EQ(core_solver_type(scene), core);
}

TEST(CompileSolverOptionsTest, RefusesUnrunnableTimestepAndGravity) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails every ordered comparison, so a check for "zero or less" would let it through.
    // Infinity is positive and is still refused, with the same message.
    for (float timestep : {0.0f, -0.01f, nan, std::numeric_limits<float>::infinity()}) {
        SimulateOption option;
        option.timestep = timestep;
        auto refused = compile_options(option);
        ASSERT_FALSE(refused.has_value()) << timestep;
        EXPECT_EQ(refused.error().display(), "Timestep must be positive.");
    }
    SimulateOption option;
    option.gravity = std::array<float, 3>{0.0f, nan, 0.0f};
    auto refused = compile_options(option);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Gravity must be finite, got [0.0, NaN, 0.0]");
}

// Frames 0 and 2 share a name and the later index, 2, replaces the earlier. Frame 1 is unnamed and
// gets no entry. The list still holds three frames, so frame 0 stays reachable by index.
TEST(CompileKeyFramesTest, LastNameWinsAndListIsKept) {
    korvane_scene_descriptor::World world;
    world.keyframes.resize(3);
    world.keyframes[0].name = "a";
    world.keyframes[2].name = "a";
    testing::ContextFixture fixture(world);
    ASSERT_TRUE(CompileKeyFrames{}.build(fixture.context).has_value());
    const KeyFrames& keyframes = fixture.model.get<KeyFrames>();
    EXPECT_EQ(keyframes.frames.size(), 3u);
    EXPECT_EQ(keyframes.by_name.size(), 1u);
    EXPECT_EQ(keyframes.by_name.at("a"), 2u);
}

TEST(CompileLinkTreeTest, AloneMissesTheSolverOptions) {
    testing::ContextFixture fixture;
    PluginRegistry registry;
    // The link tree is registered without the plugin that supplies solver options, so the build
    // has to fail and name the missing type in full.
    registry.add<linktree::CompileLinkTree>();
    auto error = build_plugins(std::move(registry), fixture.context);
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().display(),
              "Missing required dependency: velorin_hl::compile::options::CompileSolverOptions");
}

}  // namespace
}  // namespace velorin_hl::compile::options
