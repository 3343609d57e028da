/*
 * Gathers the step's implicit damping terms from the model's plug-ins. Both outputs are emptied
 * first, then a single builder over them is handed to each active plug-in in turn, so the terms of
 * all plug-ins collect in the same pair.
 */
#include "velorin_core/pipeline/implicit_damping_force/build_implicit_damping_force.hpp"

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::pipeline::implicit_damping_force {

void BuildImplicitDampingForce::run(const RunContext& context) {
    const model::Model& model = context.model;
    data::PipelineData& pipeline = context.pipeline;
    // The plug-ins reach the outputs only through the builder, never through
    // the workspace, so both stay in place.
    ImplicitDampingForces& forces = pipeline.ensure<ImplicitDampingForces>();
    forces.reset(context.data.query<const data::DofKinematics&>().vel.size());
    MassGroupToDampingForces& groups = pipeline.ensure<MassGroupToDampingForces>();
    // Taken as it stands, not formed here: the mass groups must have been worked out before this
    // stage runs, since they size the lists.
    const auto& hierarchy = pipeline.get<union_::ConstraintIslandHierarchy>();
    groups.reset(hierarchy.mass_groups.size());

    ImplicitDampingForceBuilder builder{model.get<model::LowPhyScene>(), forces, groups, hierarchy};
    ImplicitDampingForceContext damping_context{model, context.data, builder};
    for (const auto& plugin : model.get<ImplicitDampingForcePluginSet>()) {
        // A plug-in that is skipped adds nothing; if all are, the outputs stay as empty as the
        // resets left them.
        if (plugin->is_active(model)) plugin->build_implicit_damping_forces(damping_context);
    }
}

}  // namespace velorin_core::pipeline::implicit_damping_force
