#include "velorin_collision/low/force.hpp"

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"

namespace velorin_collision::low::force {

void ComputeContactForces::run(const velorin_core::pipeline::RunContext& context) {
    auto* set = context.data.try_get_mut<ContactSet>();
    // A step without contacts after one without: nothing to keep or to turn into forces.
    if (set == nullptr ||
        (set->active.empty() && set->feature_lambdas.empty() && set->force.empty() && set->torque.empty()))
        return;
    set->store_feature_lambdas();
    set->force.clear();
    set->torque.clear();
    const auto* model = context.model.try_get<model::ContactModel>();
    if (model != nullptr && !model->compute_forces) return;
    const float dt = context.model.get<velorin_core::model::Options>().timestep;
    set->force.assign(set->active.size(), Vec3::zero());
    set->torque.assign(set->active.size(), Vec3::zero());
    for (size_t k = 0; k < set->active.size(); ++k) {
        const ActiveContact& active = set->active[k];
        const uint32_t count = std::min(active.axis_count(), kMaxContactAxes);
        for (uint32_t axis = 0; axis < count; ++axis) {
            if (active.rows[axis] == kNoRow) continue;
            const Vec3 push = (active.impulse[axis] / dt) * set->axis_of(active, axis);
            Vec3& out = active.is_angular(axis) ? set->torque[k] : set->force[k];
            out = out + push;
        }
    }
}

}  // namespace velorin_collision::low::force
