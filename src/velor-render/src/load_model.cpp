/*
 * Turns a client's load request into a spawned scene and an answer. The command parks the reply
 * sender in ModelsOnLoading, prepares the model and its settings, and defers the spawn;
 * on_scene_spawned later takes that sender back and answers with the camera state and the texture
 * placeholders. Both a spawn that fails and one that succeeds lower the shared PendingLoads count,
 * so the two paths must stay in step. When the service is headless, the camera helpers first give
 * an image target to cameras that lack one.
 */
#include "velor_render/load_model.hpp"

#include "dazoduda/command.hpp"
#include "dazoduda/io.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene.hpp"
#include "dazoduda/world_ext.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_log/log.hpp"
#include "velor_render/service.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velor_render::load_model {

namespace {

// The client can hold placeholders of three or four channels only.
std::map<std::string, DynamicTextureEntry> client_entries(const render_toolkit::scene::DynamicTextureMap& map) {
    std::map<std::string, DynamicTextureEntry> out;
    for (const auto& [name, entry] : map.textures) {
        // A texture of another channel count is left out of the answer with a warning; the load
        // itself goes on.
        if (entry.channels != 3 && entry.channels != 4) {
            velor_log::warn(kLoadTarget, fmt::runtime(kDynamicChannels), name, entry.channels);
            continue;
        }
        out[name] = {entry.width, entry.height, entry.cols, entry.rows, entry.count, entry.is_srgb, entry.per_instance,
                     entry.channels};
    }
    return out;
}

}  // namespace

asset::Image create_placeholder_image(const DynamicTextureEntry& entry) {
    // The placeholder covers the whole tile grid: tiles of 64 by 32, four in a row and two rows,
    // give 256 by 64 pixels. The products are taken in 64 bits, so a grid too large for the
    // image's 32-bit sides is caught instead of wrapping to a small one.
    const uint64_t width = uint64_t{entry.tile_width} * entry.tiles_per_row;
    const uint64_t height = uint64_t{entry.tile_height} * entry.tile_rows;
    if (width > UINT32_MAX || height > UINT32_MAX) velor_utils::fatal(kPlaceholderFailed);
    const std::vector<uint8_t> zeros(width * height * entry.channels, 0);
    auto image = asset::Image::from_pixels(zeros, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                           entry.channels, entry.srgb, true);
    if (!image) velor_utils::fatal(kPlaceholderFailed);
    return std::move(*image);
}

// Lists the textures whose source is a dynamic description; a model without a mesh set gives an
// empty list.
std::vector<std::string> dynamic_texture_names(const velorin_core::model::Model& model) {
    std::vector<std::string> names;
    if (const auto* set = model.try_get<velorin_hl::model::mesh::MeshModelSet>()) {
        for (const auto& [name, texture] : set->textures) {
            if (std::get_if<korvane_scene_descriptor::visuals::DynamicTextureDesc>(&texture.source)) names.push_back(name);
        }
    }
    return names;
}

velorin::plugins::camera::RenderTarget service_target(const velorin::plugins::camera::Camera& camera,
                                                      const CameraImageSize& size) {
    using velorin::plugins::camera::ImageTarget;
    // When not headless the camera's target comes back as it is, possibly none. Headless, only a
    // camera without a target gets one here.
    if (!size.headless || camera.render_target) return camera.render_target;
    const auto& r = camera.resolution;
    // Both sides must be positive and fit 32 bits, or the resolution is passed over as a whole:
    // 640 by 0 gives the service's width and height, not 640 by the service's height.
    const bool own = r && r->first > 0 && r->second > 0 && r->first <= UINT32_MAX && r->second <= UINT32_MAX;
    return own ? ImageTarget{static_cast<uint32_t>(r->first), static_cast<uint32_t>(r->second)}
               : ImageTarget{size.width, size.height};
}

velorin_core::model::Model service_model(const velorin_core::model::Model& model, const CameraImageSize& size) {
    velorin_core::model::Model out = model;
    auto* cameras = velorin::plugins::camera::cameras_mut(out);
    if (!size.headless || cameras == nullptr) return out;
    using velorin::plugins::camera::ImageTarget;
    // The free camera takes the service's size directly, with no resolution of its own consulted.
    if (!cameras->free_camera.render_target) cameras->free_camera.render_target = ImageTarget{size.width, size.height};
    for (auto& camera : cameras->cameras) {
        // Set before the resolution below, which reads it. Headless, service_target never returns
        // an empty target, so the dereference there holds.
        camera.render_target = service_target(camera, size);
        // A batch draws each world at the size the camera's own captures have.
        if (!camera.resolution) camera.resolution = std::pair<uint64_t, uint64_t>{camera.render_target->width,
                                                                                   camera.render_target->height};
    }
    return out;
}

void RenderLoadModelCmd::apply(ServiceWorld& world) {
    // Reply and model are both reset further down, so applying the command a second time does
    // nothing.
    if (!reply || !model) return;
    // An earlier load still waiting loses its sender: its client sees the channel closed.
    required<ModelsOnLoading>(world).loading = ModelsOnLoading::Loading{std::move(texture_ids), std::move(*reply)};
    // Moving the value out leaves the optional engaged; the reset is what the check above relies
    // on.
    reply.reset();
    dazoduda::io::SceneLoadingSettings settings;
    // Cleared so that the list ends up with exactly one entry for each repeat, whatever the
    // defaults hold.
    settings.instances.clear();
    for (uint64_t i = 0; i < repeat; ++i) {
        dazoduda::io::SceneInstanceSettings instance;
        // With repeat 3 and two offsets, instances 0 and 1 take theirs and instance 2 keeps the
        // default; offsets past the repeat count are ignored.
        if (scene_options && i < scene_options->size()) instance.offset = (*scene_options)[i];
        instance.simulate = false;
        settings.instances.push_back(instance);
    }
    settings.simplify_render_mesh = render_settings.simplify_render_mesh;
    settings.enable_shadow = render_settings.enable_shadow;
    settings.enable_ssao = render_settings.enable_ssao;
    settings.enable_ssgi = render_settings.enable_ssgi;
    settings.enable_oit = render_settings.enable_oit;
    settings.share_lights_between_envs = render_settings.share_lights_between_envs;
    velorin_core::model::Model spawned = service_model(*model, required<CameraImageSize>(world));
    model.reset();
    // The lambda owns its model and settings, so it needs nothing of the command when it runs
    // later.
    world.defer([spawned = std::move(spawned), settings = std::move(settings)](ServiceWorld& w) mutable {
        if (auto done = dazoduda::command::spawn_scene_from_model(w, std::move(spawned), settings); !done) {
            // The load stays unanswered: its client sees the channel closed.
            velor_app::report_command_error(w, dazoduda::command::kSpawnSceneFromModel, done.error());
            required<ModelsOnLoading>(w).loading.reset();
            auto& pending = required<service::PendingLoads>(w);
            // The check keeps the count from going below zero.
            if (pending.count > 0) --pending.count;
            pending.time = std::chrono::steady_clock::now();
        }
    });
}

void on_scene_spawned(ServiceWorld& world, uint64_t instances) {
    // The scene's files are read before the launch is answered: its first capture shows its textures.
    if (auto* server = world.resource_mut<velor_app::asset::AssetServer>()) {
        server->wait_for_loads();
        server->update(world);
    }
    auto& pending = required<service::PendingLoads>(world);
    if (pending.count > 0) --pending.count;
    pending.time = std::chrono::steady_clock::now();
    auto& loading = required<ModelsOnLoading>(world);
    if (!loading.loading) {
        velor_log::error(kLoadTarget, fmt::runtime(kNoSender));
        return;
    }
    ModelsOnLoading::Loading answer = std::move(*loading.loading);
    // Emptied before the answer is built, so the slot is free for the next load.
    loading.loading.reset();

    LoadModelResponse response;
    // Without a system camera, or one without a transform, the answer keeps its default pose.
    if (const auto camera = dazoduda::world_ext::get_system_camera_entity(world)) {
        if (const auto* t = world.get<render_toolkit::Transform>(*camera)) {
            const korvane_math::Quat q = render_toolkit::normalized(t->rotation);
            response.camera_state.system_position = {t->translation[0], t->translation[1], t->translation[2]};
            response.camera_state.system_rotation = {q.x, q.y, q.z, q.w};
        }
    }
    // Every spawned world's cameras, as the service addresses them (world, camera), all active.
    if (const auto* render_world = world.resource<dazoduda::render::RenderWorld>()) {
        // The key is the position in the scenes list: a scene without visuals leaves a gap and
        // does not shift the worlds after it.
        for (uint64_t w = 0; w < render_world->scenes.size(); ++w) {
            const auto* visuals = world.get<dazoduda::scene::SceneVisualization>(render_world->scenes[w]);
            if (visuals == nullptr) continue;
            for (uint64_t c = 0; c < visuals->cameras.size(); ++c) response.camera_state.scene_active[{w, c}] = true;
        }
    }
    response.camera_state.multi_world = instances > 1;
    // Taken out of the world and not just read, so a later load cannot answer with this one's
    // textures.
    const auto dynamic = world.take_resource<render_toolkit::scene::DynamicTextureMap>();
    if (dynamic) response.dynamic_textures = client_entries(*dynamic);
    // The client's updates of these ids now reach the spawned textures.
    if (!answer.texture_ids.empty() && dynamic) {
        auto& images = required<asset::IdAssetMap>(world).images;
        // Textures the client sent no id for are skipped, and an id already in the map is pointed
        // at the new handle.
        for (const auto& [name, entry] : dynamic->textures) {
            const auto id = answer.texture_ids.find(name);
            if (id != answer.texture_ids.end()) images.insert_or_assign(id->second, entry.handle);
        }
    }
    if (!std::move(answer.reply).send(std::move(response))) velor_log::warn(kLoadTarget, fmt::runtime(kReplyDropped));
}

}  // namespace velor_render::load_model
