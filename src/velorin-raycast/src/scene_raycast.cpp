/*
 * Casts a ray against a world's colliders and gives the nearest hit. A context is made only where
 * a broad phase has left usable bounds. Each cast gathers the colliders whose bounds the ray
 * meets, sorts them by entry distance and runs the exact shape cast in that order until no later
 * bound can hold a nearer hit. The candidate list belongs to the caller and is refilled by each
 * cast, so two casts must not share one at the same time. Bounds can be older than the global
 * transforms that pose the shapes.
 */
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
#include "velorin_raycast/ray_aabbs.hpp"
#include "velorin_raycast/shape_raycast.hpp"

namespace velorin_raycast {

namespace {

// Nearest entry first, the lower index first at equal distances; a collider
// met in several cells once.
void sort_candidates(std::vector<RaycastCandidate>& candidates) {
    const auto before = [](const RaycastCandidate& a, const RaycastCandidate& b) {
        return a.entry < b.entry || (a.entry == b.entry && a.collider < b.collider);
    };
    std::sort(candidates.begin(), candidates.end(), before);
    // Copies of a collider with the same entry are neighbours after the sort, which std::unique
    // needs. Copies with different entries would both stay, costing a second cast but giving the
    // same result.
    const auto same = [](const RaycastCandidate& a, const RaycastCandidate& b) {
        return a.collider == b.collider && a.entry == b.entry;
    };
    candidates.erase(std::unique(candidates.begin(), candidates.end(), same), candidates.end());
}

}  // namespace

velor_utils::Result<RaycastContext, RaycastError> RaycastContext::of_world(
    const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
    RaycastCandidates& candidates) {
    const auto* workspace = data.try_get<velorin_broadphase::impls::plugin::BroadPhaseWorkspace>();
    // Bounds a step left unposed (nothing asked for them) cannot be walked.
    if (workspace == nullptr || workspace->bounds_pending) return velor_utils::error(RaycastError{});
    return RaycastContext(model, data, *workspace, candidates);
}

std::optional<RaycastResult> RaycastContext::cast_closest(const RaycastInfo& query) const {
    return cast_closest_filtered(query, {});
}

std::optional<RaycastResult> RaycastContext::cast_closest_filtered(const RaycastInfo& query,
                                                                   std::span<const uint64_t> excluded) const {
    candidates_.reset();
    ray_aabbs(model_, data_, workspace_, query, candidates_);
    sort_candidates(candidates_.list);
    if (candidates_.list.empty()) return std::nullopt;
    const auto& scene = model_.get<velorin_core::model::LowPhyScene>();
    const auto& transforms = data_.get<velorin_core::data::GlobalTransforms>().transforms;
    const auto* complex = model_.try_get<velorin_collision::low::model::ComplexLowCollisionShapes>();
    // A world with its own collider shapes, poses and enabled flags is cast against them.
    const auto* records = data_.try_get<velorin_core::data::ColliderAttrOverrides>();
    // The loop below indexes the records by collider index without a bounds check, so a differing
    // count has to stop here.
    if (records != nullptr && records->colliders.size() != scene.colliders.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(velorin_broadphase::impls::model::kOverrideCount),
                                       records->colliders.size(), scene.colliders.size()));
    }
    const phys_raycast::Ray ray{query.origin, query.direction};
    std::optional<RaycastResult> best;
    // A box entered exactly at the best distance is still cast, since it may hold a tie with a
    // lower index: after a hit at 2.0, a box with entry 2.0 is tried and one with entry 2.1 ends
    // the loop.
    for (const RaycastCandidate& candidate : candidates_.list) {
        // Sorted by entry: every later box starts beyond the best hit.
        if (best && candidate.entry > best->distance) break;
        const uint64_t c = candidate.collider;
        // Binary search needs `excluded` in ascending order; in an unsorted list an excluded
        // collider can be overlooked and hit.
        if (std::binary_search(excluded.begin(), excluded.end(), c)) continue;
        const velorin_core::model::Collider& collider = scene.colliders.at(c);
        // A record replaces the shape, local pose and enabled flag together, while the owning node
        // still comes from the model's collider.
        const auto* own = records != nullptr ? &records->colliders[c] : nullptr;
        if (!(own != nullptr ? own->enabled : collider.enabled)) continue;
        const korvane_math::Quat& rotation = own != nullptr ? own->rotation : collider.rotation;
        const Vec3& translation = own != nullptr ? own->translation : collider.translation;
        const auto& node = transforms.at(collider_node(scene, collider));
        // The collider's local pose is applied first and the node's world pose second.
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
