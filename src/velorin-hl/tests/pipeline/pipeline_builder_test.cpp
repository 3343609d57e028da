/*
 * Checks the compiled pipelines that a default builder yields: which stages each holds, their run
 * order and depth, and that they survive being stored in a model and copied. Both tests take their
 * pipelines from a finished builder, and the first flattens each graph into name and depth pairs
 * so that one matcher covers content and order.
 */
#include "velorin_hl/pipeline/pipeline_builder.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velorin_core/model/model.hpp"

namespace {

using velorin_hl::pipeline::Graph;
using velorin_hl::pipeline::PipelineBuilder;
using velorin_hl::pipeline::Pipelines;

// (short name, depth) in run order.
std::vector<std::pair<std::string, uint32_t>> run_order(const Graph& graph) {
    std::vector<std::pair<std::string, uint32_t>> order;
    for (const auto& entry : graph.order()) order.emplace_back(graph.node(entry.id).name, entry.depth);
    return order;
}

TEST(PipelineBuilder, DefaultHoldsTheCoreStagesAndFinishCompilesThem) {
    PipelineBuilder builder;
    EXPECT_TRUE(builder.step.need_recompile());
    // finish() is called on an rvalue, so the builder is given up here and its step graph has to
    // be checked before this line.
    const Pipelines pipelines = std::move(builder).finish();
    EXPECT_FALSE(pipelines.step.need_recompile());
    EXPECT_FALSE(pipelines.forward_kinematic.need_recompile());
    EXPECT_FALSE(pipelines.mass_matrix.need_recompile());

    using P = std::pair<std::string, uint32_t>;
    // ElementsAre fixes sequence and length as well as content, so swapping two stages of equal
    // depth, such as the pair at depth 2, also fails.
    EXPECT_THAT(run_order(pipelines.step),
                testing::ElementsAre(P{"ForwardKinematic", 1}, P{"ComputeDofWorldAxes", 2},
                                     P{"ComputeInertiaMatrixBiasForce", 2}, P{"BuildExplicitForce", 3},
                                     P{"UnionStage", 3}, P{"BuildImplicitDampingForce", 4}, P{"BuildConstraints", 5},
                                     P{"SolveConstraints", 6}, P{"ClearAccumulatedForce", 7}));
    EXPECT_THAT(run_order(pipelines.forward_kinematic),
                testing::ElementsAre(P{"ForwardKinematic", 1}, P{"ComputeDofWorldAxes", 2}));
    EXPECT_THAT(run_order(pipelines.mass_matrix),
                testing::ElementsAre(P{"ForwardKinematic", 1}, P{"ComputeInertiaMatrixBiasForce", 2},
                                     P{"WriteEveryMassBlock", 3}));
}

TEST(PipelineBuilder, PipelinesLiveInTheModelAndCopyWithIt) {
    velorin_core::model::Model model;
    model.add_module(PipelineBuilder().finish());
    const velorin_core::model::Model copy = model;
    // Nine matches the stage list that the first test spells out for step, so adding or removing a
    // default stage means changing both.
    EXPECT_EQ(copy.get<Pipelines>().step.len(), 9u);
    EXPECT_FALSE(copy.get<Pipelines>().step.need_recompile());
    EXPECT_NE(&copy.get<Pipelines>(), &model.get<Pipelines>());
}

}  // namespace
