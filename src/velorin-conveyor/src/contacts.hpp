#pragma once
// The one place where conveyors read the world's contacts: the chain of a
// collider's contacts in the step's collider-to-contact map (the thread's
// step workspace holds it, filled by this step's collision stage).

#include <cstdint>

#include "korvane_math/vec.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_collision/low/contact_pipeline_data.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_conveyor::contacts {

struct ContactOnCollider {
    uint64_t index;            // in the world's contact list
    uint64_t first_link;       // the link of the contact's first collider
    uint64_t other_link;       // the link on the far side from the collider
    korvane_math::Vec3 point;  // on the collider's surface
};

// visit(contact) for every contact that involves the collider, in the order
// the collision stage added them.
template <class Visit>
void for_each_contact_of_collider(const velorin_core::model::LowPhyScene& scene,
                                  const velorin_core::data::InstanceState& data,
                                  const velorin_core::data::PipelineData& pipeline, uint64_t collider, Visit&& visit) {
    const auto* set = data.try_get<velorin_collision::ContactSet>();
    const auto* step = pipeline.try_get<velorin_collision::low::ContactPipelineData>();
    if (set == nullptr || step == nullptr) return;
    step->collider_to_contact.for_each(collider, [&](uint64_t index) {
        const velorin_collision::Contact& contact = set->contacts.at(index);
        const bool first = contact.collider_a == collider;
        const uint64_t link_a = velorin_broadphase::owner_link(scene.colliders.at(contact.collider_a));
        const uint64_t link_b = velorin_broadphase::owner_link(scene.colliders.at(contact.collider_b));
        const korvane_math::Vec3 half = (0.5f * contact.distance) * contact.normal;
        visit(ContactOnCollider{index, link_a, first ? link_b : link_a,
                                first ? contact.position - half : contact.position + half});
    });
}

}  // namespace velorin_conveyor::contacts
