#pragma once
// The run context every stage of a step receives: the shared model, the
// world's data, the calling thread's workspace and, when the caller read it
// for a batch, the step's environment. All stages of one run see the same.

#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/graph/compute_graph.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/step_environment.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline {

struct RunContext {
    const model::Model& model;
    data::InstanceState& data;
    data::PipelineData& pipeline;
    // Read once by a caller stepping many worlds; none: the stages read the environment themselves.
    const StepEnvironment* environment = nullptr;
};

using StageGraph = graph::ComputeGraph<RunContext>;

}  // namespace velorin_core::pipeline
