#pragma once
// The one place where actuators read the world's contacts: the contacts that
// touch a collider, with the two links and the points on either side.

#include <cstdint>

#include "korvane_math/vec.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_actuator::low::contacts {

struct ContactSides {
    uint64_t link_a;
    uint64_t link_b;
    korvane_math::Vec3 point_a;  // on a's surface
    korvane_math::Vec3 point_b;  // on b's surface: point_a + distance·normal
    korvane_math::Vec3 normal;   // from a toward b
};

// visit(sides) for every contact of the world that involves the collider, in
// contact order. A world without contacts visits nothing.
template <class Visit>
void for_each_contact_of_collider(const velorin_core::model::LowPhyScene& scene,
                                  const velorin_core::data::InstanceState& data, uint64_t collider, Visit&& visit) {
    const auto* set = data.try_get<velorin_collision::ContactSet>();
    if (set == nullptr) return;
    for (const velorin_collision::Contact& contact : set->contacts) {
        if (contact.collider_a != collider && contact.collider_b != collider) continue;
        const korvane_math::Vec3 half = (0.5f * contact.distance) * contact.normal;
        visit(ContactSides{velorin_broadphase::owner_link(scene.colliders.at(contact.collider_a)),
                           velorin_broadphase::owner_link(scene.colliders.at(contact.collider_b)),
                           contact.position - half, contact.position + half, contact.normal});
    }
}

}  // namespace velorin_actuator::low::contacts
