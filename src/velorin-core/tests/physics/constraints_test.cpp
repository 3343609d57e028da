// Joint constraints through the whole step, under every solver type and
// both back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "velorin_core/pipeline/constraints/joint/frictionloss_lambdas.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

struct SolverCase {
    uint8_t solver_type;
    const char* backend;  // VELORIN_SOLVER_BACKEND
};

// "PGS_dense": the case's name in test names and in failure messages.
std::string solver_case_name(const SolverCase& solver_case) {
    static const char* kNames[] = {"PGS", "PVSOR", "PSOR", "Newton"};
    return std::string(kNames[solver_case.solver_type]) + "_" + solver_case.backend;
}
std::string case_name(const testing::TestParamInfo<SolverCase>& info) { return solver_case_name(info.param); }
void PrintTo(const SolverCase& solver_case, std::ostream* out) { *out << solver_case_name(solver_case); }

// Sets the back-end variable for the lifetime of the object.
class BackendScope {
public:
    explicit BackendScope(const char* value) { setenv("VELORIN_SOLVER_BACKEND", value, 1); }
    ~BackendScope() { unsetenv("VELORIN_SOLVER_BACKEND"); }
};

class JointConstraintPhysics : public testing::TestWithParam<SolverCase> {
protected:
    velorin_core::model::Options options(float timestep) const {
        velorin_core::model::Options o = options_with(timestep);
        o.solver_type = GetParam().solver_type;
        return o;
    }

    // A vertical slide carrying 1 kg with the given friction loss, stepped at 0.01 s.
    velorin_core::model::Model slide_with_frictionloss(float frictionloss) const {
        LowPhySceneBuilder b(2);
        LowLinkDesc slide = link(0, JointType::Slide, pose(v3(0, 0, 0)), body(1.0f, v3(0, 0, 0), v3(0.1f, 0.1f, 0.1f)));
        slide.frictionloss = frictionloss;
        b.add_link(slide);
        return finish(std::move(b), options(0.01f));
    }
};

// A hinge swung at 5 rad/s without gravity into a hard limit at ±0.5 stops there.
TEST_P(JointConstraintPhysics, HardLimitStopsAHinge) {
    BackendScope backend(GetParam().backend);
    velorin_core::model::Options o = options(0.005f);
    o.disable_gravity = true;
    LowPhySceneBuilder b(2);
    LowLinkDesc hinge = pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f);
    hinge.lower = -0.5f;
    hinge.upper = 0.5f;
    hinge.force = hard_limit();
    b.add_link(hinge);
    World world(finish(std::move(b), o));
    world.kinematics().vel = {5.0f};
    float highest = 0.0f;
    for (int i = 0; i < 400; ++i) {
        world.step();
        highest = std::max(highest, world.kinematics().pos[0]);
    }
    // One step of travel past the bound at most, then held near it.
    EXPECT_LT(highest, 0.5f + 5.0f * 0.005f + 1e-3f);
    EXPECT_NEAR(world.kinematics().pos[0], 0.5f, 0.01f);
    EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 0.05f);
}

// A slide along z carrying 1 kg, with friction loss 20 N (more than its
// weight), does not move under gravity.
TEST_P(JointConstraintPhysics, HardFrictionLossHoldsASlide) {
    BackendScope backend(GetParam().backend);
    World world(slide_with_frictionloss(20.0f));
    world.step(100);
    EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 1e-4f);
    EXPECT_NEAR(world.kinematics().pos[0], 0.0f, 1e-3f);
    // The warm-start record holds the impulse that carried the weight.
    const auto& lambdas =
        world.data.get<velorin_core::pipeline::constraints::joint::frictionloss::FrictionLossLambdas>();
    EXPECT_TRUE(lambdas.lambdas[0].active);
    EXPECT_NEAR(lambdas.lambdas[0].lambda, kGravity * 0.01f, 1e-3f);
}

// With friction loss below the weight the slide falls with (m g − F) / m.
TEST_P(JointConstraintPhysics, WeakFrictionLossOnlySlowsTheFall) {
    BackendScope backend(GetParam().backend);
    World world(slide_with_frictionloss(4.0f));
    world.step(10);
    EXPECT_NEAR(world.kinematics().vel[0], -(kGravity - 4.0f) * 0.1f, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(SolverTypes, JointConstraintPhysics,
                         testing::Values(SolverCase{0, "dense"}, SolverCase{1, "dense"}, SolverCase{2, "dense"},
                                         SolverCase{3, "dense"}, SolverCase{0, "sparse"}, SolverCase{1, "sparse"},
                                         SolverCase{2, "sparse"}, SolverCase{3, "sparse"}, SolverCase{0, "auto"},
                                         SolverCase{3, "auto"}),
                         case_name);

}  // namespace
}  // namespace velorin_test
