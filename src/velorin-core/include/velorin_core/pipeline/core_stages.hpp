#pragma once
// The core stages of a step with their dependencies: forward kinematics, dof
// axes, mass matrix and bias forces, explicit forces, islands, implicit
// damping, constraint assembly, solve, clearing of the accumulated forces.
// Compile plug-ins add their stages around these.

#include "velorin_core/pipeline/clear/clear_accumulated_force.hpp"
#include "velorin_core/pipeline/constraints/build_constraints.hpp"
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"
#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"
#include "velorin_core/pipeline/forward/forward_kinematic.hpp"
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"
#include "velorin_core/pipeline/inertia_force/compute_inertia_matrix_bias_force.hpp"
#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_core/pipeline/union/union_stage.hpp"

namespace velorin_core::pipeline {

inline void add_core_step_stages(StageGraph& graph) {
    using forward::ComputeDofWorldAxes;
    using forward::ForwardKinematic;
    using inertia_force::ComputeInertiaMatrixBiasForce;
    graph.add<ForwardKinematic>();
    graph.add<ComputeDofWorldAxes, ForwardKinematic>();
    graph.add<ComputeInertiaMatrixBiasForce, ForwardKinematic>();
    graph.add<explicit_force::BuildExplicitForce, ComputeInertiaMatrixBiasForce, ComputeDofWorldAxes>();
    graph.add<union_::UnionStage, ComputeDofWorldAxes>();
    graph.add<implicit_damping_force::BuildImplicitDampingForce, ComputeDofWorldAxes, union_::UnionStage>();
    graph.add<constraints::BuildConstraints, ComputeDofWorldAxes, ComputeInertiaMatrixBiasForce,
              explicit_force::BuildExplicitForce, implicit_damping_force::BuildImplicitDampingForce,
              union_::UnionStage>();
    graph.add<constraints::SolveConstraints, constraints::BuildConstraints, ComputeInertiaMatrixBiasForce,
              explicit_force::BuildExplicitForce>();
    graph.add<clear::ClearAccumulatedForce, constraints::SolveConstraints>();
}

}  // namespace velorin_core::pipeline
