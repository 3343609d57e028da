#pragma once
// Render layers: a camera draws an instance only when their layer sets meet.
// World w owns the layers w x G to w x G + G - 1, one per display group
// (G = kLayersPerWorld); a second series of blocks behind the W worlds holds
// each world's second layers, which its scene cameras see and the system
// camera sees for world 0 only.

#include <cstdint>
#include <span>
#include <vector>

namespace velor_pbr {

inline constexpr uint32_t kLayersPerWorld = 8;

class LayerMask {
public:
    LayerMask() = default;
    static LayerMask single(uint32_t layer);

    void insert(uint32_t layer);
    bool contains(uint32_t layer) const;
    bool intersects(const LayerMask& other) const;
    bool empty() const;
    // The layers in ascending order.
    std::vector<uint32_t> layers() const;
    bool operator==(const LayerMask& other) const;

private:
    std::vector<uint64_t> words_;
};

LayerMask render_layers_for_mesh(uint32_t world_id, uint32_t group);
LayerMask default_system_render_layers(uint32_t world_count, uint32_t layers_per_world);
LayerMask calculate_system_camera_render_layers(std::span<const uint32_t> visible_groups, uint32_t world_count,
                                                uint32_t layers_per_world);
LayerMask calculate_scene_camera_render_layers(std::span<const uint32_t> visible_groups, uint32_t world_id,
                                               uint32_t world_count, uint32_t layers_per_world);
// Every layer of world w's block, both series: what a light of that world lights.
LayerMask world_layers(uint32_t world_id, uint32_t world_count, uint32_t layers_per_world);

}  // namespace velor_pbr
