/*
 * Checks how a graph turns declared dependencies into a run order and when it refuses to. A stage
 * is added by type, with the types it waits on as further template arguments; compile gives the
 * nodes depths and an order, and run then passes one context to the enabled stages. Adding,
 * disabling or linking stages makes the compiled order stale, and run is fatal until compile is
 * called again. One test pins the layout of the core step graph, while the others use tiny stages
 * that append their names to a list.
 */
#include "velorin_core/graph/compute_graph.hpp"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/depth_table.hpp"

#include "support/fatal_text.hpp"
#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"

namespace {

using velorin_core::graph::ComputeGraph;
using velorin_core::pipeline::add_core_step_stages;
using velorin_core::pipeline::StageGraph;
using namespace velorin_core::pipeline::forward;
using velorin_core::pipeline::clear::ClearAccumulatedForce;
using velorin_core::pipeline::constraints::BuildConstraints;
using velorin_core::pipeline::constraints::SolveConstraints;
using velorin_core::pipeline::explicit_force::BuildExplicitForce;
using velorin_core::pipeline::implicit_damping_force::BuildImplicitDampingForce;
using velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce;
using velorin_core::pipeline::union_::UnionStage;

using velorin_test::fatal_text;

using Table = velorin_test::DepthTable;
using velorin_test::depth_table;

TEST(ComputeGraphDepths, CoreStepGraph) {
    StageGraph graph;
    add_core_step_stages(graph);
    graph.compile();
    // Depth 1 means no dependencies. Names within a depth are sorted by depth_table, so the order
    // in which stages of equal depth were added does not affect this comparison.
    EXPECT_EQ(depth_table(graph), (Table{{1, {"ForwardKinematic"}},
                                         {2, {"ComputeDofWorldAxes", "ComputeInertiaMatrixBiasForce"}},
                                         {3, {"BuildExplicitForce", "UnionStage"}},
                                         {4, {"BuildImplicitDampingForce"}},
                                         {5, {"BuildConstraints"}},
                                         {6, {"SolveConstraints"}},
                                         {7, {"ClearAccumulatedForce"}}}));
    // Front and back are predictable because depths 1 and 7 hold a single stage each.
    EXPECT_EQ(graph.node(graph.order().front().id).name, "ForwardKinematic");
    EXPECT_EQ(graph.node(graph.order().back().id).type_name, "velorin_core::pipeline::clear::ClearAccumulatedForce");
}

// Stages over a small test context that record their runs.
struct Log {
    // Stages receive the context as const, and the pointer still lets them append. The vector must
    // outlive the run.
    std::vector<std::string>* calls;
};
// The stringized name serves as both the end of the path and the recorded text, so struct A logs
// "A".
#define TEST_STAGE(name)                                                     \
    struct name {                                                            \
        static constexpr std::string_view kTypePath = "test::graph::" #name; \
        static void run(const Log& log) { log.calls->push_back(#name); }     \
    };
TEST_STAGE(A)
TEST_STAGE(B)
TEST_STAGE(C)
TEST_STAGE(D)
#undef TEST_STAGE
struct WithPools {
    static constexpr std::string_view kTypePath = "test::graph::WithPools";
    // This entry point also receives object pools. The address comparison records whether the
    // graph passed the very object that mem_pool() returns on the running thread.
    static void run_with_mems(const Log& log, velor_utils::mem::ObjectPools& pools) {
        log.calls->push_back(&pools == &velor_utils::mem::mem_pool() ? "WithPools(thread pools)" : "WithPools(?)");
    }
};

TEST(ComputeGraph, NewGraphIsCompiledAndRunsNothing) {
    ComputeGraph<Log> graph;
    std::vector<std::string> calls;
    // A graph without nodes has nothing to order, so it starts out as compiled and a compile call
    // on it is harmless.
    EXPECT_FALSE(graph.need_recompile());
    graph.compile();
    graph.run(Log{&calls});
    EXPECT_TRUE(calls.empty());
}

TEST(ComputeGraph, RunNeedsACompileAfterEveryChange) {
    ComputeGraph<Log> graph;
    std::vector<std::string> calls;
    const uint64_t a = graph.add<A>();
    const uint64_t b = graph.add<WithPools, A>();
    // Ids grow by one in the order of adding: the low part is 0 for the first node and 1 for the
    // second, with the same upper part.
    EXPECT_EQ(a, 0x1'0000'0000u);
    EXPECT_EQ(b, 0x1'0000'0001u);
    EXPECT_EQ(fatal_text([&] { graph.run(Log{&calls}); }), "graph need recompile");
    graph.compile();
    graph.run(Log{&calls});
    EXPECT_THAT(calls, testing::ElementsAre("A", "WithPools(thread pools)"));
    graph.compile();  // nothing changed: nothing to do
    EXPECT_FALSE(graph.need_recompile());
    graph.add<B, A>();
    EXPECT_EQ(fatal_text([&] { graph.run(Log{&calls}); }), "graph need recompile");
}

// A disabled stage is left out of the run but keeps its place: a stage added after it
// still follows it, and the stages it followed still run first.
TEST(ComputeGraph, DisabledStageKeepsItsPlaceAndDoesNotRun) {
    ComputeGraph<Log> graph;
    std::vector<std::string> calls;
    graph.add<A>();
    graph.add<B, A>();
    graph.compile();
    // Disabling counts as a change, so the order compiled above can no longer be run.
    graph.disable<B>();
    EXPECT_EQ(fatal_text([&] { graph.run(Log{&calls}); }), "graph need recompile");
    graph.add<C, B>();
    graph.add<D>();
    graph.compile();
    graph.run(Log{&calls});
    // A and D have depth 1, the disabled B keeps depth 2 and C has depth 3. If B's place were
    // lost, C would no longer be tied to A.
    EXPECT_THAT(calls, testing::ElementsAre("A", "D", "C"));
    EXPECT_EQ(fatal_text([] {
                  ComputeGraph<Log> empty;
                  empty.disable<A>();
              }),
              "Stage not found");
}

TEST(ComputeGraph, MissingStagesAreNamed) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    // Dependencies are looked up in the order listed: A exists, C is the first one missing and is
    // named, and D is not mentioned. The failed add leaves no node for B, so the length stays 1.
    EXPECT_EQ(fatal_text([&] { graph.add<B, A, C, D>(); }), "Stage not found: test::graph::C");
    EXPECT_EQ(graph.len(), 1u);
    // The first type is the stage being changed. When that one is missing the message carries no
    // path; when a dependency is missing, as with D below, its path is given.
    EXPECT_EQ(fatal_text([&] { graph.add_dep<B, A>(); }), "Stage not found");
    graph.add<B>();
    EXPECT_EQ(fatal_text([&] { graph.add_dep<B, D>(); }), "Stage not found: test::graph::D");
}

TEST(ComputeGraph, EmptyAddDepKeepsTheCompiledState) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    graph.compile();
    // With no types after the stage there is nothing to link, so the compiled order remains valid.
    graph.add_dep<A>();
    EXPECT_FALSE(graph.need_recompile());
}

// A lookup by type finds the node added last, so the older node of the same type can be reached
// only through its id.
TEST(ComputeGraph, SameStageTwiceMakesTwoNodesAndAddDepMovesTheNewer) {
    ComputeGraph<Log> graph;
    std::vector<std::string> calls;
    graph.add<A>();
    const uint64_t first_b = graph.add<B>();
    const uint64_t second_b = graph.add<B>();
    graph.add<C>();
    graph.add_dep<B, A, C, A>();  // A listed twice: recorded once
    graph.add<D, A>();
    graph.add_dep<D, A>();  // declared again: still once
    graph.compile();
    // The older B is untouched by add_dep, and the newer one holds two entries, A and C.
    EXPECT_TRUE(graph.node(first_b).deps.empty());
    EXPECT_EQ(graph.node(second_b).deps.size(), 2u);
    EXPECT_EQ(graph.node(*graph.node_of<D>()).deps.size(), 1u);
    graph.run(Log{&calls});
    // Both B nodes run. A, the first B and C share depth 1, so the test does not fix their
    // relative order.
    EXPECT_THAT(calls, testing::UnorderedElementsAre("A", "B", "B", "C", "D"));
    uint32_t second_b_depth = 0;
    for (const auto& entry : graph.order())
        if (entry.id == second_b) second_b_depth = entry.depth;
    // A and C sit at depth 1, so the newer B lands one below them.
    EXPECT_EQ(second_b_depth, 2u);
}

TEST(ComputeGraph, LoopReachedFromABaseNodeFailsCompile) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    graph.add<B, A>();
    graph.add<C, B>();
    // B now waits on both A and C while C waits on B. A is still a base node, so a walk from it
    // leads into the loop.
    graph.add_dep<B, C>();
    EXPECT_EQ(fatal_text([&] { graph.compile(); }), "Loop detected in the compute graph.");
}

// Here A is the only node without dependencies and nothing follows it. A walk from the base nodes
// ends without meeting B or C, so compile must also fail when nodes are left unplaced.
TEST(ComputeGraph, LoopThatNoBaseNodeReachesFailsCompile) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    graph.add<B>();
    graph.add<C, B>();
    graph.add_dep<B, C>();  // B and C now only wait on each other
    EXPECT_EQ(fatal_text([&] { graph.compile(); }), "Loop detected in the compute graph.");
}

TEST(ComputeGraph, AddDepOnANodeWithDepsLeavesTheBaseSet) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    graph.add<B>();
    graph.add<C, B>();
    // This first link takes B out of the base set. It also closes a loop with C, which goes
    // unnoticed because the graph is never compiled here; only the recorded dependencies are
    // checked.
    graph.add_dep<B, C>();
    // B now has deps; a further add_dep appends without touching the base set.
    graph.add_dep<B, A>();
    EXPECT_EQ(graph.node(*graph.node_of<B>()).deps.size(), 2u);
}

TEST(ComputeGraph, CopyIsIndependent) {
    ComputeGraph<Log> graph;
    graph.add<A>();
    graph.compile();
    ComputeGraph<Log> copy = graph;
    // Adding to the copy makes only the copy stale. The source keeps its single node and its
    // compiled state.
    copy.add<B, A>();
    EXPECT_FALSE(graph.need_recompile());
    EXPECT_EQ(graph.len(), 1u);
    copy.compile();
    std::vector<std::string> calls;
    copy.run(Log{&calls});
    EXPECT_THAT(calls, testing::ElementsAre("A", "B"));
}

}  // namespace
