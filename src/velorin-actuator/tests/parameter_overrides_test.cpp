/*
 * Checks runtime overrides of position gain and damping: which actuator kinds accept them, which
 * values are refused, and where accepted values are stored. An accepted override lands in the
 * world's own parameter set, leaving the model as compiled.
 */
#include "velorin_actuator/parameter_overrides.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scenes.hpp"
#include "velorin_actuator/low/model.hpp"

namespace velorin_actuator::testing {
namespace {

using low::model::LowActuatorMutableParamsSet;

// The tests address these by index, so the order matters: 0 position, 1 motor, 2 general, 3
// velocity.
constexpr std::string_view kKinds = R"(<position joint="hinge" kp="10"/><motor joint="hinge"/>
    <general joint="hinge" gainprm="2"/><velocity joint="hinge" kv="3"/>)";

TEST(ParameterOverrides, OnlyPositionActuatorsTakeKpAndOnlyPositionAndGeneralTakeDamping) {
    const Model model = compile_ok(arm(kKinds));
    EXPECT_TRUE(supports_kp_override(model, 0));
    for (uint64_t a : {1, 2, 3}) EXPECT_FALSE(supports_kp_override(model, a)) << a;
    EXPECT_TRUE(supports_damping_override(model, 0));
    EXPECT_FALSE(supports_damping_override(model, 1));
    EXPECT_TRUE(supports_damping_override(model, 2));
    EXPECT_FALSE(supports_damping_override(model, 3));
}

TEST(ParameterOverrides, KpIsGainAndStiffnessOfTheWorldsOwnCopy) {
    Stepped world(compile_ok(arm(kKinds)));
    EXPECT_TRUE(set_kp_override(world.model, world.data, 0, 25.0f));
    const auto& own = world.data.get<LowActuatorMutableParamsSet>().params[0];
    EXPECT_EQ(own.gain, 25.0f);
    // Both must move together: gain 25 with stiffness still 10 would balance at 2.5 times the
    // target.
    EXPECT_EQ(own.stiffness, 25.0f);
    EXPECT_EQ(world.model.get<LowActuatorMutableParamsSet>().params[0].gain, 10.0f);
    // Negative zero compares equal to zero, so it is accepted where −1 is refused.
    EXPECT_TRUE(set_damping_override(world.model, world.data, 0, -0.0f));
    EXPECT_EQ(world.data.get<LowActuatorMutableParamsSet>().params[0].damping, 0.0f);
    EXPECT_EQ(world.data.get<LowActuatorMutableParamsSet>().params[0].gain, 25.0f);
}

TEST(ParameterOverrides, ValuesAWorldCannotTakeChangeNothing) {
    Stepped world(compile_ok(arm(kKinds)));
    // NaN fails every ordered comparison, so testing for value < 0 alone would let it through.
    for (float value : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Actuators 0 and 2 support these overrides, so each refusal is due to the value.
        EXPECT_FALSE(set_kp_override(world.model, world.data, 0, value)) << value;
        EXPECT_FALSE(set_damping_override(world.model, world.data, 2, value)) << value;
    }
    // Refused before the first accepted value: the world never got its own copy.
    EXPECT_FALSE(world.data.contains<LowActuatorMutableParamsSet>());
}

}  // namespace
}  // namespace velorin_actuator::testing
