/*
 * Registers the stages of three pipelines when a PipelineBuilder is constructed. finish() then
 * compiles them and moves them into one Pipelines value. Registration has to be over by then, as
 * nothing is compiled earlier.
 */
#include "velorin_hl/pipeline/pipeline_builder.hpp"

#include <utility>

#include "velorin_core/pipeline/core_stages.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/inertia_force/write_every_mass_block.hpp"

namespace velorin_hl::pipeline {

PipelineBuilder::PipelineBuilder() {
    using namespace velorin_core::pipeline;
    using forward::ComputeDofWorldAxes;
    using forward::ForwardKinematic;
    using inertia_force::ComputeInertiaMatrixBiasForce;
    using inertia_force::WriteEveryMassBlock;

    add_core_step_stages(step);

    forward_kinematic.add<ForwardKinematic>();
    forward_kinematic.add<ComputeDofWorldAxes, ForwardKinematic>();

    mass_matrix.add<ForwardKinematic>();
    // The mass matrix starts from poses, so ForwardKinematic is registered here again: this
    // pipeline does not share the stage added to forward_kinematic above.
    mass_matrix.add<ComputeInertiaMatrixBiasForce, ForwardKinematic>();
    mass_matrix.add<WriteEveryMassBlock, ComputeInertiaMatrixBiasForce>();
}

// The && qualifier demands an rvalue builder, because its three pipelines are moved out and it is
// spent afterwards.
Pipelines PipelineBuilder::finish() && {
    step.compile();
    forward_kinematic.compile();
    mass_matrix.compile();
    Pipelines pipelines;
    pipelines.step = std::move(step);
    pipelines.forward_kinematic = std::move(forward_kinematic);
    pipelines.mass_matrix = std::move(mass_matrix);
    return pipelines;
}

}  // namespace velorin_hl::pipeline
