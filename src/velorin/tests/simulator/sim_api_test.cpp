/*
 * Checks how a time becomes a frame number, how set_keyframe writes a keyframe into a world, and
 * how a model's cameras are reached. The keyframe tests share one small model whose coordinates
 * and dofs differ in number, so that a mix-up of the two sizes shows. Bad keyframes come back as
 * error values with an exact text, and the world must then be unchanged, which means that
 * set_keyframe has to check the whole keyframe before its first write.
 */
#include "velorin/simulator/sim_api.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"

namespace {

using korvane_scene_descriptor::keyframe::Keyframe;
using velorin::plugins::frame::FrameData;
using velorin::simulator::frame_of_time;
using velorin::simulator::set_keyframe;
using velorin_actuator::low::data::ActuatorData;
using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;
using velorin_core::model::JointType;
using velorin_core::model::Model;

// A hinge and a ball joint (five coordinates, four dofs) and two controls.
Model hinge_and_ball(float timestep = 0.002f) {
    // Coordinate 0 is the hinge and coordinates 1 to 4 are the ball's quaternion; dof 0 is the
    // hinge and dofs 1 to 3 are the ball.
    velorin_core::model::LowPhySceneBuilder b(2);
    velorin_core::model::LowLinkDesc d;
    d.type = JointType::Hinge;
    b.add_link(d);
    d.type = JointType::R3;
    // Link 0 is the world and the hinge became link 1, so the ball joint hangs from the hinge.
    d.parent = 1;
    b.add_link(d);
    Model model;
    velorin_core::model::Options options;
    options.timestep = timestep;
    model.add_module(options);
    // EXPECT rather than ASSERT, because the fatal assertions of GoogleTest return without a value
    // and do not compile in a function that returns a Model.
    EXPECT_TRUE(velorin_core::model::install_scene(model, std::move(b)));
    model.add_module(velorin_actuator::low::model::LowActuatorModel{});
    velorin_actuator::low::model::ApparentActuatorSet apparent;
    // Two actuators give the world the two controls that the keyframe tests write and count.
    apparent.actuators.resize(2);
    model.add_module(apparent);
    return model;
}

TEST(FrameOfTime, TruncatesButKeepsExactMultiples) {
    struct Case {
        float time, step;
        uint32_t frame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.4999 / 0.002 is about 249.95 and truncates to 249. The stored floats 0.7f and 0.1f have an
    // exact quotient just under 7, yet the frame must be 7, so plain truncation of that quotient
    // would be wrong. Negative and NaN times give frame 0, and 1e30 / 1e-10, too large for the
    // result type, gives its maximum.
    const Case cases[] = {
        {1.0f, 0.25f, 4},
        {0.5f, 0.002f, 250},
        {0.4999f, 0.002f, 249},
        {0.0f, 0.002f, 0},
        {-1.0f, 0.002f, 0},
        {nan, 0.002f, 0},
        {1e30f, 1e-10f, std::numeric_limits<uint32_t>::max()},
        {0.7f, 0.1f, 7},
        {3.0f, 0.01f, 300},
        {0.0099f, 0.002f, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_of_time(c.time, c.step), c.frame) << c.time << " / " << c.step;
}

TEST(SetKeyframe, OnlyTimeCreatesFrameData) {
    const Model model = hinge_and_ball(0.002f);
    InstanceState state = velorin_core::data::LowDataBuilder::build(model);
    const std::vector<float> pos = state.get<DofKinematics>().pos;
    // The lists stay empty, so the positions are left alone while 0.5 s at 0.002 s per step gives
    // frame 250.
    Keyframe keyframe;
    keyframe.time = 0.5f;
    ASSERT_TRUE(set_keyframe(model, state, keyframe).has_value());
    EXPECT_EQ(state.get<FrameData>().frame_count, 250u);
    EXPECT_EQ(state.get<DofKinematics>().pos, pos);
    // FrameData exists by now, so this covers overwriting a frame count, including back to 0.
    keyframe.time = 0.0f;
    ASSERT_TRUE(set_keyframe(model, state, keyframe).has_value());
    EXPECT_EQ(state.get<FrameData>().frame_count, 0u);
}

TEST(SetKeyframe, WritesPositionsVelocitiesAndControlsOrTheirPrefix) {
    const Model model = hinge_and_ball(0.25f);
    InstanceState state = velorin_core::data::LowDataBuilder::build(model);
    Keyframe keyframe;
    keyframe.time = 1.0f;
    // Values 1 to 4 form the quaternion (0, 0, 1, 0), which has unit length as the check demands.
    keyframe.dof_pos = {0.5f, 0.0f, 0.0f, 1.0f, 0.0f};
    keyframe.dof_vel = {1, 2, 3, 4};
    keyframe.ctrl = {0.25f, -0.5f};
    ASSERT_TRUE(set_keyframe(model, state, keyframe).has_value());
    EXPECT_EQ(state.get<DofKinematics>().pos, keyframe.dof_pos);
    EXPECT_EQ(state.get<DofKinematics>().vel, keyframe.dof_vel);
    EXPECT_EQ(state.get<ActuatorData>().ctrls, keyframe.ctrl);
    EXPECT_EQ(state.get<FrameData>().frame_count, 4u);

    // Shorter lists write their first values; a negative time is frame 0.
    Keyframe prefix;
    prefix.time = -1.0f;
    // A prefix of one value stops right before the quaternion and is therefore allowed; one that
    // stopped within it would be refused.
    prefix.dof_pos = {-0.5f};
    prefix.dof_vel = {7, 8};
    prefix.ctrl = {3.0f};
    ASSERT_TRUE(set_keyframe(model, state, prefix).has_value());
    EXPECT_EQ(state.get<DofKinematics>().pos, (std::vector<float>{-0.5f, 0.0f, 0.0f, 1.0f, 0.0f}));
    // The last two velocities are those of the first keyframe, as is the second control below.
    EXPECT_EQ(state.get<DofKinematics>().vel, (std::vector<float>{7, 8, 3, 4}));
    EXPECT_EQ(state.get<ActuatorData>().ctrls, (std::vector<float>{3.0f, -0.5f}));
    EXPECT_EQ(state.get<FrameData>().frame_count, 0u);
}

TEST(SetKeyframe, RefusesBadKeyframesBeforeWriting) {
    const Model model = hinge_and_ball();
    struct Case {
        Keyframe keyframe;
        std::string error;
    };
    // A keyframe that fits the model, so that each case fails for the single thing it alters
    // afterwards.
    auto base = [] {
        Keyframe k;
        k.time = 1.0f;
        k.dof_pos = {0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
        k.dof_vel = {1, 2, 3, 4};
        k.ctrl = {1, 2};
        return k;
    };
    std::vector<Case> cases;
    cases.push_back({base(), "keyframe dof_pos has 6 values, the world has 5"});
    cases.back().keyframe.dof_pos.push_back(0.0f);
    cases.push_back({base(), "keyframe dof_vel has 5 values, the world has 4"});
    cases.back().keyframe.dof_vel.push_back(5.0f);
    cases.push_back({base(), "keyframe ctrl has 3 values, the world has 2"});
    cases.back().keyframe.ctrl.push_back(3.0f);
    // The index in the message is where the quaternion starts, not the value at fault: the 1.1 is
    // written to dof_pos[4], the fourth component.
    cases.push_back(
        {base(), "The dof pos at index 1 is invalid: [0.0, 0.0, 0.0, 1.1], it should be a normalized quaternion."});
    cases.back().keyframe.dof_pos[4] = 1.1f;
    cases.push_back({base(), "The dof pos has 3 values and ends inside the quaternion at index 1."});
    // Three values are the hinge and half of the quaternion, which would leave a mixture of old
    // and new components.
    cases.back().keyframe.dof_pos.resize(3);
    const float inf = std::numeric_limits<float>::infinity();
    cases.push_back({base(), "keyframe dof_pos[0] is nan, not a finite number"});
    cases.back().keyframe.dof_pos[0] = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({base(), "keyframe dof_vel[2] is inf, not a finite number"});
    cases.back().keyframe.dof_vel[2] = inf;
    cases.push_back({base(), "keyframe ctrl[1] is -inf, not a finite number"});
    cases.back().keyframe.ctrl[1] = -inf;
    for (const Case& c : cases) {
        // A new world for each case, so that one case's write cannot be mistaken for another's.
        InstanceState state = velorin_core::data::LowDataBuilder::build(model);
        const InstanceState before = state;
        const velor_utils::Result<void> result = set_keyframe(model, state, c.keyframe);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(state.get<DofKinematics>().pos, before.get<DofKinematics>().pos);
        EXPECT_EQ(state.get<DofKinematics>().vel, before.get<DofKinematics>().vel);
        EXPECT_EQ(state.get<ActuatorData>().ctrls, before.get<ActuatorData>().ctrls);
        // Every case has time 1.0, so FrameData would be here if the frame had been written ahead
        // of the checks.
        EXPECT_FALSE(state.contains<FrameData>());
    }
}

// Controls for a model without actuators, and data of another model, are
// error values rather than failures inside the write.
TEST(SetKeyframe, RefusesControlsWithoutActuatorsAndForeignWorlds) {
    Model bare;
    velorin_core::model::LowPhySceneBuilder b(1);
    velorin_core::model::LowLinkDesc d;
    d.type = JointType::Hinge;
    b.add_link(d);
    bare.add_module(velorin_core::model::Options{});
    ASSERT_TRUE(velorin_core::model::install_scene(bare, std::move(b)));
    InstanceState bare_world = velorin_core::data::LowDataBuilder::build(bare);
    Keyframe controls;
    // The model has no actuator module, so even a single control has nowhere to go.
    controls.ctrl = {1.0f};
    auto result = set_keyframe(bare, bare_world, controls);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "keyframe has controls but the model has no actuators");

    const Model other = hinge_and_ball();
    // With no lists there is no size to disagree about; the differing model uids are the reason
    // for the refusal.
    Keyframe time_only;
    time_only.time = 1.0f;
    result = set_keyframe(other, bare_world, time_only);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "keyframe for world data of model " + std::to_string(bare.uid()) + " given with model " +
                                  std::to_string(other.uid()));
    EXPECT_FALSE(bare_world.contains<FrameData>());
}

TEST(Cameras, AbsentComponentIsNone) {
    Model model = hinge_and_ball();
    EXPECT_EQ(velorin::plugins::camera::cameras(model), nullptr);
    model.add_module(velorin::plugins::camera::CameraModel{});
    EXPECT_NE(velorin::plugins::camera::cameras_mut(model), nullptr);
    velorin::plugins::camera::cameras_mut(model)->cameras.push_back({});
    // The data is built after the camera was added, and so has a pose for it.
    const InstanceState state = velorin_core::data::LowDataBuilder::build(model);
    EXPECT_EQ(state.get<velorin::plugins::camera::CameraData>().poses.size(), 1u);
}

}  // namespace
