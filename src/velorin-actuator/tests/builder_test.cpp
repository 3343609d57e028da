/*
 * Compiles small scenes and checks what the builder makes of them: which actuators it refuses and
 * with what message, how it splits the others into low actuators and groups, and which parameters
 * and state data result. Some actuators are written as scene text; others are put into the loaded
 * world by hand, which sets fields and targets directly. Many expected values are indices, so the
 * order of actuators and joints in a scene matters.
 */
#include "velorin_actuator/builder/builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "scenes.hpp"
#include "velorin_actuator/low/activation.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/pipeline/pipelines.hpp"

namespace velorin_actuator::testing {
namespace {

using low::model::ApparentActuatorSet;
using low::model::LowActuatorModel;
using low::model::LowActuatorMutableParamsSet;

// A hinge (inertia 1.5 about its axis, armature 0.5), a ball joint and a floating base.
std::string robot(std::string_view actuators) {
    // The tests refer to the names hinge, ball, float and arm. The inertial offsets are zero, so
    // the hinge sees exactly 1.5 with no added mass·distance² term; moving a mass off its joint
    // would change the damping values expected further down.
    return std::string(R"(<mujoco><worldbody>
      <body name="arm"><joint name="hinge" type="hinge" axis="0 1 0" armature="0.5"/>
        <inertial pos="0 0 0" mass="1" diaginertia="1.5 1.5 1.5"/>
      </body>
      <body name="wrist" pos="0 0 -1"><joint name="ball" type="ball"/>
        <inertial pos="0 0 0" mass="1" diaginertia="0.1 0.1 0.1"/></body>
      <body name="base" pos="3 0 1"><freejoint name="float"/>
        <inertial pos="0 0 0" mass="1" diaginertia="0.1 0.1 0.1"/></body>
    </worldbody><actuator>)") +
           std::string(actuators) + "</actuator></mujoco>";
}

// Adds the prefix that the builder's errors share, so a case lists just the part that differs.
std::string invalid(std::string_view text) { return "Invalid actuator configuration: " + std::string(text); }

TEST(ActuatorBuilder, RefusesInvalidActuators) {
    struct Case {
        const char* actuators;
        std::string expected;
    };
    // The third biasprm value multiplies the velocity and is the negated damping: 2 stands for a
    // damping of −2, just as kv = −1 is a negative damping.
    const Case cases[] = {
        {R"(<general joint="hinge" biastype="affine" biasprm="0 -10 2"/>)",
         invalid("general actuator damping must be non-negative and finite")},
        {R"(<velocity joint="hinge" kv="-1"/>)", invalid("velocity actuator damping must be non-negative and finite")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuators);
        EXPECT_EQ(compile_error(robot(c.actuators)), c.expected);
    }
}

TEST(ActuatorBuilder, RefusesInvalidWorldsBeforeBuildingAnything) {
    namespace kvr = korvane_scene_descriptor::actuator;
    struct Case {
        const char* name;
        kvr::Actuator actuator;
        std::string expected;
    };
    // Builds an actuator on the hinge with an affine bias, so that a case needs to spoil just one
    // property of it.
    auto general = [](std::vector<float> biasprm, std::vector<float> gainprm, kvr::GainType gain) {
        kvr::GeneralParam g;
        g.bias = kvr::BiasType::Affine;
        g.biasprm = std::move(biasprm);
        g.gainprm = std::move(gainprm);
        g.gain = gain;
        kvr::Actuator a;
        a.target = kvr::actuator_target::Joint{"hinge"};
        a.actuator_type = g;
        return a;
    };
    kvr::Actuator reversed = general({0, 0, 0}, {1}, kvr::GainType::Fixed);
    reversed.ctrlrange = korvane_scene_descriptor::physics::Range{1.0f, -1.0f};
    kvr::Actuator missing = general({0, 0, 0}, {1}, kvr::GainType::Fixed);
    missing.target = kvr::actuator_target::Joint{"nothing"};
    kvr::Actuator no_base = general({0, 0, 0}, {1}, kvr::GainType::Fixed);
    no_base.target = kvr::actuator_target::FloatingBase{"nothing"};
    kvr::Actuator infinite_kp;
    infinite_kp.target = kvr::actuator_target::Joint{"hinge"};
    infinite_kp.actuator_type = kvr::PositionParam{std::numeric_limits<float>::infinity()};
    kvr::Actuator on_tendon;
    on_tendon.name = "pull";
    // robot() has no tendon called cable, yet the expected error is about dampratio, so that
    // refusal must come before any complaint about an unknown tendon.
    on_tendon.target = kvr::actuator_target::Tendon{"cable"};
    on_tendon.actuator_type = kvr::PositionParam{10.0f, 1.0f, kvr::DampingType::Dampratio};
    kvr::Actuator filter = general({0, 0, 0}, {1}, kvr::GainType::Fixed);
    // An exact filter divides by its time constant, so the −0.5 set on the next line has to be
    // refused.
    std::get<kvr::GeneralParam>(filter.actuator_type).dyntype = kvr::DynType::FilterExact;
    std::get<kvr::GeneralParam>(filter.actuator_type).dynprm = {-0.5f};
    // The number of gainprm values needed depends on the gain type: three for affine, one for
    // fixed. Stiffness is the negated second biasprm value, so −infinity there is reported as a
    // stiffness that is not finite.
    const Case cases[] = {
        {"exact filter without time constant", filter,
         invalid("dynprm (time constant) must be positive for FilterExact, got -0.5")},
        {"short biasprm", general({0, 0}, {1}, kvr::GainType::Fixed),
         invalid("general actuator biasprm needs at least 3 values")},
        {"affine gain with one gainprm", general({0, 0, 0}, {1}, kvr::GainType::Affine),
         invalid("general actuator gainprm needs at least 3 values")},
        {"empty gainprm", general({0, 0, 0}, {}, kvr::GainType::Fixed),
         invalid("general actuator gainprm needs at least 1 values")},
        {"infinite stiffness", general({0, -std::numeric_limits<float>::infinity(), 0}, {1}, kvr::GainType::Fixed),
         invalid("general actuator stiffness must be finite")},
        {"reversed control range", reversed, invalid("min > max, or either was NaN. min = 1.0, max = -1.0")},
        {"missing joint", missing, invalid("Joint name: 'nothing' not found in the model")},
        {"missing floating base", no_base, invalid("invalid floatingbase name")},
        {"infinite kp", infinite_kp, invalid("position actuator stiffness must be finite")},
        {"dampratio on a tendon", on_tendon,
         invalid("Position actuator pull with dampratio cannot be attached to tendon cable yet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a scene without actuators, so the appended one is the sole possible cause of
        // the error.
        auto world = load(robot(""));
        world.actuators.push_back(c.actuator);
        auto model = compile(world);
        // Must stop the case here, since error() may be read only when compiling failed.
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error().display(), c.expected);
    }
}

TEST(ActuatorBuilder, GroupsByHowTheyAct) {
    // A row needs both a force limit and damping, and rowed alone has both. free has no limit,
    // undamped has a limit but no damping, and zero has neither, so those three are applied as
    // forces.
    const Model model = compile_ok(robot(R"(
        <position name="rowed" joint="hinge" kp="100" kv="5" forcerange="-1 1" forcelimited="true"/>
        <position name="free" joint="hinge" kp="100" kv="5"/>
        <position name="undamped" joint="hinge" kp="100" forcerange="-1 1" forcelimited="true"/>
        <general name="zero" joint="hinge" biastype="none"/>)"));
    const auto& low = model.get<LowActuatorModel>();
    const low::model::ActuatorGroup* joints = low.group(low::kinds::joint());
    ASSERT_NE(joints, nullptr);
    // The numbers index the low actuators, which here follow the order of the text because each
    // actuator on the hinge yields one.
    EXPECT_EQ(joints->constraint_actuators, (std::vector<uint64_t>{0}));
    EXPECT_EQ(joints->force_actuators, (std::vector<uint64_t>{1, 2, 3}));
    const auto& params = model.get<LowActuatorMutableParamsSet>().params;
    // With biastype none there is no feedback from length or velocity and no constant term, so all
    // three parameters must be zero.
    EXPECT_EQ(params[3].stiffness, 0.0f);
    EXPECT_EQ(params[3].damping, 0.0f);
    EXPECT_EQ(params[3].bias, 0.0f);
    // kp appears twice, as the gain on the input and as the stiffness on the length, while kv
    // becomes the damping. set_kp_override keeps the same pairing.
    EXPECT_EQ(params[0].gain, 100.0f);
    EXPECT_EQ(params[0].stiffness, 100.0f);
    EXPECT_EQ(params[0].damping, 5.0f);
    // Every world carries one row multiplier per constraint actuator.
    const auto data = velorin_hl::data::make_data(model);
    EXPECT_EQ(data.get<low::data::ActuatorData>().joint_constraint_rows.size(), 1u);
    // The limited but undamped actuator keeps its place in the name table; grouping does not
    // reorder the apparent actuators.
    EXPECT_EQ(model.get<ApparentActuatorSet>().names.at("undamped"), 2u);
}

TEST(ActuatorBuilder, UnsupportedActuatorsShiftLaterIndices) {
    auto world = load(robot(R"(<motor name="first" joint="hinge"/><motor name="last" joint="hinge" gear="2"/>)"));
    namespace kvr = korvane_scene_descriptor::actuator;
    kvr::Actuator on_link;
    on_link.name = "on_link";
    on_link.target = kvr::actuator_target::Link{"arm"};
    // Inserted between the two motors, so last sits at position 2 of the world's list. The builder
    // drops the link actuator without failing, and last moves to compiled index 1.
    world.actuators.insert(world.actuators.begin() + 1, on_link);
    auto compiled = compile(world);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().display();
    const auto& apparent = compiled->get<ApparentActuatorSet>();
    ASSERT_EQ(apparent.actuators.size(), 2u);
    // Controls are indexed by the compiled set, so a caller must take the index from names and not
    // from the position in the scene.
    EXPECT_EQ(apparent.names.at("last"), 1u);
    const auto& entries = compiled->get<LowActuatorModel>().entries;
    ASSERT_EQ(entries.size(), 2u);
    // The entry points back to the apparent actuator with the shifted index, which is also the one
    // used for ctrls and activations.
    EXPECT_EQ(entries[1].actuator, 1u);
    EXPECT_EQ(velorin_hl::data::make_data(*compiled).get<low::data::ActuatorData>().ctrls.size(), 2u);
}

TEST(ActuatorBuilder, FloatingBaseYieldsOneLowActuatorPerActiveGearPart) {
    struct Case {
        const char* gear;
        std::vector<uint64_t> joint_offsets;  // low joints relative to the base's first
    };
    // The first three gear values weight translation, the base's first low joint, and the last
    // three weight rotation, its second. A part whose one non-zero value is −1 yields no low
    // actuator, while gears in both parts yield two.
    const Case cases[] = {
        {"0 0 1 0 0 0", {0}},
        {"0 0 0 0 0 1", {1}},
        {"0 0 -1 0 0 0", {}},
        {"1 0 0 0 1 0", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gear);
        auto world = load(robot(""));
        namespace kvr = korvane_scene_descriptor::actuator;
        kvr::Actuator a;
        a.target = kvr::actuator_target::FloatingBase{"float"};
        std::istringstream in(c.gear);
        for (float& g : a.gear) in >> g;
        world.actuators.push_back(a);
        auto model = compile(world);
        ASSERT_TRUE(model.has_value()) << model.error().display();
        const auto& apparent = model->get<ApparentActuatorSet>().actuators;
        ASSERT_EQ(apparent.size(), 1u);
        // The apparent actuator remains even when no part is active, with a low_count of 0. Code
        // that looks up its first low actuator must test for that, as update_all does.
        EXPECT_EQ(apparent[0].low_count, c.joint_offsets.size());
        const auto& entries = model->get<LowActuatorModel>().entries;
        const auto& bases = model->get<::velorin_hl::model::apparent::ApparentModel>().floating_bases;
        ASSERT_EQ(entries.size(), c.joint_offsets.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // The hinge and the ball come earlier in the scene, so the target is compared relative
            // to the base's first low joint and not as a fixed number.
            EXPECT_EQ(entries[i].target, bases[0].low_joint + c.joint_offsets[i]);
        }
    }
}

TEST(ActuatorBuilder, DampingRatioFromTheLockedInertia) {
    struct Case {
        const char* actuators;
        std::vector<float> damping;
    };
    // For kp 100 and ratio 1 this is 2·√200 = 28.284, and a gear of 2 halves it to 14.142. The
    // second actuator of the pair gets 2·0.5·√(25·2) = 7.071.
    const Case cases[] = {
        // locked inertia 1.5 + armature 0.5 = 2: d = 2·r·√(kp·I)/|gear|
        {R"(<position joint="hinge" kp="100" dampratio="1"/>)", {28.284271f}},
        {R"(<position joint="hinge" kp="100" dampratio="1" gear="2"/>)", {14.142136f}},
        {R"(<position joint="hinge" kp="100" dampratio="0"/>)", {0.0f}},
        // two on one hinge share its inertia, each with its own kp and ratio
        {R"(<position joint="hinge" kp="100" dampratio="1"/><position joint="hinge" kp="25" dampratio="0.5"/>)",
         {28.284271f, 7.0710678f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actuators);
        const Model model = compile_ok(robot(c.actuators));
        const auto& params = model.get<LowActuatorMutableParamsSet>().params;
        // Must hold before the loop, which indexes c.damping by the position in params.
        ASSERT_EQ(params.size(), c.damping.size());
        for (size_t i = 0; i < params.size(); ++i) EXPECT_NEAR(params[i].damping, c.damping[i], 1e-4f);
    }
}

TEST(ActuatorBuilder, DampingRatioErrors) {
    namespace kvr = korvane_scene_descriptor::actuator;
    struct Case {
        const char* name;
        kvr::ActuatorTarget target;
        float ratio;
        std::array<float, 6> gear;
        std::string expected;
    };
    // A ratio becomes damping through the inertia of one dof and a division by the gear, hence the
    // refusals of a zero gear and of joints with several dofs. A base with both parts fails on the
    // count of low actuators; with translation only it passes that count and fails on the dofs.
    const Case cases[] = {
        {"negative ratio",
         kvr::actuator_target::Joint{"hinge"},
         -0.5f,
         {1, 0, 0, 0, 0, 0},
         invalid("dampratio low actuator 0 has invalid dampratio: -0.5")},
        {"zero gear",
         kvr::actuator_target::Joint{"hinge"},
         1.0f,
         {0, 0, 0, 0, 0, 0},
         invalid("dampratio low actuator 0 requires non-zero finite gear, got 0")},
        {"ball joint",
         kvr::actuator_target::Joint{"ball"},
         1.0f,
         {1, 0, 0, 0, 0, 0},
         invalid("dampratio low actuator 0 requires a single-DoF joint")},
        {"floating base, both parts",
         kvr::actuator_target::FloatingBase{"float"},
         1.0f,
         {1, 0, 0, 1, 0, 0},
         invalid("dampratio low actuator 0 must resolve to exactly one low actuator, got 2")},
        {"floating base, translation only",
         kvr::actuator_target::FloatingBase{"float"},
         1.0f,
         {1, 0, 0, 0, 0, 0},
         invalid("dampratio low actuator 0 requires a single-DoF joint")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto world = load(robot(""));
        kvr::Actuator a;
        a.target = c.target;
        // With Dampratio the second value is taken as a ratio and not as a damping.
        a.actuator_type = kvr::PositionParam{100.0f, c.ratio, kvr::DampingType::Dampratio};
        a.gear = c.gear;
        world.actuators.push_back(a);
        auto model = compile(world);
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error().display(), c.expected);
    }
}

TEST(ActuatorBuilder, WorldWithoutActuators) {
    const Model model = compile_ok(robot(""));
    const auto& low = model.get<LowActuatorModel>();
    EXPECT_TRUE(low.entries.empty());
    EXPECT_TRUE(low.groups.empty());
    // enabled alone does not mean there is work to do. It stays true without actuators, which is
    // why has_constraint_rows also looks for a non-empty group.
    EXPECT_TRUE(low.enabled);
    const auto data = velorin_hl::data::make_data(model);
    const auto& actuators = data.get<low::data::ActuatorData>();
    // The actuator data exists even in a world without actuators, with empty vectors, so code that
    // fetches it needs no special case.
    EXPECT_TRUE(actuators.ctrls.empty() && actuators.activations.empty() && actuators.joint_constraint_rows.empty());
    const auto& pipelines = model.get<velorin_hl::pipeline::Pipelines>();
    // No actuator has dynamics, so the activation stage is left out of the step pipeline.
    EXPECT_FALSE(pipelines.step.node_of<low::activation::UpdateActivation>().has_value());
}

}  // namespace
}  // namespace velorin_actuator::testing
