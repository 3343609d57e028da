/*
 * Checks the stepping functions: the frame record they keep, the worlds they refuse, and that a
 * world's motion does not depend on what else its thread steps. Most tests build a small hinge
 * chain, tilt it so that gravity moves it, step it and compare coordinates exactly with a second
 * run. Two kinds of refusal appear: a world of another model raises FatalError, while a time step
 * changed under a rate lidar comes back as an error value. In both cases the world must stay as it
 * was. The remaining tests cover the cost history, the capacity of a world's component table, the
 * profiler's silence when off, and which world's error a batch reports.
 */
#include "velorin/simulator/step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "support/scene.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/link.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_fixtures/hinge_chain.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/work_plan.hpp"

namespace {

using velorin::plugins::frame::FrameData;
using velorin::simulator::forward_kinematic;
using velorin::simulator::step;
using velorin_core::data::DofKinematics;
using velorin_core::data::GlobalTransforms;
using velorin_core::data::InstanceState;
using velorin_core::data::LowDataBuilder;
using velorin_core::model::Model;

// A chain of `links` hinges about y, each a unit mass 0.5 below its joint.
Model hinge_chain(int links, float timestep) {
    velorin_core::model::Options options;
    options.timestep = timestep;
    velorin_core::model::LowPhySceneBuilder builder(options);
    // 0 is the world. add_link returns the new link's number, which becomes the parent of the next
    // one.
    uint64_t parent = 0;
    for (int i = 0; i < links; ++i) {
        // The first joint sits at the origin and later ones 0.5 below their parent's joint, which
        // is also where the parent's mass is.
        parent = builder.add_link(velorin_fixtures::hinge_link(
            parent, korvane_math::Vec3{{0.0f, 1.0f, 0.0f}}, korvane_math::Vec3{{0.0f, 0.0f, i == 0 ? 0.0f : -0.5f}},
            1.0f, korvane_math::Vec3{{0.0f, 0.0f, -0.5f}}, korvane_math::Vec3{{0.01f, 0.01f, 0.01f}}));
    }
    return velorin_fixtures::stepping_model(options, std::move(builder));
}

// Hanging straight down the chain would be at rest, and comparing two runs of it would prove
// little; 0.4 on each hinge makes it swing.
InstanceState tilted(const Model& model) {
    InstanceState world = LowDataBuilder::build(model);
    for (float& q : world.get_mut<DofKinematics>().pos) q = 0.4f;
    return world;
}

TEST(Step, RecordsEveryStepInFrameData) {
    const Model model = hinge_chain(2, 0.01f);
    InstanceState world = tilted(model);
    EXPECT_FALSE(world.contains<FrameData>());

    step(model, world);
    // The reference is held across the 60 steps further down, so the later checks rely on step
    // updating this component in place.
    const FrameData& frame = world.get<FrameData>();
    EXPECT_EQ(frame.frame_count, 1u);
    ASSERT_EQ(frame.costs.size(), 1u);
    EXPECT_GT(frame.last_cost, 0.0f);
    EXPECT_EQ(frame.last_cost, frame.costs.back());
    // With one cost recorded, the mean is that cost.
    EXPECT_EQ(frame.mean_cost, frame.last_cost);
    EXPECT_FALSE(frame.frame_start.has_value());
    EXPECT_NE(world.get<DofKinematics>().vel[0], 0.0f);  // the step moved the world

    // 61 steps in all: the frame count goes on while the history stops at its limit, so the first
    // step's cost has been dropped.
    for (int i = 0; i < 60; ++i) step(model, world);
    EXPECT_EQ(frame.frame_count, 61u);
    ASSERT_EQ(frame.costs.size(), FrameData::kCostHistory);
    float sum = 0.0f;
    for (size_t i = 0; i < frame.costs.size(); ++i) sum += frame.costs[i];
    // The divisor is the length of the full history. The tolerance is relative to the mean because
    // costs vary by machine, and a running mean gathers rounding that a new sum does not have.
    const float mean = sum / 60.0f;
    EXPECT_NEAR(frame.mean_cost, mean, 1e-3f * mean);
}

// The workspaces and reports the first step adds to a world fit the table
// its data was made with: a batch's worker stepping it first allocates no
// table of its own (on its own heap, pages away from the world), which every
// later read of the world would follow.
TEST(Step, TheFirstStepAddsComponentsWithoutGrowingTheWorldsTable) {
    struct Case {
        const char* name;
        std::string_view mjcf;
    };
    // The second scene brings contacts, a sensor, a tendon and an equality, and with them
    // components that a bare chain may not need.
    const Case cases[] = {
        {"a hinge chain", R"(<mujoco><worldbody><body><joint type="hinge"/><geom type="capsule" size="0.05"
            fromto="0 0 0 0 0 -0.5"/><body pos="0 0 -0.5"><joint type="hinge"/><geom type="capsule" size="0.05"
            fromto="0 0 0 0 0 -0.5"/></body></body></worldbody></mujoco>)"},
        {"boxes on a plane with a sensor, a tendon and an equality",
         R"(<mujoco><worldbody><geom type="plane" size="5 5 0.1"/>
            <body name="a" pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/><site name="s"/></body>
            <body name="b" pos="0.5 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/><site name="t"/></body>
            </worldbody><tendon><spatial><site site="s"/><site site="t"/></spatial></tendon>
            <equality><connect body1="a" body2="b" anchor="0.25 0 0.1"/></equality>
            <sensor><framepos objtype="site" objname="s"/></sensor></mujoco>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model model = velorin_test::loaded_model(c.mjcf);
        InstanceState world = velorin_hl::data::make_data(model);
        // Read before the first step; an unchanged capacity afterwards shows that the table had
        // room from the start.
        const size_t made_with = world.components.capacity();
        const size_t components = world.components.size();
        ASSERT_TRUE(step(model, world));
        // Guards the test itself: if the step added nothing, an equal capacity would mean nothing.
        EXPECT_GT(world.components.size(), components);
        EXPECT_EQ(world.components.capacity(), made_with) << world.components.size() << " components";
        // Copying a standard vector need not carry over its spare room, so the copy's capacity is
        // checked as well.
        InstanceState copy = world;  // a batch's worlds are copies of one
        EXPECT_EQ(copy.components.capacity(), made_with);
    }
}

// n steps in one call move a world as n calls of step do, each step counted and costed.
TEST(StepN, TakesTheStepsOfStepCalls) {
    const Model model = hinge_chain(2, 0.01f);
    InstanceState by_calls = tilted(model);
    InstanceState in_one = tilted(model);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(step(model, by_calls).has_value());
    ASSERT_TRUE(velorin::simulator::step_n(model, in_one, 3).has_value());
    // Equality is exact: both ways must do the same arithmetic in the same order, not merely land
    // close together.
    EXPECT_EQ(in_one.get<DofKinematics>().pos, by_calls.get<DofKinematics>().pos);
    EXPECT_EQ(in_one.get<DofKinematics>().vel, by_calls.get<DofKinematics>().vel);
    const FrameData& frame = in_one.get<FrameData>();
    EXPECT_EQ(frame.frame_count, 3u);
    EXPECT_EQ(frame.costs.size(), 3u);
    EXPECT_FALSE(frame.frame_start.has_value());

    // Zero steps succeed and leave no trace, not even an empty FrameData.
    InstanceState untouched = tilted(model);
    ASSERT_TRUE(velorin::simulator::step_n(model, untouched, 0).has_value());
    EXPECT_FALSE(untouched.contains<FrameData>());
    EXPECT_EQ(untouched.get<DofKinematics>().pos, tilted(model).get<DofKinematics>().pos);
}

// Known costs: the running mean holds the last 60 only, updated from the
// previous mean rather than summed again.
TEST(FrameData, CostHistoryKeepsTheNewestSixty) {
    struct Case {
        int count;
        float first_held, last_held, mean;
    };
    // The costs are 1, 2, 3 and so on, so the results can be worked out by hand. After 61 costs
    // the history holds 2 to 61, with mean (2 + 61) / 2 = 31.5; from the previous mean this is
    // 30.5 + (61 - 1) / 60. After 100 it holds 41 to 100, with mean 70.5.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{3, 1, 3, 2}, Case{60, 1, 60, 30.5f}, Case{61, 2, 61, 31.5f},
                          Case{100, 41, 100, 70.5f}}) {
        FrameData frame;
        for (int i = 1; i <= c.count; ++i) frame.update_frame_cost(static_cast<float>(i));
        EXPECT_EQ(frame.costs.size(), std::min<size_t>(c.count, 60)) << c.count;
        EXPECT_EQ(frame.costs.front(), c.first_held) << c.count;
        EXPECT_EQ(frame.costs.back(), c.last_held) << c.count;
        EXPECT_EQ(frame.last_cost, c.last_held) << c.count;
        EXPECT_NEAR(frame.mean_cost, c.mean, 1e-4f * c.mean) << c.count;
    }
}

TEST(ForwardKinematic, MovesLinksWithoutTimeOrFrameData) {
    const Model model = hinge_chain(2, 0.01f);
    InstanceState world = tilted(model);
    // A copy, since the comparison below is with the positions before the call.
    const std::vector<float> pos = world.get<DofKinematics>().pos;
    forward_kinematic(model, world);
    EXPECT_FALSE(world.contains<FrameData>());
    EXPECT_EQ(world.get<DofKinematics>().pos, pos);
    // The second link hangs 0.5 below the first joint, which is turned by 0.4 about y.
    const auto& second = world.get<GlobalTransforms>().transforms.at(2);
    EXPECT_NEAR(second.position[0], -0.5f * std::sin(0.4f), 1e-6f);
    EXPECT_NEAR(second.position[2], -0.5f * std::cos(0.4f), 1e-6f);
}

// Alternating models on one thread re-prepares the pooled workspace at every
// switch and changes nothing in either world's motion.
TEST(Step, AlternatingModelsMatchSeparateRuns) {
    // The models differ in link count and in time step, so anything left in the workspace from the
    // other model would alter the motion.
    const Model a = hinge_chain(3, 0.005f);
    const Model b = hinge_chain(1, 0.01f);
    InstanceState alone_a = tilted(a), alone_b = tilted(b), mixed_a = tilted(a), mixed_b = tilted(b);
    for (int i = 0; i < 50; ++i) step(a, alone_a);
    for (int i = 0; i < 50; ++i) step(b, alone_b);
    // The two worlds take turns at every step, so the model changes at each call rather than once.
    for (int i = 0; i < 50; ++i) {
        step(a, mixed_a);
        step(b, mixed_b);
    }
    EXPECT_EQ(mixed_a.get<DofKinematics>().pos, alone_a.get<DofKinematics>().pos);
    EXPECT_EQ(mixed_b.get<DofKinematics>().pos, alone_b.get<DofKinematics>().pos);
    EXPECT_EQ(mixed_b.get<DofKinematics>().vel, alone_b.get<DofKinematics>().vel);
}

TEST(Step, RefusesTheWorldOfAnotherModel) {
    // Two builds of the same chain: the world would fit either by size, so the refusal has to rest
    // on the model's uid.
    const Model a = hinge_chain(1, 0.01f);
    const Model b = hinge_chain(1, 0.01f);
    InstanceState world = tilted(a);
    const std::string expected =
        "world data of model " + std::to_string(a.uid()) + " used with model " + std::to_string(b.uid());
    // Both entry points must refuse, and with the same text.
    const std::function<void()> calls[] = {[&] { (void)step(b, world); }, [&] { forward_kinematic(b, world); }};
    for (const auto& call : calls) {
        // This refusal is thrown rather than returned. Without an exception, FAIL ends the test at
        // once.
        try {
            call();
            FAIL() << "expected the refusal";
        } catch (const velor_utils::FatalError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    EXPECT_FALSE(world.contains<FrameData>());
}

TEST(Step, NoSampleWhileProfilingIsOff) {
    // With the profiler switched on from outside, steps do record samples and the test has nothing
    // to show.
    if (korvane_profiler::runtime_state::PROFILER().enabled) GTEST_SKIP() << "KORVANE_PROFILER is on";
    auto& queue = korvane_profiler::custom_metrics::enable::get_metrics_cache();
    // The queue is not this test's own and may already hold entries, so its length is compared
    // with an earlier reading and not with 0.
    const size_t before = queue.len();
    const Model model = hinge_chain(1, 0.01f);
    InstanceState world = tilted(model);
    for (int i = 0; i < 5; ++i) step(model, world);
    EXPECT_EQ(queue.len(), before);
}

// What a step may change in a world with a rate lidar.
struct WorldState {
    std::vector<float> pos, vel, sensors, accumulation;
    std::vector<float> elapsed;
    // Empty when the world has no FrameData, so a refused step that merely created the component
    // also counts as a change.
    std::optional<uint32_t> frames;

    static WorldState of(const InstanceState& world) {
        // The values fill the members by position, in the order declared above; elapsed starts
        // empty and is filled by the loop.
        WorldState out{world.get<DofKinematics>().pos,
                       world.get<DofKinematics>().vel,
                       world.get<velorin_sensors::low::data::SensorData>().values,
                       world.get<velorin_sensors::low::work_plan::LidarScanState>().accumulation,
                       {},
                       std::nullopt};
        for (const auto& p : world.get<velorin_sensors::low::work_plan::LidarScanState>().progress)
            out.elapsed.push_back(p.elapsed);
        if (const auto* frame = world.try_get<FrameData>()) out.frames = frame->frame_count;
        return out;
    }
    // Compares all members, floats exactly, which also means that a NaN in a state would make it
    // unequal to itself.
    bool operator==(const WorldState&) const = default;
};

// A lidar spreading its scan over steps is planned for the compiled time
// step; after the time step changes every step is refused before it runs,
// and a batch names the first refused world and the steps it took.
TEST(Step, RateLidarRefusesStepsAfterTheTimeStepChangesAndChangesNoWorld) {
    auto scene = velorin_test::world_of(R"(
<mujoco><option timestep="0.025"/><worldbody>
  <geom type="plane" size="10 10 0.1"/>
  <site name="eye" pos="0 0 2"/>
  <body><freejoint/><geom type="sphere" size="0.1" pos="3 0 1"/></body>
</worldbody></mujoco>)");
    korvane_scene_descriptor::sensor::LidarSensor lidar;
    lidar.name = "eye";
    lidar.site = "eye";
    lidar.cutoff = 10.0f;
    lidar.pattern = korvane_scene_descriptor::sensor::lidar_pattern::Explicit{{{0, 0}}};
    // At 10 Hz a scan lasts 0.1 s, which is four steps of 0.025 s but five of the 0.02 s set
    // later, so a scan divided for the first no longer fits the second.
    lidar.hz = 10.0f;
    scene.sensors.lidar.push_back(lidar);
    Model model = velorin_test::model_of(std::move(scene));
    InstanceState world = velorin_hl::data::make_data(model);
    // With the time step it was built for, the model steps normally. This also gives world a scan
    // under way and a frame count for the refusals below to preserve.
    EXPECT_TRUE(step(model, world).has_value());

    const std::string refused =
        "model timestep cannot change after building a model with an in-frame-spreading lidar (built with 0.025, "
        "current 0.02)";
    model.get_mut<velorin_core::model::Options>().timestep = 0.02f;
    // Made after the change and never stepped: the refusal must not depend on a world having
    // started a scan.
    InstanceState fresh = velorin_hl::data::make_data(model);
    for (InstanceState* target : {&world, &fresh}) {
        // Taken once for both calls, so step and then step_n must each leave the state as it was
        // at the start.
        const WorldState before = WorldState::of(*target);
        for (int i = 0; i < 2; ++i) {
            const auto result = i == 0 ? step(model, *target) : velorin::simulator::step_n(model, *target, 3);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), refused);
            EXPECT_EQ(WorldState::of(*target), before) << "stepped before: " << (target == &world);
        }
    }

    velorin::simulator::Velorin sim;
    // The model is moved into sim and must not be used from here on; its changed time step goes
    // with it.
    ASSERT_TRUE(sim.set_model(std::move(model)).has_value());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim.alloc_instance().has_value());
    std::vector<WorldState> before;
    for (const auto& instance : sim.instances()) before.push_back(WorldState::of(instance.data));
    // Both calls run before the loop body is entered, so the checks after the loop cover their
    // combined effect. 50 ms is time enough for two steps of 0.02 s, yet the message must say 0
    // steps, as the very first one is refused.
    for (const auto& result : {sim.step(), sim.tick(std::chrono::milliseconds(50))}) {
        ASSERT_FALSE(result.has_value());
        // All three worlds have the same reason to refuse; the message must name the lowest, world
        // 0.
        EXPECT_EQ(result.error(), "world 0 refused a step after 0 steps: " + refused);
    }
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(WorldState::of(sim.instances()[i].data), before[i]) << i;
        EXPECT_EQ(sim.instances()[i].sim_time.count(), 0) << i;
        EXPECT_EQ(sim.instances()[i].pending.count(), 0) << i;  // the refused frame's time is not kept
    }
}

// The refusal of the lowest-numbered world wins, with that world's count of
// steps taken, whichever thread kept its refusal first.
TEST(Step, FirstStepErrorNamesTheLowestRefusedWorld) {
    velorin::simulator::FirstStepError refused;
    // A success is not kept, although its world number is lower than those of the errors that
    // follow.
    refused.keep(0, 4, {});
    refused.keep(5, 2, velor_utils::error(std::string("later world")));
    // Replaces the error of world 5, because 3 is lower; world 4, kept next, must not replace it
    // in turn.
    refused.keep(3, 7, velor_utils::error(std::string("earlier world")));
    refused.keep(4, 1, velor_utils::error(std::string("between")));
    const auto result = refused.take();
    ASSERT_FALSE(result.has_value());
    // The 7 is world 3's own count, not the 2 or the 1 given with the other errors.
    EXPECT_EQ(result.error(), "world 3 refused a step after 7 steps: earlier world");
    EXPECT_TRUE(refused.take().has_value());  // taken once
}

}  // namespace

namespace {

// The thread's step workspace keeps the terms formed from the link inertias it last read:
// a world with inertias of its own, stepped between worlds of the model on one thread,
// must move as it does stepped alone, and so must they.
TEST(Step, AWorldWithItsOwnInertiasAmongWorldsOfTheModelMovesAsAlone) {
    Model model = velorin_test::model_of(velorin_test::world_of(R"(<mujoco><worldbody>
    <body pos="0 0 1"><joint type="hinge" axis="0 1 0" ref="0.3"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/>
      <body pos="0.5 0 0"><joint type="hinge" axis="0 1 0" ref="0.4"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02" mass="1"/></body></body>
    </worldbody></mujoco>)"));
    auto with_own_inertias = [&] {
        InstanceState world = velorin_hl::data::make_data(model);
        auto values = model.get<velorin_core::model::LinkInertias>().values;
        // The first moment is mass times centre, so halving it at an unchanged mass puts the last
        // link's centre half as far from its joint.
        values.back().first_moment = 0.5f * values.back().first_moment;  // its centre nearer the joint
        // The component goes into the world, not the model, so the other worlds keep reading the
        // model's inertias.
        world.insert(velorin_core::model::LinkInertias(values));
        return world;
    };
    constexpr int kSteps = 200;
    // Takes the world by value, so the caller's world is not stepped.
    auto positions_alone = [&](InstanceState world) {
        for (int i = 0; i < kSteps; ++i) EXPECT_TRUE(step(model, world).has_value());
        return world.get<DofKinematics>().pos;
    };
    const std::vector<float> plain_alone = positions_alone(velorin_hl::data::make_data(model));
    const std::vector<float> own_alone = positions_alone(with_own_inertias());
    // If both inertias gave the same motion, mixing them up could not be detected below.
    ASSERT_NE(plain_alone, own_alone);

    InstanceState plain = velorin_hl::data::make_data(model);
    InstanceState own = with_own_inertias();
    InstanceState plain_again = velorin_hl::data::make_data(model);
    for (int i = 0; i < kSteps; ++i) {
        // The order matters: own between two plain worlds makes the thread switch from the model's
        // inertias to the world's and back within each round. Terms left over from the wrong
        // inertias would show in own or in plain_again.
        for (InstanceState* world : {&plain, &own, &plain_again}) ASSERT_TRUE(step(model, *world).has_value());
    }
    // Exact equality again: even a slight use of the other world's terms would build up over 200
    // steps.
    EXPECT_EQ(plain.get<DofKinematics>().pos, plain_alone);
    EXPECT_EQ(own.get<DofKinematics>().pos, own_alone);
    EXPECT_EQ(plain_again.get<DofKinematics>().pos, plain_alone);
}

}  // namespace
