/*
 * Gathers the forces and accelerations applied to each dof before the constraint solve. Both
 * output vectors are zeroed at the start, the active plug-ins add their shares to them, and the
 * dof values stored in the world's dynamics data are added last. All contributions are sums, so a
 * plug-in must add to an entry and not overwrite it.
 */
#include "velorin_core/pipeline/explicit_force/build_explicit_force.hpp"

#include <algorithm>
#include <memory>

#include "korvane_math/lane_arrays.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/data/dynamics.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/explicit_force/plugin.hpp"

namespace velorin_core::pipeline::explicit_force {

namespace {

constexpr const char* kDofVectorLengths =
    "assertion `left == right` failed: explicit force and per-world dof vectors differ in length";

void add_into(std::span<float> target, const std::vector<float>& source) {
    // The lengths must agree because the two arrays are added entry by entry.
    if (source.size() != target.size()) velor_utils::fatal(kDofVectorLengths);
    korvane_math::lane_arrays::set_entries(
        target, [](korvane_math::F32x4 t, korvane_math::F32x4 s) { return t + s; }, target, source);
}

}  // namespace

void BuildExplicitForce::run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools) {
    const model::Model& model = context.model;
    data::PipelineData& pipeline = context.pipeline;
    // Written in place: no plug-in reads it from the workspace, and taking it out and back
    // would cost two table updates a step.
    ExplicitForceData* output = pipeline.try_get_mut<ExplicitForceData>();
    if (output == nullptr) output = &pipeline.insert(std::make_unique<ExplicitForceData>());

    const size_t num_dofs = model.get<model::LowPhyScene>().num_dof_vel;
    // Resizes and clears in one go: the output outlives the step, and without this the last step's
    // sums would carry over.
    output->forces.assign(num_dofs, 0.0f);
    output->accelerations.assign(num_dofs, 0.0f);

    // Disabling constraints silences the plug-ins only; the stored dof forces and accelerations
    // below are still added.
    if (!model.get<model::Options>().disable_constraints) {
        if (const auto* plugins = model.try_get<ExplicitForcePluginSet>()) {
            ExplicitForceContext force_context{model,    pools,          context.data,
                                               pipeline, output->forces, output->accelerations};
            for (const auto& plugin : *plugins) {
                if (plugin->is_active(model)) plugin->build_explicit_forces(force_context);
            }
        }
    }

    // A world without dynamics data simply keeps the plug-ins' sums.
    if (const auto* dynamics = context.data.try_get<data::DynamicsData>()) {
        add_into(output->accelerations, dynamics->dof_accelerations);
        add_into(output->forces, dynamics->dof_forces);
    }
}

}  // namespace velorin_core::pipeline::explicit_force
