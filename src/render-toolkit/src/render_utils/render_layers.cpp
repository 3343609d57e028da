/*
 * Turns a mask of visible geometry groups into the render layers of the system camera and the
 * scene cameras. The system camera's layers are computed from the groups and the world count, a
 * scene camera's also from the index of its own world.
 */
#include "render_toolkit/render_utils/render_layers.hpp"

#include <vector>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"
#include "render_toolkit/scene/scene_data.hpp"
#include "render_toolkit/scene/spawn_scene.hpp"
#include "velor_pbr/render_layers.hpp"
#include "velor_utils/fatal.hpp"

namespace render_toolkit::render_utils {

void update_cameras_render_layers(velor_app::World& world, uint32_t visible_mask, uint32_t group_count) {
    std::vector<uint32_t> groups;
    // Mask 0b101 with three groups gives groups 0 and 2. The bound of 32 is needed because
    // shifting a 32-bit value by 32 or more is undefined.
    for (uint32_t g = 0; g < group_count && g < 32; ++g) {
        if ((visible_mask >> g) & 1u) groups.push_back(g);
    }
    const auto worlds = static_cast<uint32_t>(world.with<scene::SceneMeta>().size());
    if (const auto system = world.with<SystemCamera, app::ViewSettings>(); system.size() == 1) {
        world.get_mut<app::ViewSettings>(system.front())->layers =
            velor_pbr::calculate_system_camera_render_layers(groups, worlds, group_count);
    }
    for (const velor_app::Entity e : world.with<scene::SceneCamera, app::ViewSettings>()) {
        const auto* member = world.get<scene::SceneMember>(e);
        const auto* meta = member != nullptr ? world.get<scene::SceneMeta>(member->root) : nullptr;
        // A scene camera must belong to a root that has SceneMeta, as its world index comes from
        // there.
        if (meta == nullptr) velor_utils::fatal(kSceneCameraWithoutWorld);
        world.get_mut<app::ViewSettings>(e)->layers =
            velor_pbr::calculate_scene_camera_render_layers(groups, meta->world, worlds, group_count);
    }
}

}  // namespace render_toolkit::render_utils
