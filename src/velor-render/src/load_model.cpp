#include "velor_render/load_model.hpp"

#include "velor_log/log.hpp"
#include "velor_render/scene.hpp"
#include "velor_render/service.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_render/texture_plan.hpp"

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

std::vector<std::string> dynamic_texture_names(const velorin_core::model::Model& model) {
    std::vector<std::string> names;
    if (const auto* set = model.try_get<velorin_hl::model::mesh::MeshModelSet>()) {
        for (const auto& [name, texture] : set->textures) {
            if (std::get_if<korvane_scene_descriptor::visuals::DynamicTextureDesc>(&texture.source)) names.push_back(name);
        }
    }
    return names;
}

std::map<std::string, DynamicTextureEntry> plan_dynamic_textures(const velorin_core::model::Model& model,
                                                                 uint32_t instance_count) {
    std::map<std::string, DynamicTextureEntry> out;
    const auto* set = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
    if (set == nullptr) return out;
    for (const auto& [name, texture] : set->textures) {
        const auto* desc = std::get_if<korvane_scene_descriptor::visuals::DynamicTextureDesc>(&texture.source);
        if (desc == nullptr) continue;
        // A placeholder the client cannot hold would stop it: such a texture is left out.
        if (desc->channels != 3 && desc->channels != 4) {
            velor_log::warn(kLoadTarget, fmt::runtime(kDynamicChannels), name, desc->channels);
            continue;
        }
        const auto plan = velorin_render::plan_dynamic_texture(name, *desc, instance_count);
        if (!plan) continue;
        if (plan->atlas_width() > velorin_render::kMaxAtlasSide || plan->atlas_height() > velorin_render::kMaxAtlasSide) {
            velor_log::warn(kLoadTarget, fmt::runtime(kDynamicTooLarge), name, plan->atlas_width(), plan->atlas_height(),
                            velorin_render::kMaxAtlasSide);
            continue;
        }
        out[name] = {plan->width,  plan->height,
                     plan->cols,   plan->rows,
                     plan->count,  texture.color_space == korvane_scene_descriptor::visuals::ColorSpace::Srgb,
                     plan->per_instance, desc->channels};
    }
    return out;
}

void RenderLoadModelCmd::apply(ServiceWorld& world) {
    if (!reply) return;
    auto& loading = world.required<ModelsOnLoading>();
    std::vector<std::array<float, 3>> offsets(repeat, std::array<float, 3>{0.0f, 0.0f, 0.0f});
    if (scene_options) offsets = *scene_options;
    // An earlier load still waiting loses its sender: its client sees the channel closed.
    loading.loading = ModelsOnLoading::Loading{load_id, std::move(texture_ids), std::move(*reply)};
    world.required<PendingSpawns>().spawns.push_back({load_id, std::move(model), std::move(offsets), render_settings});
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
    if (auto* dynamic = world.resource<DynamicTextureMap>()) {
        response.dynamic_textures = std::move(dynamic->textures);
        dynamic->textures.clear();
    }
    // The client's updates of these ids now reach the spawned textures.
    auto& images = world.required<asset::IdAssetMap>().images;
    for (const auto& [name, entry] : response.dynamic_textures) {
        const auto id = answer.texture_ids.find(name);
        if (id == answer.texture_ids.end()) continue;
        const asset::Image placeholder = create_placeholder_image(entry);
        auto image = std::make_shared<asset::EngineImage>();
        image->rgba = {placeholder.data->width, placeholder.data->height, 4, placeholder.rgba()};
        image->is_srgb = entry.srgb;
        images.insert_or_assign(id->second, std::move(image));
    }
    if (!std::move(answer.reply).send(std::move(response))) velor_log::warn(kLoadTarget, fmt::runtime(kReplyDropped));
}

}  // namespace velor_render::load_model
