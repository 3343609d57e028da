#pragma once
// The shape of a batch build over the worlds of one model: how many camera
// rows (scene cameras per world, at most four), how many tiles a side of
// each row's target (the least T with T^2 >= worlds, tile k showing world
// k), and each mesh row's per-world transforms and active flags.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velor_pbr/transform.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::outputs {

inline constexpr uint32_t kMaxBatchCameras = 4;
inline constexpr std::string_view kTooManySceneCameras =
    "Too many scene cameras : {} in one model (Valid count : {}). Failed to enable batch render mode.";
inline constexpr std::string_view kNoBatchWorlds = "a batch build needs at least one world";

struct BatchPlan {
    uint32_t world_count = 0;        // W
    uint32_t cameras_per_world = 0;  // C, camera rows
    uint32_t batch_resolution = 0;   // T
};

// camera_entities: the scene cameras of every world together. Refuses more
// than four per world and no worlds; nothing is to be spawned then.
velor_utils::Result<BatchPlan> plan_batch(uint32_t world_count, uint32_t camera_entities);

// The least T with T^2 >= worlds.
uint32_t tiles_per_side(uint32_t world_count);

// One world's copy of a mesh; absent where the world lacks it.
struct MeshCopy {
    Mat4 transform = Mat4::identity();
    uint32_t group = 0;                // display group; its low five bits count
    std::optional<bool> shown;         // a world's own override, none: shown
};

struct MeshRowState {
    std::vector<Mat4> transforms;  // identity where the world lacks the mesh
    std::vector<bool> active;
};

// Whether a world's copy is drawn: its group's bit is set in group_mask and no
// override hides it.
bool copy_active(const MeshCopy& copy, uint32_t group_mask);

// Active where the world has the mesh and copy_active holds.
MeshRowState mesh_row_state(std::span<const std::optional<MeshCopy>> row, uint32_t group_mask = 15);

}  // namespace velor_pbr::outputs
