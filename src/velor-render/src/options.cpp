#include "velor_render/options.hpp"

#include "velor_render/render.hpp"
#include "velor_render/scene.hpp"

namespace velor_render::options {

void AppOptions::apply_sync(AppOptions options, ServiceWorld& world) {
    auto* views = world.resource<ViewVisibility>();
    if (views == nullptr) return;
    views->visible = {options.left_panel_visible, options.left_panel_visible};
}

void TrackedOptionsSyncSystem::flush(framework::state::ClientStateRegistry& states,
                                     std::vector<command::SyncCommandBox>& out) {
    auto& tracked = states.required<command::Tracked<AppOptions>>();
    if (auto command = tracked.take_sync_command()) out.push_back(std::move(command));
}

}  // namespace velor_render::options

namespace velor_render::render {

void SetGeomGroupVis::apply(ServiceWorld& world) {
    auto* config = world.resource<VisualConfig>();
    if (config == nullptr) velor_utils::fatal("VisualConfig not found");
    config->visible_groups = mask;
}

void SetGeomGroupVis::apply_to_client(command::ClientStateRegistry& states) const {
    states.required<DisplayGroupState>().mask = mask;
}

void ChangeSceneStateCmd::apply(ServiceWorld& world) {
    auto* scenes_resource = world.resource<scene::RenderScenes>();
    if (scenes_resource == nullptr) return;
    auto& instances = scenes_resource->instances;
    if (!scenes) {
        for (auto& instance : instances) instance.visible = visible;
        return;
    }
    for (const uint64_t index : *scenes) {
        if (index < instances.size()) instances[index].visible = visible;
    }
}

}  // namespace velor_render::render
