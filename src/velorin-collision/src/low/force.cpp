#include "velorin_collision/low/force.hpp"

#include <algorithm>

#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"

namespace velorin_collision::low::force {

namespace {

// Walks an active contact's axes in their numbering (the normal, sliding,
// torsional, rolling) straight from its ranges, where axis_of would search
// them again for each axis, and sums each solved row's impulse over dt along
// its direction into the force or the torque.
class AxisPushes {
public:
    AxisPushes(const ContactSet& set, const ActiveContact& active, float dt)
        : set_(set), active_(active), dt_(dt), count_(std::min(active.axis_count(), kMaxContactAxes)) {}

    void add_all() {
        add(set_.contacts[active_.contact_index].normal, force);
        for (uint32_t i = 0; i < active_.sliding.count; ++i)
            add(set_.sliding[active_.sliding.start + i].direction, force);
        if (active_.torsional) add(set_.torsional[*active_.torsional].axis, torque);
        for (uint32_t i = 0; i < active_.rolling.count; ++i) add(set_.rolling[active_.rolling.start + i].axis, torque);
    }

    Vec3 force = Vec3::zero();
    Vec3 torque = Vec3::zero();

private:
    void add(const Vec3& direction, Vec3& out) {
        const uint32_t axis = next_++;
        if (axis >= count_ || active_.rows[axis] == kNoRow) return;
        out = out + (active_.impulse[axis] / dt_) * direction;
    }

    const ContactSet& set_;
    const ActiveContact& active_;
    const float dt_;
    const uint32_t count_;
    uint32_t next_ = 0;
};

}  // namespace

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
    set->force.reserve(set->active.size());
    set->torque.reserve(set->active.size());
    for (const ActiveContact& active : set->active) {
        AxisPushes pushes(*set, active, dt);
        pushes.add_all();
        set->force.push_back(pushes.force);
        set->torque.push_back(pushes.torque);
    }
}

}  // namespace velorin_collision::low::force
