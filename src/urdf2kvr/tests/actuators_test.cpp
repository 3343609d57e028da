/*
 * Checks how lower_actuators turns joints and URDF transmissions into scene actuators, and when it
 * warns instead of failing. Two helpers build the inputs in memory, so no URDF text is parsed
 * here. Each test passes joints, transmissions and the set of compiled joint names, then reads the
 * actuators and warnings of a success or the displayed error of a failure. Results are read by
 * index, so their order is checked too.
 */
#include <gtest/gtest.h>

#include "urdf2kvr/actuators.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using urdf2kvr::urdf::JointKind;

urdf2kvr::urdf::Joint joint(std::string name, JointKind kind = JointKind::Revolute, bool mimic = false) {
    urdf2kvr::urdf::Joint j;
    j.name = std::move(name);
    j.kind = kind;
    j.mimic = mimic;
    return j;
}

// Builds a transmission with one joint and one actuator. A reduction of nullopt stands for an
// actuator that states no mechanicalReduction, which is an error and not a default of 1.
urdf2kvr::urdf::Transmission simple(std::string name, std::string joint_name, std::string actuator,
                                    std::optional<double> reduction, std::vector<std::string> joint_interfaces = {},
                                    std::vector<std::string> actuator_interfaces = {}) {
    return {std::move(name),
            "transmission_interface/SimpleTransmission",
            {{std::move(joint_name), std::move(joint_interfaces)}},
            {{std::move(actuator), reduction, std::move(actuator_interfaces)}}};
}

TEST(Transmissions, DefaultMotorsAndSimpleTransmissions) {
    const std::vector joints{joint("elbow"), joint("wrist"), joint("fixed", JointKind::Fixed),
                             joint("follower", JointKind::Revolute, true), joint("shoulder")};
    // The fixed joint is left out, and neither an actuator nor a warning is expected for it.
    const std::set<std::string> compiled{"elbow", "wrist", "follower", "shoulder"};
    // t1 names its actuator elbow_motor, the name elbow's default motor would get. t3 has a type
    // that is not lowered, so it yields a warning and no actuator.
    const std::vector transmissions{
        simple("t1", "wrist", "elbow_motor", -2.0, {"hardware_interface/PositionJointInterface"},
               {"hardware_interface/VelocityJointInterface"}),
        simple("t2", "shoulder", "s", 1.0, {}, {"VelocityJointInterface"}),
        urdf2kvr::urdf::Transmission{"t3", "other", {{"follower", {}}}, {}},
    };
    const auto out = urdf2kvr::lower_actuators(joints, transmissions, compiled);
    ASSERT_TRUE(out.has_value());
    // Two come from t1 and t2 in their order, then the default motor of elbow. The mimic joint
    // follower is compiled but gets none.
    ASSERT_EQ(out->actuators.size(), 3u);
    const auto& wrist = out->actuators[0];
    EXPECT_EQ(wrist.name, "elbow_motor");
    // The reduction becomes the gear with its sign kept.
    EXPECT_EQ(wrist.gear[0], -2.0f);
    // The joint's interface wins over the actuator's: t1 has position on the joint and velocity on
    // the actuator. t2 has only the actuator's, so that one is used, with a warning.
    EXPECT_TRUE(std::holds_alternative<kvr::actuator::PositionParam>(wrist.actuator_type));
    EXPECT_TRUE(std::holds_alternative<kvr::actuator::actuator_type::Velocity>(out->actuators[1].actuator_type));
    // elbow has no transmission; its motor's name is taken by t1's actuator.
    EXPECT_EQ(out->actuators[2].name, "elbow_motor_2");
    ASSERT_EQ(out->warnings.size(), 3u);
    EXPECT_NE(out->warnings[0].find("conflicts with actuator `elbow_motor`"), std::string::npos);
    EXPECT_NE(out->warnings[1].find("joint `shoulder` declares no hardwareInterface; actuator `s` first "
                                    "hardwareInterface `VelocityJointInterface` is used only for ROS 1 legacy"),
              std::string::npos);
    EXPECT_NE(out->warnings[2].find("has unsupported type `other`"), std::string::npos);
}

TEST(Transmissions, AmbiguousTargetGetsNoActuator) {
    const std::vector joints{joint("j")};
    // Neither transmission is preferred, and j does not fall back to a default motor either. The
    // call still succeeds, with one warning for the pair.
    const auto out =
        urdf2kvr::lower_actuators(joints, {simple("a", "j", "m1", 1.0), simple("b", "j", "m2", 1.0)}, {"j"});
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->actuators.empty());
    ASSERT_EQ(out->warnings.size(), 1u);
    EXPECT_NE(out->warnings[0].find("the target is ambiguous"), std::string::npos);
}

TEST(Transmissions, StructuralFailures) {
    struct Case {
        urdf2kvr::urdf::Transmission transmission;
        const char* fragment;
    };
    // Both numeric cases are finite and non-zero as doubles but not as floats: 1e-50 rounds to
    // zero, and 1e39 is above the largest float, about 3.4e38. The message writes them out in
    // full, without an exponent.
    const std::vector<Case> cases{
        {simple(" ", "j", "m", 1.0), "is missing a non-empty transmission name"},
        {simple("t", "nope", "m", 1.0), "has unknown joint reference `nope`"},
        {simple("t", "j", "m", std::nullopt), "actuator `m` is missing mechanicalReduction"},
        {simple("t", "j", "m", 1e-50),
         "has invalid mechanicalReduction `0.00000000000000000000000000000000000000000000000001`; reduction must be "
         "finite and non-zero at simulation precision"},
        {simple("t", "j", "m", 1e39), "has invalid mechanicalReduction `1000000000000000000000000000000000000000`"},
        {simple("t", "j", "", 1.0), "contains an actuator with an empty name"},
    };
    for (const Case& c : cases) {
        const auto out = urdf2kvr::lower_actuators({joint("j")}, {c.transmission}, {"j"});
        ASSERT_FALSE(out.has_value()) << c.fragment;
        EXPECT_NE(common_compiler::error::display(out.error()).find(c.fragment), std::string::npos) << c.fragment;
    }
}

}  // namespace
