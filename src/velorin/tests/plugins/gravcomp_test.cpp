#include "velorin/plugins/gravcomp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "support/scene.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"

namespace {

using velorin_core::data::DofKinematics;

// One free unit box at height 1 whose link carries the factor; optionally a
// fixed child, merged into it, half a metre along x with its own factor.
std::string free_box(float factor, std::string gravity = "0 0 -9.81", std::string child = "") {
    return fmt::format(R"(<mujoco><option timestep="0.002" gravity="{}"/><worldbody>
        <body name="box" pos="0 0 1" gravcomp="{}"><freejoint/>
        <geom type="box" size="0.1 0.1 0.1" mass="1" contype="0" conaffinity="0"/>{}</body>
        </worldbody></mujoco>)",
                       gravity, factor, child);
}

struct Motion {
    float z = 0.0f;
    float tilt = 0.0f;  // largest rotation-quaternion vector component
};

Motion simulate(const std::string& mjcf, int steps, const korvane_math::Vec3* gravity_override = nullptr) {
    auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
    auto world = velorin_hl::data::make_data(model);
    if (gravity_override) {
        EXPECT_FALSE(velorin_core::model::options::set_gravity_override(world, *gravity_override));
    }
    for (int i = 0; i < steps; ++i) velorin::simulator::step(model, world);
    const auto& q = world.get<DofKinematics>().pos;
    return {q[2], std::max({std::abs(q[3]), std::abs(q[4]), std::abs(q[5])})};
}

bool has_stage(const std::string& mjcf) {
    auto model = velorin_test::model_of(velorin_test::world_of(mjcf));
    const auto& graph = model.get<velorin_hl::pipeline::Pipelines>().step;
    for (const auto& entry : graph.order()) {
        if (graph.node(entry.id).name == "ComputeGravityCompensation") return true;
    }
    return false;
}

TEST(GravityCompensation, FreeBodyKnownAnswers) {
    const float fall = 1.0f - simulate(free_box(0.0f), 500).z;  // one second
    EXPECT_NEAR(std::abs(simulate(free_box(1.0f), 500).z - 1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(1.0f - simulate(free_box(0.5f), 500).z, 0.5f * fall, 1e-3f * fall);
    EXPECT_NEAR(simulate(free_box(2.0f), 500).z - 1.0f, fall, 1e-3f * fall);  // rises as fast as it would fall
    // A negative factor adds weight; alone it still gets the stage.
    EXPECT_TRUE(has_stage(free_box(-1.0f)));
    EXPECT_NEAR(1.0f - simulate(free_box(-1.0f), 500).z, 2.0f * fall, 1e-3f * fall);
    EXPECT_FALSE(has_stage(free_box(0.0f)));
}

TEST(GravityCompensation, AgainstTheWorldsOwnGravity) {
    // Gravity off: a factor of 2 must not lift the body.
    EXPECT_EQ(simulate(free_box(2.0f, "0 0 0"), 100).z, 1.0f);
    // An override of the world's gravity is compensated, not the options'.
    const korvane_math::Vec3 moon{{0.0f, 0.0f, -1.62f}};
    EXPECT_NEAR(simulate(free_box(1.0f), 500, &moon).z, 1.0f, 1e-6f);
}

TEST(GravityCompensation, MergedChildActsAtItsOwnCentreOfMass) {
    // Only the merged child is compensated: its support pushes at x = 0.5,
    // so the pair tips; when both are, the pair floats level.
    const std::string child = R"(<body pos="0.5 0 0" gravcomp="{}">
        <geom type="sphere" size="0.05" mass="1" contype="0" conaffinity="0"/></body>)";
    const Motion both = simulate(free_box(1.0f, "0 0 -9.81", fmt::format(fmt::runtime(child), 1.0f)), 500);
    EXPECT_NEAR(both.z, 1.0f, 1e-5f);
    EXPECT_LT(both.tilt, 1e-5f);
    const Motion child_only = simulate(free_box(0.0f, "0 0 -9.81", fmt::format(fmt::runtime(child), 1.0f)), 200);
    EXPECT_GT(child_only.tilt, 1e-2f);
}

}  // namespace
