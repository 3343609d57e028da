#pragma once
// The run context every stage of a step receives: the shared model, the
// world's data and the calling thread's workspace. All stages of one run see
// the same three.

#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/graph/compute_graph.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline {

struct RunContext {
    const model::Model& model;
    data::InstanceState& data;
    data::PipelineData& pipeline;
};

using StageGraph = graph::ComputeGraph<RunContext>;

}  // namespace velorin_core::pipeline
