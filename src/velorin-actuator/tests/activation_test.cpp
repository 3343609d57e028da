/*
 * Tests activations at two levels. The update law and the beta fallback are called directly with
 * values worked out by hand; whole models are then stepped to see which stages are present and
 * when an activation first reaches the force.
 */
#include "velorin_actuator/low/activation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scenes.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_actuator/low/force_law.hpp"

namespace velorin_actuator::testing {
namespace {

using low::data::ActivationState;
using low::model::ValueRange;

TEST(Activation, LawsOverThreeSteps) {
    struct Case {
        const char* name;
        uint32_t kind;
        float tau;
        float control;
        std::optional<ValueRange> range;
        std::vector<float> expected;  // after steps 1, 2, 3
    };
    const float exact1 = 1.0f - std::exp(-0.1f);
    // The filter closes a tenth of the gap per step: 0.1, then 0.1 + 0.09 = 0.19, then 0.19 +
    // 0.081 = 0.271. Three exact steps add up to 1 − exp(−0.3), about 0.2591818. The limited
    // integrator would reach 0.06 but stops at 0.05.
    const Case cases[] = {
        {"integrator", 1, 1.0f, 2.0f, std::nullopt, {0.02f, 0.04f, 0.06f}},
        {"integrator held by act_range", 1, 1.0f, 2.0f, ValueRange{0.0f, 0.05f}, {0.02f, 0.04f, 0.05f}},
        {"filter", 2, 0.1f, 1.0f, std::nullopt, {0.1f, 0.19f, 0.271f}},
        {"exact filter", 3, 0.1f, 1.0f, std::nullopt, {exact1, exact1 + (1 - exact1) * exact1, 0.2591818f}},
        {"none: unchanged, not clamped", 0, 1.0f, 5.0f, ValueRange{1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivationState state{c.kind, 0.0f};
        // Sets the time constant and leaves any further elements at zero.
        std::array<float, low::model::kDynPrmCount> dynprm{c.tau};
        for (float expected : c.expected) {
            low::activation::update_activation(state, c.range, 0.01f, c.control, dynprm);
            EXPECT_NEAR(state.act, expected, 1e-6f);
        }
    }
}

TEST(Activation, InvalidRangeIsFatal) {
    // Kind 1 is needed: with kind 0 the law returns before it looks at the range.
    ActivationState state{1, 0.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ValueRange range : {ValueRange{1.0f, 0.0f}, ValueRange{nan, 1.0f}}) {
        EXPECT_THROW(low::activation::update_activation(state, range, 0.01f, 1.0f, {1.0f}), velor_utils::FatalError);
    }
}

TEST(Activation, ScaledOrSaturatedBeta) {
    using low::force_law::scaled_or_saturated_beta;
    const float max = std::numeric_limits<float>::max();
    struct Case {
        float k, l, a, d, expected;
    };
    // The first case is plain: (10·0.5 − 10) / 2 = −2.5. In the next two all three forms overflow,
    // so the result is the largest float with the sign of the product.
    const Case cases[] = {
        {10.0f, 0.5f, 10.0f, 2.0f, -2.5f},
        {3e38f, 3e38f, 0.0f, 1.0f, max},
        {-3e38f, 3e38f, 0.0f, 1.0f, -max},
        {3e38f, 2.0f, 0.0f, 4.0f, 1.5e38f},  // k·l overflows, (k/d)·l does not
    };
    for (const Case& c : cases) {
        // p and p / d stand in the places where bounded_row passes its own numerator and quotient,
        // and they may be infinite here.
        const float p = c.k * c.l - c.a;
        EXPECT_FLOAT_EQ(scaled_or_saturated_beta(c.k, c.l, c.a, c.d, p, p / c.d), c.expected) << c.k << " " << c.l;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // When all candidates are NaN there is no sign to saturate with.
    EXPECT_THROW(scaled_or_saturated_beta(nan, 1.0f, 0.0f, 1.0f, nan, nan), velor_utils::FatalError);
}

// Stepped through the compiled model: act_early moves the update before the
// forces of the same step, and the control range does not limit the input.
TEST(Activation, StagesFollowActEarly) {
    struct Case {
        const char* actuator;
        bool has_early;
        bool has_late;
        float expected_act;  // after two steps of dt 0.01 with control 5
    };
    // The integrator gives 2·0.01·5 = 0.1; a control limited to 1 would give 0.02. The filter
    // gives 0.5 and then 0.5 + 0.1·4.5 = 0.95. The motor has no dynamics, so neither stage is in
    // its step pipeline.
    const Case cases[] = {
        // The stage after the solve also runs for early ones: it puts them back when the step fails.
        {R"(<general joint="hinge" dyntype="integrator" actearly="true" ctrlrange="-1 1" ctrllimited="true"/>)", true,
         true, 0.1f},
        {R"(<general joint="hinge" dyntype="filter" dynprm="0.1"/>)", false, true, 0.95f},
        {R"(<motor joint="hinge"/>)", false, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuator);
        Stepped world(compile_ok(arm(c.actuator, 0.01f)));
        const auto& pipelines = world.model.get<velorin_hl::pipeline::Pipelines>();
        EXPECT_EQ(pipelines.step.node_of<low::activation::UpdateActivationEarly>().has_value(), c.has_early);
        EXPECT_EQ(pipelines.step.node_of<low::activation::UpdateActivation>().has_value(), c.has_late);
        world.data.get_mut<low::data::ActuatorData>().ctrls[0] = 5.0f;
        world.step(2);
        EXPECT_NEAR(world.data.get<low::data::ActuatorData>().activations[0].act, c.expected_act, 1e-5f);
    }
}

// With act_early the force of a step already uses the activation advanced in
// that step; without it the first step still sees the activation of 0.
TEST(Activation, EarlyActivationDrivesTheSameStep) {
    struct Case {
        const char* early;
        bool moves_after_one_step;
    };
    const Case cases[] = {{"true", true}, {"false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.early);
        std::string text =
            arm(std::string(R"(<general joint="hinge" dyntype="integrator" actearly=")") + c.early + R"("/>)", 0.01f);
        // Without gravity the actuator is the one thing that can move the hinge; otherwise both
        // cases would show a velocity. The edit relies on arm() writing an option element, as
        // replace throws when the text is not found.
        text.replace(text.find("<option "), 8, R"(<option gravity="0 0 0" )");
        Stepped world(compile_ok(text));
        world.data.get_mut<low::data::ActuatorData>().ctrls[0] = 1.0f;
        world.step();
        EXPECT_EQ(world.kinematics().vel[0] != 0.0f, c.moves_after_one_step);
    }
}

}  // namespace
}  // namespace velorin_actuator::testing
