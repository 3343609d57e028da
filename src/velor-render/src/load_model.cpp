#include "velor_render/load_model.hpp"

#include "velor_log/log.hpp"
#include "velor_render/scene.hpp"
#include "velor_render/service.hpp"
#include "velorin/plugins/camera.hpp"

namespace velor_render::load_model {

asset::Image create_placeholder_image(const DynamicTextureEntry& entry) {
    const uint64_t width = uint64_t{entry.tile_width} * entry.tiles_per_row;
    const uint64_t height = uint64_t{entry.tile_height} * entry.tile_rows;
    if (width > UINT32_MAX || height > UINT32_MAX) velor_utils::fatal(kPlaceholderFailed);
    const std::vector<uint8_t> zeros(width * height * entry.channels, 0);
    auto image = asset::Image::from_pixels(zeros, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           entry.channels, entry.srgb, true);
    if (!image) velor_utils::fatal(kPlaceholderFailed);
    return std::move(*image);
}

void RenderLoadModelCmd::apply(ServiceWorld& world) {
    auto& loading = world.required<ModelsOnLoading>();
    std::vector<std::array<float, 3>> offsets(repeat, std::array<float, 3>{0.0f, 0.0f, 0.0f});
    if (scene_options) offsets = *scene_options;
    // An earlier load still waiting loses its sender: its client sees the channel closed.
    loading.loading = ModelsOnLoading::Loading{load_id, std::move(texture_ids), std::move(*reply)};
    world.required<PendingSpawns>().spawns.push_back({load_id, std::move(model), std::move(offsets)});
}

void on_scene_spawned(ServiceWorld& world, uint64_t load_id) {
    auto& pending = world.required<service::PendingLoads>();
    if (pending.count > 0) --pending.count;
    pending.time = std::chrono::steady_clock::now();
    auto& loading = world.required<ModelsOnLoading>();
    if (!loading.loading) {
        velor_log::error(kLoadTarget, fmt::runtime(kNoSender));
        return;
    }
    if (loading.loading->load_id != load_id) {
        velor_log::warn(kLoadTarget, fmt::runtime(kStaleSpawn), load_id, loading.loading->load_id);
        return;
    }
    ModelsOnLoading::Loading answer = std::move(*loading.loading);
    loading.loading.reset();

    LoadModelResponse response;
    const auto& scenes = world.required<scene::RenderScenes>();
    if (scenes.system_camera) {
        const auto& pose = scenes.system_camera->pose;
        response.camera_state.system_position = {pose.position[0], pose.position[1], pose.position[2]};
        response.camera_state.system_rotation = {pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w};
    }
    if (scenes.model) {
        if (const auto* cameras = velorin::plugins::camera::cameras(*scenes.model)) {
            for (uint64_t i = 0; i < cameras->cameras.size(); ++i) response.camera_state.scene_active[{0, i}] = true;
        }
    }
    response.camera_state.multi_world = scenes.instances.size() > 1;
    if (!std::move(answer.reply).send(std::move(response))) velor_log::warn(kLoadTarget, fmt::runtime(kReplyDropped));
}

}  // namespace velor_render::load_model
