#include "velorin_broadphase/pair_filter.hpp"

namespace velorin_broadphase {

uint64_t owner_link(const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : 0;
}

namespace {

bool is_parent_of(const velorin_core::model::LowPhyScene& scene, uint64_t parent, uint64_t child) {
    const auto& link_parent = scene.links[child].parent;
    return link_parent.has_value() && *link_parent == parent;
}

}  // namespace

bool may_collide(const velorin_core::model::LowPhyScene& scene, uint64_t a, uint64_t b) {
    const velorin_core::model::Collider& ca = scene.colliders[a];
    const velorin_core::model::Collider& cb = scene.colliders[b];
    if ((ca.collision_group & cb.collision_affinity) == 0 && (cb.collision_group & ca.collision_affinity) == 0) {
        return false;
    }
    const uint64_t link_a = owner_link(ca);
    const uint64_t link_b = owner_link(cb);
    if (link_a == link_b) return false;
    // Parent and child touch at their joint, whichever comes first; the world
    // is nobody's filtered parent, so that bodies rest on the ground.
    if (link_a != 0 && link_b != 0 && (is_parent_of(scene, link_a, link_b) || is_parent_of(scene, link_b, link_a))) {
        return false;
    }
    return true;
}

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
