#include "render_toolkit/scene/scene_data.hpp"

#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::scene {

Transform placed_part(const Transform& geometry, const Transform& local) {
    return Transform{geometry.translation + geometry.rotation.rotation_matrix() * local.translation,
                     geometry.rotation * local.rotation, local.scale};
}

MaterialHandle MaterialBinding::resolve(uint32_t world) const {
    if (!per_world_) return handles_.front();
    if (world < handles_.size()) return handles_[world];
    velor_log::error(kSceneTarget, fmt::runtime(kBindingOutOfRange), world, handles_.size());
    return handles_.front();
}

void despawn_all_scenes(velor_app::World& world) {
    velor_log::info(kSceneTarget, "{}", kClearScenes);
    for (const velor_app::Entity member : world.with<SceneMember>()) world.despawn(member);
    for (const velor_app::Entity root : world.with<SceneMeta>()) world.despawn(root);
    world.remove_resource<velor_app::render::SimpleEnvConfig>();
    world.remove_resource<velor_app::render::SimpleEnvResources>();
    world.remove_resource<DynamicTextureMap>();
    world.remove_resource<SceneMeshAssets>();
    world.remove_resource<RenderAssetLabels>();
    // The next system camera starts in colour; the status says so too.
    if (const auto* status = world.resource<render_utils::CameraRenderModeStatus>();
        status != nullptr && *status != render_utils::CameraRenderModeStatus{}) {
        render_utils::render_world_reset(*world.resource_mut<render_utils::CameraRenderModeStatus>(), 0);
    }
}

}  // namespace render_toolkit::scene
