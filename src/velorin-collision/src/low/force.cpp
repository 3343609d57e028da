#include "velorin_collision/low/force.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"

namespace velorin_collision::low::force {

void ComputeContactForces::run(const velorin_core::pipeline::RunContext& context) {
    auto* set = context.data.try_get_mut<ContactSet>();
    // A step without contacts after one without: nothing to keep or to turn into forces.
    if (set == nullptr ||
        (set->active.empty() && set->feature_lambdas.empty() && set->force.empty() && set->torque.empty()))
        return;
    const auto& options = context.model.get<velorin_core::model::Options>();
    // A step without contact rows solved nothing: the multipliers of the last
    // step that had them stay for the warm start once contacts are back. A failed
    // step keeps the last whole step's too: the world steps on from that step's state.
    const bool failed = velorin_core::pipeline::constraints::last_step_failure(context.data) !=
                        velorin_core::pipeline::constraints::StepFailure::None;
    if (!options.disable_contacts && !options.disable_constraints && !failed) set->store_feature_lambdas();
    set->force.clear();
    set->torque.clear();
    const auto* model = context.model.try_get<model::ContactModel>();
    if (model != nullptr && !model->compute_forces) return;
    const float dt = options.timestep;
    set->force.reserve(set->active.size());
    set->torque.reserve(set->active.size());
    for (const ActiveContact& active : set->active) {
        // Each solved row's impulse over dt along its direction, into the force or the torque.
        const std::span<const uint64_t> rows = std::as_const(*set).rows_of(active);
        const std::span<const float> impulses = std::as_const(*set).impulses_of(active);
        Vec3 force = Vec3::zero();
        Vec3 torque = Vec3::zero();
        if (active.edges) {
            // Edges 2k - 1 and 2k of friction axis k push along n + mu u and n - mu u.
            const Vec3& normal = set->contacts[active.contact_index].normal;
            set->for_each_axis(active, [&](uint32_t axis, const Vec3& direction, bool angular, float mu) {
                if (axis == 0) return;
                float plus = 0.0f;
                float minus = 0.0f;
                if (rows[2 * axis - 1] != kNoRow) plus = impulses[2 * axis - 1] / dt;
                if (rows[2 * axis] != kNoRow) minus = impulses[2 * axis] / dt;
                force = force + (plus + minus) * normal;
                Vec3& out = angular ? torque : force;
                out = out + (mu * (plus - minus)) * direction;
            });
        } else {
            set->for_each_axis(active, [&](uint32_t axis, const Vec3& direction, bool angular, float) {
                if (axis >= rows.size() || rows[axis] == kNoRow) return;
                Vec3& out = angular ? torque : force;
                out = out + (impulses[axis] / dt) * direction;
            });
        }
        set->force.push_back(force);
        set->torque.push_back(torque);
    }
}

}  // namespace velorin_collision::low::force
