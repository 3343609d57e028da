#pragma once
// The candidates of a scene ray cast: the colliders whose world box the ray
// enters within range, through the structure the world's last broad phase
// left (the link tree's node boxes, the root colliders' grid, the grid pass's
// cells, or every box), and the planes it crosses within range. Under brute
// force, which keeps no structure, the boxes follow the current poses.

#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_raycast/scene_raycast.hpp"

namespace velorin_raycast {

// The node a collider hangs from: its link, or its mocap frame after the links.
inline uint64_t collider_node(const velorin_core::model::LowPhyScene& scene,
                              const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
}

// Appends to `out.list` in no particular order (a collider may come more than
// once); `out.nodes` is the walk's scratch.
void ray_aabbs(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
               const velorin_broadphase::impls::plugin::BroadPhaseWorkspace& workspace, const RaycastInfo& query,
               RaycastCandidates& out);

}  // namespace velorin_raycast
