/*
 * Applies viewer options and visibility commands to the world. A flush sends tracked option
 * changes out as a sync command, which then switches the left panel's views; the geometry group
 * mask is written both to the world's visual config and to the client's display state, so the two
 * must be applied as a pair.
 */
#include "velor_render/options.hpp"

#include "dazoduda/render.hpp"
#include "dazoduda/visual/render_config.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "korvane_editor/workspace/commands.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_render/render.hpp"

namespace velor_render::options {

void AppOptions::apply_sync(AppOptions options, ServiceWorld& world) {
    const auto* views = world.resource<LeftPanelViews>();
    auto* commands = world.resource_mut<korvane_editor::workspace::ViewerCommands>();
    // Without both resources there is no panel to switch, and the options have no effect.
    if (views == nullptr || commands == nullptr) return;
    for (const korvane_editor::view::ViewId id : views->views) {
        commands->commands.push_back({korvane_editor::workspace::ViewerCommand::SetVisibility{id, options.left_panel_visible}});
    }
}

void TrackedOptionsSyncSystem::flush(framework::state::ClientStateRegistry& states,
                                     std::vector<command::SyncCommandBox>& out) {
    auto& tracked = states.required<command::Tracked<AppOptions>>();
    // A flush adds one command at most, and none when there is nothing to sync.
    if (auto command = tracked.take_sync_command()) out.push_back(std::move(command));
}

}  // namespace velor_render::options

namespace velor_render::render {

void SetGeomGroupVis::apply(ServiceWorld& world) {
    auto* config = world.resource_mut<render_toolkit::visual::VisualConfig>();
    if (config == nullptr) velor_utils::fatal("VisualConfig not found");
    // Stored first, since apply_visual_config is given only the world and has to find the new mask
    // there.
    config->geometry_group_mask = mask;
    dazoduda::visual::apply_visual_config(world);
}

void SetGeomGroupVis::apply_to_client(command::ClientStateRegistry& states) const {
    states.required<DisplayGroupState>().mask = mask;
}

void ChangeSceneStateCmd::apply(ServiceWorld& world) {
    const auto* render_world = world.resource<dazoduda::render::RenderWorld>();
    if (render_world == nullptr) return;
    // Copied, because set_scene_visible gets the world mutably while the list is being walked.
    const std::vector<velor_app::Entity> shown = render_world->scenes;
    const auto set = [&](uint64_t index) {
        if (index < shown.size()) dazoduda::visual::set_scene_visible(world, shown[index], visible);
    };
    // No list means every scene, while an empty list means none; an index past the scenes is
    // ignored.
    if (!scenes) {
        for (uint64_t i = 0; i < shown.size(); ++i) set(i);
        return;
    }
    for (const uint64_t index : *scenes) set(index);
}

}  // namespace velor_render::render
