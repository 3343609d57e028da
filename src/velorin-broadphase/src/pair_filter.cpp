/*
 * Decides which collider pairs are worth testing from group masks and link parentage alone,
 * without looking at poses or boxes.
 */
#include "velorin_broadphase/pair_filter.hpp"

namespace velorin_broadphase {

// A collider owned by anything but a link, such as a mocap frame, counts as link 0, the world.
uint64_t owner_link(const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : 0;
}

// An empty parent equals no link index, so callers can compare the result directly.
std::optional<uint64_t> body_parent(const velorin_core::model::LowPhyScene& scene, uint64_t link) {
    return scene.links[link].body_parent;
}

bool attachments_may_touch(const velorin_core::model::LowPhyScene& scene, uint64_t a, uint64_t b) {
    const uint64_t link_a = owner_link(scene.colliders[a]);
    const uint64_t link_b = owner_link(scene.colliders[b]);
    // This also drops pairs where neither collider has a link, since both give 0.
    if (link_a == link_b) return false;
    // Parent and child touch at their joint, whichever comes first; the world
    // is nobody's filtered parent, so that bodies rest on the ground.
    if (link_a != 0 && link_b != 0 && (body_parent(scene, link_b) == link_a || body_parent(scene, link_a) == link_b)) {
        return false;
    }
    return true;
}

bool may_collide(const velorin_core::model::LowPhyScene& scene, uint64_t a, uint64_t b) {
    const velorin_core::model::Collider& ca = scene.colliders[a];
    const velorin_core::model::Collider& cb = scene.colliders[b];
    // One matching direction is enough: group 1, affinity 0 passes against group 2, affinity 1.
    if ((ca.collision_group & cb.collision_affinity) == 0 && (cb.collision_group & ca.collision_affinity) == 0) {
        return false;
    }
    return attachments_may_touch(scene, a, b);
}

// Pairs come out in ascending order with the smaller index first, each once.
void brute_force_pairs(const velorin_core::model::LowPhyScene& scene, std::vector<ColliderPair>& out) {
    out.clear();
    const auto count = static_cast<uint32_t>(scene.colliders.size());
    for (uint32_t a = 0; a < count; ++a) {
        for (uint32_t b = a + 1; b < count; ++b) {
            if (may_collide(scene, a, b)) out.emplace_back(a, b);
        }
    }
}

}  // namespace velorin_broadphase
