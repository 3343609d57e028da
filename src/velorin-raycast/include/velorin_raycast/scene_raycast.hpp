#pragma once
// Scene ray casts: the collider of one world that a ray hits first. The cast
// builds nothing of its own: it walks the structure the world's last broad
// phase left in its workspace (the link tree's node boxes, the grid's cells,
// or every box; boxes from the current link poses when the model pairs by
// brute force), so that far colliders cost nothing, keeps the colliders whose
// box the ray enters, nearest entry first, and casts their exact shapes (hulls, distance
// fields and height fields included) from the current poses until the next
// box starts beyond the best hit. Equal distances keep the lower collider
// index. Planes are hit from either side. A world holding its own collider
// records is cast against those shapes, local poses and enabled flags.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velor_utils/result.hpp"
#include "velorin_broadphase/impls/plugin.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_raycast {

using korvane_math::Vec3;

inline constexpr std::string_view kNoWorkspace =
    "immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a completed BroadPhase stage";

struct RaycastInfo {
    Vec3 origin;
    Vec3 direction;  // unit; distances are in its lengths
    float max_distance;
    bool enable_inside_hit = false;  // a ray starting inside a solid shape hits it at distance 0
};

struct RaycastResult {
    uint64_t collider;
    float distance;
    Vec3 normal;  // world surface normal at the hit
};

// A world that no broad phase has run on has no boxes to walk.
struct RaycastError {
    std::string_view text() const { return kNoWorkspace; }
};

// A collider whose box the ray enters, at the box's entry distance (negative
// from inside the box).
struct RaycastCandidate {
    uint64_t collider;
    float entry;
};

// Scratch of one cast, emptied by each; callers take it from their thread's pools.
struct RaycastCandidates {
    std::vector<RaycastCandidate> list;
    std::vector<uint64_t> nodes;  // the link-tree walk's stack

    void reset() {
        list.clear();
        nodes.clear();
    }
};

class RaycastContext {
public:
    RaycastContext(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data,
                   const velorin_broadphase::impls::plugin::BroadPhaseWorkspace& workspace,
                   RaycastCandidates& candidates)
        : model_(model), data_(data), workspace_(workspace), candidates_(candidates) {}

    // Over the workspace the world's last broad phase left.
    static velor_utils::Result<RaycastContext, RaycastError> of_world(const velorin_core::model::Model& model,
                                                                      const velorin_core::data::InstanceState& data,
                                                                      RaycastCandidates& candidates);

    std::optional<RaycastResult> cast_closest(const RaycastInfo& query) const;
    // The same, except that the colliders in `excluded` (sorted ascending) are never hit.
    std::optional<RaycastResult> cast_closest_filtered(const RaycastInfo& query,
                                                       std::span<const uint64_t> excluded) const;

private:
    const velorin_core::model::Model& model_;
    const velorin_core::data::InstanceState& data_;
    const velorin_broadphase::impls::plugin::BroadPhaseWorkspace& workspace_;
    RaycastCandidates& candidates_;
};

}  // namespace velorin_raycast
