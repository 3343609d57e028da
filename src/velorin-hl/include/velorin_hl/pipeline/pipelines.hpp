#pragma once
// Pipelines: the model component holding a model's three compiled stage graphs.

#include <string_view>

#include "velorin_core/graph/compute_graph.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_hl::pipeline {

// The run context of every stage: model, world data, thread workspace.
using R = velorin_core::pipeline::RunContext;
using Graph = velorin_core::graph::ComputeGraph<R>;

class Pipelines final : public velorin_core::plugin::ModuleImpl<Pipelines> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::pipeline::Pipelines";

    Graph step;               // one world step
    Graph forward_kinematic;  // forward kinematics alone (resets, keyframes)
    Graph mass_matrix;        // forward kinematics and the mass matrix; not run by the simulator itself
};

}  // namespace velorin_hl::pipeline
