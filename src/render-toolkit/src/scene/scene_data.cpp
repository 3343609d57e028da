#include "render_toolkit/scene/scene_data.hpp"

#include "velor_app/render/simple_env.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::scene {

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
}

}  // namespace render_toolkit::scene
