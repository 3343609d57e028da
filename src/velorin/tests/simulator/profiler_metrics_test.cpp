// The profiler's metrics of one contact step, under each broad-phase
// algorithm (with the profiler switched on, hence an executable of its own):
// the broad phase's time and pair count, the link-tree walk's node-pair and
// subtree counts or the grid's pair count, and the narrow phase's time; a
// subtree whose colliders share one self-collision group is not walked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "korvane_profiler/custom_metrics/enable.hpp"
#include "korvane_profiler/runtime_state.hpp"
#include "support/scene.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_broadphase/impls/plugin.hpp"

namespace {

using korvane_profiler::custom_metrics::enable::get_metrics_cache;
using velorin_broadphase::impls::model::BroadPhaseAlgorithm;
using velorin_broadphase::impls::model::BroadPhaseModel;

// A floor, twelve spheres resting on it, and a free torso with two arms of
// two capsules each, the arms crossing in front of it.
std::string scene() {
    std::string mjcf = R"(<mujoco><worldbody><geom type="plane" size="10 10 0.1"/>)";
    for (int k = 0; k < 12; ++k) {
        mjcf += "<body pos=\"" + std::to_string(k) + " 3 0.1\"><freejoint/><geom type=\"sphere\" size=\"0.1\"/></body>";
    }
    return mjcf + R"(<body name="torso" pos="0 0 1"><freejoint/><geom type="sphere" size="0.1"/>
  <body pos="0.1 0.1 0"><joint type="hinge" axis="0 0 1"/><geom type="capsule" fromto="0 0 0 0.3 -0.3 0" size="0.05"/>
    <body pos="0.3 -0.3 0"><joint type="hinge" axis="0 0 1"/><geom type="capsule" fromto="0 0 0 0.2 0 0" size="0.05"/></body></body>
  <body pos="0.1 -0.1 0"><joint type="hinge" axis="0 0 1"/><geom type="capsule" fromto="0 0 0 0.3 0.3 0" size="0.05"/>
    <body pos="0.3 0.3 0"><joint type="hinge" axis="0 0 1"/><geom type="capsule" fromto="0 0 0 0.2 0 0" size="0.05"/></body></body>
</body></worldbody></mujoco>)";
}

struct Step {
    std::vector<std::string> names;  // in the order recorded
    std::map<std::string, double> values;
    size_t pairs = 0;  // the broad phase's
};

// The metrics of the last of `steps` steps.
Step one_step(BroadPhaseAlgorithm algorithm, bool torso_self_collision_off, int steps = 1) {
    korvane_scene_descriptor::World world = velorin_test::world_of(scene());
    for (auto& body : world.hierarchy.bodies) {
        if (body.link.name == "torso") body.link.disable_self_collision = torso_self_collision_off;
    }
    velorin_core::model::Model model = velorin_test::model_of(std::move(world));
    model.get_mut<BroadPhaseModel>().algorithm = algorithm;
    auto data = velorin_hl::data::make_data(model);
    auto& queue = get_metrics_cache();
    for (int k = 1; k < steps; ++k) velorin::simulator::step(model, data);
    while (queue.pop()) {
    }
    velorin::simulator::step(model, data);
    Step out;
    while (auto metric = queue.pop()) {
        out.names.push_back(metric->path);
        out.values[metric->path] = metric->value;
    }
    out.pairs = data.get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>().pairs.size();
    return out;
}

TEST(ProfilerMetrics, OneStepRecordsTheBroadAndNarrowPhases) {
    ASSERT_TRUE(korvane_profiler::runtime_state::PROFILER().enabled) << "the profiler was read before main";
    struct Case {
        BroadPhaseAlgorithm algorithm;
        std::vector<std::string> names;  // the broad phase's and the narrow phase's, in order
    };
    const Case cases[] = {
        // The world's thirteen children are paired through the grid.
        {BroadPhaseAlgorithm::LinkTree,
         {"grid_pairs", "bvh_node_vs_node", "bvh_aabb_vs_node", "broad_phase_pairs", "broad_phase",
          "collision_detector"}},
        {BroadPhaseAlgorithm::Grid, {"grid_pairs", "broad_phase_pairs", "broad_phase", "collision_detector"}},
        {BroadPhaseAlgorithm::BruteForce, {"broad_phase_pairs", "broad_phase", "collision_detector"}},
    };
    for (const Case& c : cases) {
        const Step step = one_step(c.algorithm, false);
        std::vector<std::string> names;
        for (const std::string& name : step.names) {
            if (name != "sim_step") names.push_back(name);
        }
        EXPECT_EQ(names, c.names) << static_cast<int>(c.algorithm);
        EXPECT_GT(step.pairs, 0u);
        EXPECT_EQ(step.values.at("broad_phase_pairs"), static_cast<double>(step.pairs));
        EXPECT_GE(step.values.at("broad_phase"), 0.0);
        EXPECT_GE(step.values.at("collision_detector"), 0.0);
        if (c.algorithm != BroadPhaseAlgorithm::BruteForce) {
            EXPECT_GT(step.values.at("grid_pairs"), 0.0);
        }
    }
}

// The second step keeps the first one's pairs (no box left its grown one):
// the link tree is not walked, and its counters record 0.
TEST(ProfilerMetrics, AStepOnKeptPairsWalksNoNodePair) {
    ASSERT_TRUE(korvane_profiler::runtime_state::PROFILER().enabled) << "the profiler was read before main";
    const Step first = one_step(BroadPhaseAlgorithm::LinkTree, false);
    const Step second = one_step(BroadPhaseAlgorithm::LinkTree, false, 2);
    EXPECT_GT(first.values.at("bvh_node_vs_node"), 0.0);
    EXPECT_EQ(second.values.at("bvh_node_vs_node"), 0.0);
    EXPECT_EQ(second.values.at("bvh_aabb_vs_node"), 0.0);
    EXPECT_EQ(second.values.count("grid_pairs"), 0u);
    EXPECT_EQ(second.pairs, first.pairs);
}

// With the torso's self collision off its whole subtree shares one group:
// the walk pairs none of its nodes, and finds the same pairs.
TEST(ProfilerMetrics, ASubtreeOfOneGroupIsNotWalked) {
    ASSERT_TRUE(korvane_profiler::runtime_state::PROFILER().enabled) << "the profiler was read before main";
    const Step on = one_step(BroadPhaseAlgorithm::LinkTree, false);
    const Step off = one_step(BroadPhaseAlgorithm::LinkTree, true);
    EXPECT_GT(on.values.at("bvh_node_vs_node"), off.values.at("bvh_node_vs_node"));
    EXPECT_GT(on.values.at("bvh_aabb_vs_node"), off.values.at("bvh_aabb_vs_node"));
    // The arms cross each other (and the torso's sphere) only while self collision is on.
    EXPECT_GT(on.pairs, off.pairs);
}

// n steps in one call record no "sim_step" scope; a step records one.
TEST(ProfilerMetrics, StepsInOneCallRecordNoSimStepScope) {
    ASSERT_TRUE(korvane_profiler::runtime_state::PROFILER().enabled) << "the profiler was read before main";
    const velorin_core::model::Model model = velorin_test::model_of(velorin_test::world_of(
        R"(<mujoco><worldbody><body><joint type="hinge"/><geom type="sphere" size="0.1" pos="0 0 -1"/></body>)"
        R"(</worldbody></mujoco>)"));
    auto world = velorin_hl::data::make_data(model);
    auto& queue = get_metrics_cache();
    const auto sim_steps = [&queue] {
        int count = 0;
        while (auto metric = queue.pop()) count += metric->path == "sim_step";
        return count;
    };
    sim_steps();
    ASSERT_TRUE(velorin::simulator::step_n(model, world, 3).has_value());
    EXPECT_EQ(sim_steps(), 0);
    EXPECT_EQ(world.get<velorin::plugins::frame::FrameData>().costs.size(), 3u);
    ASSERT_TRUE(velorin::simulator::step(model, world).has_value());
    EXPECT_EQ(sim_steps(), 1);
}

}  // namespace

// The switch is read on first use: set before any test touches it.
int main(int argc, char** argv) {
    ::setenv(korvane_profiler::runtime_state::kEnvironmentVariable.data(), "on", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
