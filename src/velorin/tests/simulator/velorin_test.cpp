/*
 * Drives a simulator from outside: a model is set, instances are allocated, time is fed through
 * tick or step, and the frame counts, times and joint positions are read back. simulator_with
 * builds the common starting state and steps_of reads how far an instance has advanced. Calls have
 * an order to keep: allocation is refused until a model is set, and a second model is refused
 * until clear. The later tests write keyframes into instances and check that a refused one leaves
 * them untouched.
 */
#include "velorin/simulator/velorin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/scene.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_core/data/kinematics.hpp"

namespace {

using velorin::plugins::frame::FrameData;
using velorin::simulator::Duration;
using velorin::simulator::Velorin;
using velorin_core::data::DofKinematics;

// Two hinged pendulums (two positions) at a 2 ms time step.
constexpr std::string_view kPendulums = R"(<mujoco><option timestep="0.002"/><worldbody>
    <body name="p" pos="0 0 1"><joint name="j0" type="hinge" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/>
      <body name="q" pos="0.5 0 0"><joint name="j1" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/></body></body>
    </worldbody></mujoco>)";

// Must equal the timestep in kPendulums, because the expected step counts below are written as
// multiples of it.
constexpr Duration kStep = std::chrono::milliseconds(2);

// Fits only a fresh simulator: it expects the first model to be number 1 and the instance ids to
// count up from 0. The checks are EXPECT rather than ASSERT because a function that returns a
// value cannot use gtest's fatal assertions.
Velorin simulator_with(size_t instances) {
    Velorin sim;
    EXPECT_EQ(sim.set_model(velorin_test::model_of(velorin_test::world_of(kPendulums))).value(), 1u);
    for (size_t i = 0; i < instances; ++i) EXPECT_EQ(sim.alloc_instance().value(), i);
    sim.forward_kinematics();
    return sim;
}

// Absent FrameData reads as zero steps, so this also works before the first step and after a
// reset.
uint32_t steps_of(const velorin::simulator::SceneInstance& instance) {
    const auto* frame = instance.data.try_get<FrameData>();
    return frame ? frame->frame_count : 0;
}

TEST(Simulator, LifecycleAndRefusals) {
    Velorin sim;
    EXPECT_EQ(sim.alloc_instance().error(), "Model not set");
    EXPECT_TRUE(sim.tick(kStep));  // nothing installed: nothing to do
    sim = simulator_with(3);
    const uint64_t uid = sim.model()->uid();
    // With a model installed a second one is refused, and the uid, the three instances and the
    // generation stay as they were.
    EXPECT_FALSE(sim.set_model(velorin_test::model_of(velorin_test::world_of(kPendulums))));
    EXPECT_EQ(sim.model()->uid(), uid);
    EXPECT_EQ(sim.instances().size(), 3u);
    EXPECT_EQ(sim.generation(), 1u);
    sim.clear();
    // Clearing removes the model but does not rewind the generation, so the next model gets 2
    // while instance ids start again at 0.
    EXPECT_EQ(sim.generation(), 1u);
    EXPECT_EQ(sim.alloc_instance().error(), "Model not set");
    EXPECT_EQ(sim.set_model(velorin_test::model_of(velorin_test::world_of(kPendulums))).value(), 2u);
    EXPECT_EQ(sim.alloc_instance().value(), 0u);
    EXPECT_FALSE(sim.tick(-kStep));
}

// For TwoAndAHalf, 5 ms is fed at 2 ms a step: two steps run and 1 ms stays pending.
// SumReachesAStep shows that the remainder carries over between ticks.
TEST(Simulator, TickStepsWholeTimeStepsAndKeepsTheRest) {
    const struct {
        const char* name;
        std::vector<Duration> deltas;
        uint32_t steps;
        Duration pending;
    } cases[] = {
        {"BelowOneStep", {kStep / 2}, 0, kStep / 2},
        {"SumReachesAStep", {kStep / 2, kStep / 2}, 1, Duration(0)},
        {"TwoAndAHalf", {kStep * 5 / 2}, 2, kStep / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Velorin sim = simulator_with(1);
        for (Duration delta : c.deltas) ASSERT_TRUE(sim.tick(delta));
        EXPECT_EQ(steps_of(sim.instances()[0]), c.steps);
        EXPECT_EQ(sim.instances()[0].pending, c.pending);
        // Simulated time counts the steps taken, not the time fed in.
        EXPECT_EQ(sim.instances()[0].sim_time, kStep * c.steps);
    }
}

TEST(Simulator, PausedBudgetAndSingleStep) {
    Velorin sim = simulator_with(2);
    sim.instances_mut()[0].paused = true;
    sim.instances_mut()[1].budget = Duration(0);  // stops after every step
    // Feeds 6 ms. The second instance spends 2 ms on its one step and keeps 4 ms.
    ASSERT_TRUE(sim.tick(kStep * 3));
    EXPECT_EQ(steps_of(sim.instances()[0]), 0u);
    // A paused instance does not collect the time that passes, so it has no backlog to catch up on
    // when resumed.
    EXPECT_EQ(sim.instances()[0].pending, Duration(0));
    EXPECT_EQ(steps_of(sim.instances()[1]), 1u);
    EXPECT_EQ(sim.instances()[1].pending, kStep * 2);  // kept for the next tick

    // A single step moves even the paused instance and leaves the pending time of the other alone.
    ASSERT_TRUE(sim.step());
    EXPECT_EQ(steps_of(sim.instances()[0]), 1u);
    EXPECT_EQ(sim.instances()[0].sim_time, kStep);
    EXPECT_EQ(sim.instances()[1].pending, kStep * 2);
}

TEST(Simulator, ManyInstancesOnThePoolMatchOne) {
    Velorin single = simulator_with(1);
    // One instance more than kSerialInstanceLimit, the smallest count above the limit.
    Velorin many = simulator_with(velorin::simulator::kSerialInstanceLimit + 1);
    for (auto* sim : {&single, &many}) {
        for (auto& instance : sim->instances_mut()) {
            instance.data.query<DofKinematics&>().pos[0] = 0.3f;
            // Generous, so that a slow machine does not run out of budget before the ten steps are
            // done.
            instance.budget = std::chrono::seconds(10);
        }
        ASSERT_TRUE(sim->tick(kStep * 10));
    }
    const float expected = single.instances()[0].data.get<DofKinematics>().pos[0];
    // Without this the comparison below would also hold if nothing had moved.
    EXPECT_NE(expected, 0.3f);
    for (const auto& instance : many.instances()) {
        ASSERT_EQ(steps_of(instance), 10u);
        // Exact equality on purpose: the instance count must not change the result even by
        // rounding.
        ASSERT_EQ(instance.data.get<DofKinematics>().pos[0], expected);
    }
}

// Counts through a pointer because the instance owns the callback, while the test still needs to
// read the number.
struct CountingReset final : velorin::simulator::OnSceneReset {
    int* calls;
    explicit CountingReset(int* counter) : calls(counter) {}
    void on_reset(const velorin_core::model::Model&, velorin_core::data::InstanceState& data) override {
        ++*calls;
        EXPECT_EQ(data.try_get<FrameData>(), nullptr);  // the new data, not the stepped one
    }
};

TEST(Simulator, ResetDataKeepsBudgetAndPause) {
    Velorin sim = simulator_with(1);
    int calls = 0;
    auto& instance = sim.instances_mut()[0];
    instance.reset_callbacks.push_back(std::make_unique<CountingReset>(&calls));
    instance.paused = true;
    instance.budget = std::chrono::milliseconds(3);
    // Steps although paused, which gives the reset a frame count and a simulated time to discard.
    ASSERT_TRUE(sim.step());
    // Set by hand, since a paused instance gathers no pending time from ticks.
    instance.pending = kStep / 2;
    sim.reset_data();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sim.instances()[0].pending, Duration(0));
    EXPECT_EQ(sim.instances()[0].sim_time, Duration(0));
    EXPECT_TRUE(sim.instances()[0].paused);
    EXPECT_EQ(sim.instances()[0].budget, std::chrono::milliseconds(3));
    EXPECT_EQ(steps_of(sim.instances()[0]), 0u);
}

// Each instance has two positions. Shared, all three read the first two values; per instance,
// number i reads from 2 * i, so the last one starts at 0.5.
TEST(Simulator, KeyframesSharedOrPerInstance) {
    Velorin sim = simulator_with(3);
    korvane_scene_descriptor::keyframe::Keyframe frame;
    frame.dof_pos = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    frame.time = 0.5f;
    ASSERT_TRUE(sim.set_all_keyframe(frame, true));
    for (const auto& instance : sim.instances()) {
        EXPECT_EQ(instance.data.get<DofKinematics>().pos, (std::vector<float>{0.1f, 0.2f}));
        EXPECT_EQ(instance.sim_time, std::chrono::milliseconds(500));
        // No step has run here: the count follows from the keyframe time, 0.5 s / 0.002 s = 250.
        EXPECT_EQ(steps_of(instance), 250u);
    }
    frame.time.reset();
    // Distinct velocities on one instance show whether a keyframe without velocities leaves them
    // alone.
    sim.instances_mut()[1].data.query<DofKinematics&>().vel = {7.0f, 8.0f};
    ASSERT_TRUE(sim.set_all_keyframe(frame, false));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sim.instances()[i].data.get<DofKinematics>().pos[0], frame.dof_pos[2 * i]);
    }
    EXPECT_EQ(sim.instances()[1].data.get<DofKinematics>().vel, (std::vector<float>{7.0f, 8.0f}));  // not given
}

// Four values cover only two instances of two positions, and the other two frames pair good
// positions with a bad time. Every instance is checked, because a refusal found halfway would
// already have changed the first ones.
TEST(Simulator, BadKeyframesWriteNothing) {
    korvane_scene_descriptor::keyframe::Keyframe short_list;
    short_list.dof_pos = {1.0f, 1.0f, 1.0f, 1.0f};  // the third instance has no block
    korvane_scene_descriptor::keyframe::Keyframe nan_time;
    nan_time.dof_pos = {1.0f, 1.0f};
    nan_time.time = std::nanf("");
    korvane_scene_descriptor::keyframe::Keyframe negative_time = nan_time;
    negative_time.time = -1.0f;
    const struct {
        const char* name;
        korvane_scene_descriptor::keyframe::Keyframe frame;
        bool shared;
    } cases[] = {{"ShortList", short_list, false}, {"NanTime", nan_time, true}, {"NegativeTime", negative_time, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Velorin sim = simulator_with(3);
        EXPECT_FALSE(sim.set_all_keyframe(c.frame, c.shared));
        for (const auto& instance : sim.instances()) {
            EXPECT_EQ(instance.data.get<DofKinematics>().pos, (std::vector<float>{0.0f, 0.0f}));
            EXPECT_EQ(instance.sim_time, Duration(0));
        }
    }
}

}  // namespace

namespace {

// Keyframe controls follow the scene's actuators: one the compiler leaves
// out (a tendon actuator, without tendon support) takes its value with it,
// and every compiled actuator still gets its own.
TEST(Simulator, KeyframeControlsInSceneOrder) {
    // The tendon motor sits between the two joint motors, so dropping it shifts the index of the
    // last one.
    constexpr std::string_view kActuated = R"(<mujoco><worldbody>
        <body name="p" pos="0 0 1"><joint name="j0" type="hinge" axis="0 1 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/>
          <body name="q" pos="0.5 0 0"><joint name="j1" type="hinge" axis="0 1 0"/>
            <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/></body></body></worldbody>
        <tendon><fixed name="t"><joint joint="j0" coef="1"/><joint joint="j1" coef="1"/></fixed></tendon>
        <actuator><motor name="m0" joint="j0"/><motor name="mt" tendon="t"/><motor name="m1" joint="j1"/></actuator>
        </mujoco>)";
    Velorin sim;
    ASSERT_TRUE(sim.set_model(velorin_test::model_of(velorin_test::world_of(kActuated))));
    ASSERT_TRUE(sim.alloc_instance());
    korvane_scene_descriptor::keyframe::Keyframe frame;
    // One value for each actuator in the scene: 2 goes with the tendon motor and m1 gets 3.
    // Indexing by compiled actuator would hand it 2.
    frame.ctrl = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(sim.set_all_keyframe(frame, true));
    const auto& ctrls = sim.instances()[0].data.get<velorin_actuator::low::data::ActuatorData>().ctrls;
    EXPECT_EQ(std::vector<float>(ctrls.begin(), ctrls.end()), (std::vector<float>{1.0f, 3.0f}));
    // A list shorter than the scene's actuators is refused.
    frame.ctrl = {1.0f};
    EXPECT_FALSE(sim.set_all_keyframe(frame, true));
}

}  // namespace
