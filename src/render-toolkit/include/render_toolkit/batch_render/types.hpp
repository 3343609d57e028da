#pragma once
// Batch rendering of many worlds in the ECS app: the scene spawner marks every
// world's copy of a mesh (BatchableMesh) and of a scene camera
// (BatchableCamera); the plug-in folds each mesh row into one shared entity
// with a transform and an active flag per world, and each camera row into one
// batched camera with a view matrix per world. The renderer draws every world
// of a batched camera into its tile of one square image.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_app/ecs/world.hpp"
#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_pbr/outputs/uniform_tables.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_pbr/transform.hpp"

namespace render_toolkit::batch_render::types {

using velor_pbr::outputs::BatchOutputMode;

inline constexpr std::string_view kExpectedWorldCountUnset =
    "recording a batch entity requires BatchWorldInfo::expected_world_count to be set before entities are recorded";

// A row entry no world's entity was recorded for.
inline constexpr velor_app::Entity kPlaceholder{UINT32_MAX, UINT32_MAX};

// On every world's copy of a visual mesh.
struct BatchableMesh {
    size_t world_index = 0;
    size_t mesh_index = 0;
    uint32_t group = 0;  // visual group; its low five bits count
};

// On every world's copy of a scene camera.
struct BatchableCamera {
    size_t width = 64;
    size_t height = 64;
    size_t world_index = 0;
    size_t camera_index = 0;
    BatchOutputMode mode = BatchOutputMode::Rgb;
    bool active = true;
};

// Optional on mesh entities: whether this world's copy is shown.
struct BatchRenderActive {
    bool active = true;
};

struct BatchRenderSetting {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::BatchRenderSetting";
    uint32_t group_mask = 15;  // bit g: visual group g shown
};

// The registry of per-world entities, by row (mesh or camera index) and world.
struct BatchWorldInfo {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::BatchWorldInfo";
    std::optional<size_t> expected_world_count;
    std::optional<size_t> cameras_per_world;  // for the render service; not used here
    std::vector<std::vector<velor_app::Entity>> mesh_table;
    std::vector<std::vector<velor_app::Entity>> camera_table;
    size_t world_count = 0;
    bool dirty = false;
    bool shut_down = false;

    // Panics without expected_world_count (the spawner's contract) or with a
    // world index past it.
    void record_entity(velor_app::Entity entity, size_t world_index, bool is_camera, size_t row_index);
    // A built batch's mesh entry taken over by another entity (a world's part
    // respawned in another shape): the entry changes, the build stands. False
    // when the table has no such entry (a new row asks for a build).
    bool replace_mesh(velor_app::Entity entity, size_t world_index, size_t row_index);
};

// One camera row: its output grid and a view matrix (inverse world pose) per world.
struct BatchedCamera {
    uint32_t tiles = 1;         // T a side
    uint32_t texture_size = 0;  // S
    uint32_t width = 64;        // one world's view
    uint32_t height = 64;
    BatchOutputMode mode = BatchOutputMode::Rgb;
    bool active = false;
    float fovy = 0.785398f;
    float near = 0.1f;
    // As the row's cameras show their single views, so that a tile looks like one.
    float exposure = 1.0f;
    velor_pbr::ToneMapping tone_mapping = velor_pbr::ToneMapping::None;  // app::ViewSettings' default
    std::vector<velor_pbr::Mat4> views;
};

// One mesh row's shared entity: the row's mesh and material with one
// transform and active flag per world. A world whose copy draws another mesh
// (its shape switched) is drawn with its copy's mesh.
struct BatchInstance {
    velor_pbr::outputs::BatchInstanceState state;
    uint32_t segmentation = 0;
};

// What the last build spawned.
struct BatchedWorld {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::BatchedWorld";
    std::vector<velor_app::Entity> cameras;        // by camera row
    std::map<uint64_t, velor_app::Entity> meshes;  // by mesh index

    void clear_world(velor_app::World& world);
    void add_mesh(uint64_t mesh_index, velor_app::Entity entity) { meshes[mesh_index] = entity; }
};

// One output a batched camera renders into.
struct BatchRenderOutput {
    velor_app::Entity camera;
    velor_pbr::outputs::BatchOutputLayout layout;
    BatchOutputMode mode = BatchOutputMode::Rgb;
};

struct BatchRenderOutputs {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::BatchRenderOutputs";
    std::vector<BatchRenderOutput> outputs;
    size_t world_count = 0;
    uint64_t generation = 0;

    void clear() {
        outputs.clear();
        world_count = 0;
        ++generation;
    }
};

}  // namespace render_toolkit::batch_render::types
