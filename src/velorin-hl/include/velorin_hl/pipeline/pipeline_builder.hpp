#pragma once
// PipelineBuilder: the three stage graphs of a model while it compiles.
// It starts with the core stages; compile plug-ins add their own stages and
// dependencies; finish() compiles the graphs into the Pipelines component.

#include "velorin_hl/pipeline/pipelines.hpp"

namespace velorin_hl::pipeline {

class PipelineBuilder {
public:
    // The core stages: the whole step, forward kinematics, and forward
    // kinematics with the mass matrix.
    PipelineBuilder();

    Pipelines finish() &&;

    Graph step;
    Graph forward_kinematic;
    Graph mass_matrix;
};

}  // namespace velorin_hl::pipeline
