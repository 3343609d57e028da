#include "velorin_raycast/scene_raycast.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_collision/low/model.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_raycast/aabb_ray.hpp"
#include "velorin_raycast/shape_raycast.hpp"

namespace velorin_raycast {

namespace {

using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_broadphase::impls::model::LocalBoundKind;
using velorin_broadphase::impls::plugin::BroadPhaseWorkspace;

// A ray this close to parallel to a plane does not meet it.
constexpr float kParallel = 1e-6f;

uint64_t node_of(const velorin_core::model::LowPhyScene& scene, const velorin_core::model::Collider& collider) {
    return collider.owner.is_link() ? collider.owner.index : scene.links.size() + collider.owner.index;
}

// The colliders whose box the ray enters, and the planes it crosses within
// range, nearest first (the lower index first at equal distances).
void gather(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
            const BroadPhaseWorkspace& workspace, const RaycastInfo& query, RaycastCandidates& out) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    const AabbRay ray = AabbRay::of(query.origin, query.direction, query.max_distance);
    const auto* broad = model.try_get<BroadPhaseModel>();
    if (broad != nullptr && broad->algorithm == velorin_broadphase::impls::model::BroadPhaseAlgorithm::BruteForce) {
        // Brute force keeps no structure, so boxes follow the current poses.
        const BroadPhaseModel& bounds =
            workspace.overrides.valid && data.contains<velorin_core::data::ColliderAttrOverrides>()
                ? workspace.overrides.bounds
                : *broad;
        const auto& transforms = data.get<velorin_core::data::GlobalTransforms>().transforms;
        const size_t count = std::min(scene.colliders.size(), bounds.collider_local_bounds.size());
        for (uint64_t c = 0; c < count; ++c) {
            const auto& bound = bounds.collider_local_bounds[c];
            if (bound.kind != LocalBoundKind::Aabb) continue;
            const auto box = velorin_broadphase::impls::plugin::world_box(
                transforms.at(node_of(scene, scene.colliders[c])), bound.box);
            if (const auto entry = ray.enter(box.min, box.max)) out.push_back({c, *entry});
        }
    } else {
        for (uint64_t c = 0; c < workspace.world_boxes.size(); ++c) {
            const auto& box = workspace.world_boxes[c];
            if (!box) continue;
            if (const auto entry = ray.enter(box->min, box->max)) out.push_back({c, *entry});
        }
    }
    for (const velorin_broadphase::PlaneBound& plane : workspace.planes) {
        const float along = korvane_math::dot(plane.normal, query.direction);
        if (std::fabs(along) < kParallel) continue;
        const float t = -(korvane_math::dot(plane.normal, query.origin) + plane.offset) / along;
        if (t >= 0.0f && t <= query.max_distance) out.push_back({plane.collider, t});
    }
    std::sort(out.begin(), out.end(), [](const RaycastCandidate& a, const RaycastCandidate& b) {
        return a.entry < b.entry || (a.entry == b.entry && a.collider < b.collider);
    });
}

}  // namespace

velor_utils::Result<RaycastContext, RaycastError> RaycastContext::of_world(
    const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
    RaycastCandidates& candidates) {
    const auto* workspace = data.try_get<BroadPhaseWorkspace>();
    if (workspace == nullptr) return velor_utils::error(RaycastError{});
    return RaycastContext(model, data, *workspace, candidates);
}

std::optional<RaycastResult> RaycastContext::cast_closest(const RaycastInfo& query) const {
    return cast_closest_filtered(query, {});
}

std::optional<RaycastResult> RaycastContext::cast_closest_filtered(const RaycastInfo& query,
                                                                   std::span<const uint64_t> excluded) const {
    candidates_.clear();
    gather(model_, data_, workspace_, query, candidates_);
    if (candidates_.empty()) return std::nullopt;
    const auto& scene = model_.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = data_.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = model_.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    // A world with its own collider shapes, poses and enabled flags is cast against them.
    const auto* records = data_.try_get<velorin_core::data::ColliderAttrOverrides>();
    if (records != nullptr && records->colliders.size() != scene.colliders.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(velorin_broadphase::impls::model::kOverrideCount),
                                       records->colliders.size(), scene.colliders.size()));
    }
    const phys_raycast::Ray ray{query.origin, query.direction};
    std::optional<RaycastResult> best;
    for (const RaycastCandidate& candidate : candidates_) {
        // Sorted by entry: every later box starts beyond the best hit.
        if (best && candidate.entry > best->distance) break;
        const uint64_t c = candidate.collider;
        if (std::binary_search(excluded.begin(), excluded.end(), c)) continue;
        const velorin_core::model::Collider& collider = scene.colliders.at(c);
        const auto* own = records != nullptr ? &records->colliders[c] : nullptr;
        if (!(own != nullptr ? own->enabled : collider.enabled)) continue;
        const korvane_math::Quat& rotation = own != nullptr ? own->rotation : collider.rotation;
        const Vec3& translation = own != nullptr ? own->translation : collider.translation;
        const auto& node = transforms.at(node_of(scene, collider));
        const korvane_math::spatial::PluckerTransform pose{node.rotation * rotation.rotation_matrix(),
                                                           node.transform_point(translation)};
        const auto hit = ray_cast(own != nullptr ? own->shape : collider.shape, model_, complex, pose,
                                  scene.options_head, ray, !query.enable_inside_hit, query.max_distance);
        if (!hit) continue;
        if (!best || hit->distance < best->distance || (hit->distance == best->distance && c < best->collider)) {
            best = RaycastResult{c, hit->distance, hit->normal};
        }
    }
    return best;
}

}  // namespace velorin_raycast
