/*
 * Turns adhesion actuators into explicit generalized forces that pull a target's colliders towards
 * what they touch. For each actuator it walks the contacts of those colliders and sums their
 * normal rows over the degrees of freedom. One scalar force is then spread evenly over the
 * contacts and added to the forces in the context.
 */
#include "velorin_actuator/low/adhesion.hpp"

#include "velorin_actuator/low/contacts.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/force_law.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/pipeline/constraints/jacobi.hpp"
#include "velorin_core/pipeline/explicit_force/explicit_force_data.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"

namespace velorin_actuator::low::adhesion {

void AdhesionActuatorForceBuilder::build_explicit_forces(
    const model::ForceGroup& group, velorin_core::pipeline::explicit_force::ExplicitForceContext& context) const {
    const auto& targets = context.model.get<AdhesionTargets>();
    const auto& scene = context.model.get<velorin_core::model::LowPhyScene>();
    const auto& params = model::params_of(context.model, context.data).params;
    const auto& data = context.data.get<data::ActuatorData>();
    const auto& axes = context.data.get<velorin_core::pipeline::forward::DofWorldAxes>().axes;
    // The buffers come from the context's pools and are reused across actuators and contacts, so
    // sum is cleared for each actuator and row for each contact; stale values would leak into the
    // next result.
    auto sum = context.pools.take_sized<float>(context.forces.size());  // Σ over contacts of the pair rows
    auto row = context.pools.take_sized<float>(context.forces.size());
    auto path_a = context.pools.take<velorin_core::model::LinkTraversalPath>();
    auto path_b = context.pools.take<velorin_core::model::LinkTraversalPath>();
    for (const uint64_t e : group.actuators) {
        const model::LowActuatorEntry& entry = group.entries[e];
        std::fill(sum->begin(), sum->end(), 0.0f);
        uint64_t count = 0;
        // The colliders of target t occupy offsets[t] up to but not including offsets[t + 1], so
        // offsets needs one entry beyond the last target.
        for (uint64_t c = targets.offsets.at(entry.target); c < targets.offsets.at(entry.target + 1); ++c) {
            contacts::for_each_contact_of_collider(scene, context.data, targets.colliders[c], [&](const auto& sides) {
                path_a->rebuild_from(scene, sides.link_a, false);
                path_b->rebuild_from(scene, sides.link_b, false);
                std::fill(row->begin(), row->end(), 0.0f);
                // The pair row measures b's point moving away from a's along n;
                // adhesion pulls the two together: +n on a, −n on b.
                velorin_core::pipeline::constraints::jacobi::LinkPairLinearConstraintJacobi{
                    {scene, *path_a, *path_b, axes}, sides.point_a, sides.point_b, sides.normal}
                    .write_to_slice(*row);
                for (size_t k = 0; k < row->size(); ++k) (*sum)[k] -= (*row)[k];
                ++count;
            });
        }
        // Without a contact there is nothing to pull on, and the share below would divide by zero.
        if (count == 0) continue;
        const model::LowActuatorParams& p = params.at(e);
        float f = force_law::actuator_input(p, data, entry.actuator) * p.gain + p.bias;
        if (p.force_range) f = force_law::clamp_to(f, *p.force_range);
        // The total pull does not grow with the number of contacts: f = 12 over 4 contacts gives 3
        // for each.
        const float share = f / static_cast<float>(count);
        for (size_t k = 0; k < sum->size(); ++k) context.forces[k] += share * (*sum)[k];
    }
}

}  // namespace velorin_actuator::low::adhesion
