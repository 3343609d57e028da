#pragma once
// One world of a model stepped through the core step graph, for the tests of
// the constraint stages and the physics checks.

#include <utility>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/builder.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"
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

namespace velorin_test {

// The nine core stages with their dependencies.
inline velorin_core::pipeline::StageGraph core_step_graph() {
    using namespace velorin_core::pipeline;
    using forward::ComputeDofWorldAxes;
    using forward::ForwardKinematic;
    using inertia_force::ComputeInertiaMatrixBiasForce;
    StageGraph graph;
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
    graph.compile();
    return graph;
}

struct World {
    explicit World(velorin_core::model::Model m)
        : model(std::move(m)), data(velorin_core::data::LowDataBuilder::build(model)), graph(core_step_graph()) {}

    velorin_core::model::Model model;
    velorin_core::data::InstanceState data;
    velorin_core::pipeline::StageGraph graph;

    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            auto& pools = velor_utils::mem::mem_pool();
            auto workspace = velorin_core::data::PipelineData::take(pools, model);
            graph.run(velorin_core::pipeline::RunContext{model, data, *workspace});
        }
    }

    // Runs the given stages (in order) once on this world; the workspace is
    // handed back for inspection.
    template <class... Stages>
    velor_utils::mem::Guard<velorin_core::data::PipelineData> run_stages() {
        auto& pools = velor_utils::mem::mem_pool();
        auto workspace = velorin_core::data::PipelineData::take(pools, model);
        const velorin_core::pipeline::RunContext context{model, data, *workspace};
        (run_one<Stages>(context), ...);
        return workspace;
    }

    velorin_core::data::DofKinematics& kinematics() { return data.get_mut<velorin_core::data::DofKinematics>(); }

private:
    template <class S>
    static void run_one(const velorin_core::pipeline::RunContext& context) {
        velorin_core::graph::StageRunner<S, velorin_core::pipeline::RunContext>::run(context);
    }
};

}  // namespace velorin_test
