#include "velorin_hl/pipeline/pipeline_builder.hpp"

#include <utility>

#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"

namespace velorin_hl::pipeline {

PipelineBuilder::PipelineBuilder() {
    using namespace velorin_core::pipeline;
    using forward::ComputeDofWorldAxes;
    using forward::ForwardKinematic;
    using inertia_force::ComputeInertiaMatrixBiasForce;

    step.add<ForwardKinematic>();
    step.add<ComputeDofWorldAxes, ForwardKinematic>();
    step.add<ComputeInertiaMatrixBiasForce, ForwardKinematic>();
    step.add<explicit_force::BuildExplicitForce, ComputeInertiaMatrixBiasForce, ComputeDofWorldAxes>();
    step.add<union_::UnionStage, ComputeDofWorldAxes>();
    step.add<implicit_damping_force::BuildImplicitDampingForce, ComputeDofWorldAxes, union_::UnionStage>();
    step.add<constraints::BuildConstraints, ComputeDofWorldAxes, ComputeInertiaMatrixBiasForce,
             explicit_force::BuildExplicitForce, implicit_damping_force::BuildImplicitDampingForce,
             union_::UnionStage>();
    step.add<constraints::SolveConstraints, constraints::BuildConstraints, ComputeInertiaMatrixBiasForce,
             explicit_force::BuildExplicitForce>();
    step.add<clear::ClearAccumulatedForce, constraints::SolveConstraints>();

    forward_kinematic.add<ForwardKinematic>();
    forward_kinematic.add<ComputeDofWorldAxes, ForwardKinematic>();

    inertia.add<ForwardKinematic>();
    inertia.add<ComputeInertiaMatrixBiasForce, ForwardKinematic>();
}

Pipelines PipelineBuilder::finish() && {
    step.compile();
    forward_kinematic.compile();
    inertia.compile();
    Pipelines pipelines;
    pipelines.step = std::move(step);
    pipelines.forward_kinematic = std::move(forward_kinematic);
    pipelines.inertia = std::move(inertia);
    return pipelines;
}

}  // namespace velorin_hl::pipeline
