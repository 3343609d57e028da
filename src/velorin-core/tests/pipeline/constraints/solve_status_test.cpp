// The status a world's constraint solve leaves in its data: what was not finite before the
// solve, and what the islands could not honour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using velorin_core::pipeline::constraints::NonFiniteInput;
using velorin_core::pipeline::constraints::SolveStatus;
using velorin_core::pipeline::constraints::StepFailure;
using velorin_core::pipeline::constraints::clear_solve_status;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const SolveStatus& status_of(World& world) { return world.data.get<SolveStatus>(); }

// A hinge swung into a hard limit: one unilateral row that the solve meets.
Model limited_hinge(velorin_core::model::Options options) {
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.lower = -0.5f;
    hinge.upper = 0.5f;
    hinge.force = hard_limit();
    b.add_link(hinge);
    return finish(std::move(b), options);
}

TEST(SolveStatus, ASolvedStepIsConverged) {
    World world(limited_hinge(options_with(0.01f)));
    world.kinematics().pos = {0.49f};
    world.kinematics().vel = {3.0f};
    world.step(3);
    const SolveStatus& status = status_of(world);
    EXPECT_TRUE(status.converged());
    EXPECT_EQ(status.non_finite_input, NonFiniteInput::None);
    EXPECT_EQ(status.unconverged_islands, 0u);
}

TEST(SolveStatus, NonFiniteInputsAreNamedAndNotSolved) {
    struct Case {
        NonFiniteInput expected;
        bool nan_gravity;
        float velocity;
    };
    for (const Case& c : {Case{NonFiniteInput::Gravity, true, 0.5f}, Case{NonFiniteInput::Velocity, false, kNaN},
                          Case{NonFiniteInput::Velocity, false, std::numeric_limits<float>::infinity()}}) {
        velorin_core::model::Options options = options_with(0.01f);
        if (c.nan_gravity) {
            // A model cannot carry non-finite gravity: the scene is refused when it is installed.
            options.gravity = velorin_core::model::options::Vec3{{0.0f, kNaN, -9.81f}};
            EXPECT_ANY_THROW(limited_hinge(options));
            continue;
        }
        World world(limited_hinge(options));
        world.kinematics().vel = {c.velocity};
        EXPECT_NO_THROW(world.step());
        const SolveStatus& status = status_of(world);
        EXPECT_EQ(status.non_finite_input, c.expected) << non_finite_input_name(c.expected);
        EXPECT_FALSE(status.converged());
        // The island keeps its velocity instead of taking NaN from the solve.
        if (std::isfinite(c.velocity)) {
            EXPECT_EQ(world.kinematics().vel[0], c.velocity);
        }
        EXPECT_EQ(world.kinematics().acc[0], 0.0f);
    }
}

TEST(SolveStatus, AStepThatFailsMovesNoPosition) {
    struct Case {
        float velocity;
        StepFailure expected;
    };
    // Not finite, and blown up in either direction: the world keeps its position step after step.
    for (const Case& c : {Case{kNaN, StepFailure::NonFiniteInput}, Case{2e10f, StepFailure::Diverged},
                          Case{-2e10f, StepFailure::Diverged}}) {
        World world(limited_hinge(options_with(0.01f)));
        world.kinematics().pos = {0.25f};
        world.kinematics().vel = {c.velocity};
        world.step(2);
        EXPECT_EQ(status_of(world).failure, c.expected) << c.velocity;
        EXPECT_EQ(world.kinematics().pos[0], 0.25f) << c.velocity;
    }
}

TEST(SolveStatus, AFailedWorldStaysUntilItsFailureIsClearedThenIsSolvedAgain) {
    World world(limited_hinge(options_with(0.01f)));
    world.data.get_mut<velorin_core::data::DofKinematics>().vel = {kNaN};
    world.step();
    EXPECT_EQ(status_of(world).non_finite_input, NonFiniteInput::Velocity);
    world.kinematics().pos = {0.0f};
    world.kinematics().vel = {0.1f};
    // Not stepped while failed: the writer clears the failure (the Python writers do).
    world.step();
    EXPECT_EQ(status_of(world).failure, StepFailure::NonFiniteInput);
    EXPECT_EQ(world.kinematics().pos[0], 0.0f);
    EXPECT_EQ(world.kinematics().vel[0], 0.1f);
    clear_solve_status(world.data);
    world.step();
    EXPECT_TRUE(status_of(world).converged());
    EXPECT_TRUE(std::isfinite(world.kinematics().vel[0]));
}

}  // namespace
}  // namespace velorin_test
