/*
 * Works out how a batch of worlds is laid out and which mesh copies are drawn in it. plan_batch()
 * checks the counts and picks the tile grid, while mesh_row_state() turns one row of optional
 * copies into parallel per-world lists, asking copy_active() for each copy present.
 */
#include "velor_pbr/outputs/batch_plan.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace velor_pbr::outputs {

// Smallest t with t * t >= world_count: 5 worlds give 2 from the root, then 3. The t > 0 test
// keeps t - 1 from wrapping for zero worlds.
uint32_t tiles_per_side(uint32_t world_count) {
    // The float root may land one below for large counts: step up until it covers.
    uint64_t t = static_cast<uint64_t>(std::sqrt(static_cast<float>(world_count)));
    while (t * t < world_count) ++t;
    while (t > 0 && (t - 1) * (t - 1) >= world_count) --t;
    return static_cast<uint32_t>(t);
}

velor_utils::Result<BatchPlan> plan_batch(uint32_t world_count, uint32_t camera_entities) {
    if (world_count == 0) return velor_utils::error(std::string(kNoBatchWorlds));
    const uint32_t per_world = camera_entities / world_count;
    if (per_world > kMaxBatchCameras) {
        return velor_utils::error(fmt::format(fmt::runtime(kTooManySceneCameras), per_world, kMaxBatchCameras));
    }
    return BatchPlan{world_count, per_world, tiles_per_side(world_count)};
}

bool copy_active(const MeshCopy& copy, uint32_t group_mask) {
    // The group is taken modulo 32 to keep the shift in range, so group 33 tests bit 1.
    const bool in_mask = (group_mask >> (copy.group & 31u) & 1u) != 0;
    return in_mask && copy.shown.value_or(true);
}

MeshRowState mesh_row_state(std::span<const std::optional<MeshCopy>> row, uint32_t group_mask) {
    MeshRowState state;
    state.transforms.reserve(row.size());
    state.active.reserve(row.size());
    for (const std::optional<MeshCopy>& copy : row) {
        if (!copy) {
            // A world without a copy still gets an entry, so that the index stays the world
            // number.
            state.transforms.push_back(Mat4::identity());
            state.active.push_back(false);
            continue;
        }
        state.transforms.push_back(copy->transform);
        state.active.push_back(copy_active(*copy, group_mask));
    }
    return state;
}

}  // namespace velor_pbr::outputs
