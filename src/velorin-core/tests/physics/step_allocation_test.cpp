// A step allocates nothing once a world has been stepped: every scratch array
// comes from the per-thread pools or the workspace, sized on the first steps.
// Global operator new is replaced (counting_allocator.hpp), so this file is an
// executable of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "velorin_fixtures/counting_allocator.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

struct Scene {
    const char* name;
    bool limits;         // hard position limits that the motion reaches
    float frictionloss;  // per joint
    float damping;       // implicit joint damping
    uint8_t solver_type;
};

std::string scene_name(const testing::TestParamInfo<Scene>& info) { return info.param.name; }
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

// A swinging 7-link chain of hinges about alternating axes.
Model chain(const Scene& scene) {
    velorin_core::model::Options options = options_with(0.002f);
    options.solver_type = scene.solver_type;
    LowPhySceneBuilder b(2);
    uint64_t parent = 0;
    for (int i = 0; i < 7; ++i) {
        LowLinkDesc hinge =
            pendulum_link(parent, v3(0, 0, i == 0 ? 0.0f : -0.2f), 1.0f - 0.1f * static_cast<float>(i), 0.2f);
        hinge.axis = i % 2 == 0 ? v3(0, 1, 0) : v3(1, 0, 0);
        if (scene.limits) {
            hinge.lower = -0.2f;
            hinge.upper = 0.2f;
            hinge.force = hard_limit();
        }
        hinge.frictionloss = scene.frictionloss;
        if (scene.damping > 0.0f) {
            hinge.damping = scene.damping;
            hinge.mode = velorin_core::model::SpringMode::Force;
        }
        parent = b.add_link(hinge);
    }
    return finish(std::move(b), options);
}

class StepAllocation : public testing::TestWithParam<Scene> {};

// The counter sees allocations (the replacement is the one linked in).
TEST(StepAllocationCounter, CountsAnAllocation) {
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    delete new std::string(64, 'x');
    EXPECT_GE(count.stop(), 1);
}

TEST_P(StepAllocation, NoAllocationAfterTheFirstSteps) {
    World world(chain(GetParam()));
    world.kinematics().vel.assign(world.kinematics().vel.size(), 2.0f);
    world.step(200);
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    world.step(500);
    EXPECT_EQ(count.stop(), 0);
    // The motion stayed finite, so the steps did real work.
    for (float q : world.kinematics().pos) EXPECT_TRUE(std::isfinite(q));
}

// A chain long enough for the articulated-body free motion and its island trees.
TEST(StepAllocationLongChain, NoAllocationAfterTheFirstSteps) {
    World world(velorin_fixtures::hinge_chain(60, velorin_core::model::Options{}));
    world.step(20);
    velorin_fixtures::AllocationCount count(velorin_fixtures::AllocationCount::kThisThread);
    world.step(50);
    EXPECT_EQ(count.stop(), 0);
    for (float q : world.kinematics().pos) EXPECT_TRUE(std::isfinite(q));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, StepAllocation,
    testing::Values(Scene{"Free", false, 0.0f, 0.0f, 0}, Scene{"Damped", false, 0.0f, 0.5f, 0},
                    Scene{"LimitsPGS", true, 0.0f, 0.0f, 0}, Scene{"LimitsPVSOR", true, 0.0f, 0.0f, 1},
                    Scene{"LimitsPSOR", true, 0.0f, 0.0f, 2}, Scene{"LimitsNewton", true, 0.0f, 0.0f, 3},
                    Scene{"FrictionLossPGS", false, 0.5f, 0.0f, 0}, Scene{"FrictionLossNewton", false, 0.5f, 0.0f, 3}),
    scene_name);

}  // namespace
}  // namespace velorin_test
