/*
 * Assembles the viewer's plugins from option fields. MultibodyPlugins::build makes an ordered list
 * in which the scene plugin comes first, optional parts follow their flags and the GUI group is
 * spliced in when gui is set; add_to then hands that list to the app. Both group builders are
 * const and make fresh plugins on each call, with ownership passing to the caller. Extra entries
 * get in at two fixed places, chosen by their slot.
 */
#include "dazoduda/plugins.hpp"

#include "dazoduda/command.hpp"
#include "dazoduda/drag_drop.hpp"
#include "dazoduda/fullscreen.hpp"
#include "dazoduda/gizmos.hpp"
#include "dazoduda/hud.hpp"
#include "dazoduda/io/kvr.hpp"
#include "dazoduda/keyframe.hpp"
#include "dazoduda/lidar_point_cloud.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene_progress.hpp"
#include "dazoduda/physdrag.hpp"
#include "dazoduda/analyzer.hpp"
#include "dazoduda/perfvis.hpp"
#include "dazoduda/ui/layout.hpp"
#include "dazoduda/ui/scenes_view.hpp"
#include "dazoduda/ui/scene_tree.hpp"
#include "dazoduda/ui/selection_panel.hpp"
#include "dazoduda/update.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/file_explorer.hpp"
#include "korvane_editor/lib.hpp"
#include "korvane_editor/log/log_plugin.hpp"
#include "render_toolkit/app/kvr_player_plugins.hpp"
#include "render_toolkit/batch_render/plugin.hpp"
#include "render_toolkit/render_utils/export_buffers.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "render_toolkit/ui/profiler.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/image/image_loaders.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::plugins {

void MultibodyScenePlugin::build(velor_app::App& app) {
    app.world().init_resource<velorin::simulator::Velorin>();
    app.world().init_resource<render::RenderWorld>();
    // The scenes' file textures: images through the texture loader, cubes and panoramas through the image loader.
    velor_app::asset::init_asset<velor_image::ImageAsset>(app);
    // The image asset type is set up before its loaders. Without an AssetServer the loaders are
    // skipped silently and the rest of the set-up goes on.
    if (auto* server = app.world().resource_mut<velor_app::asset::AssetServer>()) {
        server->register_loader(std::make_shared<velor_app::image::ImageLoader>());
        server->register_loader(std::make_shared<velor_app::image::TextureLoader>());
    }
    keyframe::observe_load_keyframe(app.world());
    if (!no_file_drop_) app.add_plugin(std::make_unique<drag_drop::native::NativeDragDropPlugin>());
}

std::vector<std::unique_ptr<velor_app::Plugin>> MultibodyGuiPlugins::build() const {
    std::vector<std::unique_ptr<velor_app::Plugin>> group;
    // Without a given layout the default viewer layout is used. Starting in the Editor state also
    // holds back body dragging and the performance hotkey, since both test for Playing.
    group.push_back(std::make_unique<korvane_editor::KorvaneEditorPlugin>(
        layout ? *layout : ui::default_viewer_layout(), korvane_editor::style::EditorStyle{},
        start_in_editor ? korvane_editor::PlayState::Editor : korvane_editor::PlayState::Playing, editor_toolbar,
        layout_option));
    group.push_back(std::make_unique<ui::selection_info::SelectionInfoPlugin>());
    group.push_back(std::make_unique<ui::EditorRegisterPlugin>());
    group.push_back(std::make_unique<ui::scenes::ScenesViewPlugin>());
    group.push_back(std::make_unique<ui::scene_tree::SceneTreePlugin>());
    group.push_back(std::make_unique<korvane_editor::log::CustomLogPlugin>(kLogCapacity, simulation_log));
    if (ui_profiler) group.push_back(std::make_unique<render_toolkit::ui::UiProfilerPlugin>());
    group.push_back(std::make_unique<korvane_editor::file_explorer::FileExplorerPlugin>());
    return group;
}

std::vector<std::unique_ptr<velor_app::Plugin>> MultibodyPlugins::build() const {
    std::vector<std::unique_ptr<velor_app::Plugin>> group;
    // Runs the factories of the extras in the given slot, in the order of extra, and passes them
    // these options. One extra can yield several plugins.
    auto join = [&](Slot slot) {
        for (const Extra& e : extra) {
            if (e.slot != slot) continue;
            for (auto& plugin : e.make(*this)) group.push_back(std::move(plugin));
        }
    };
    // Its build creates the Velorin and RenderWorld resources, so it stays ahead of the plugins
    // that work on them.
    group.push_back(std::make_unique<MultibodyScenePlugin>(no_file_drop));
    group.push_back(std::make_unique<update::MultibodySimulatePlugin>());
    group.push_back(std::make_unique<io::kvr::KvrLoaderPlugin>());
    group.push_back(std::make_unique<scene_progress::SceneSwitchProgressPlugin>());
    // A headless run has no interface camera to draw the text for.
    if (!headless) group.push_back(std::make_unique<hud::HudViewPlugin>(fps_counter));
    group.push_back(std::make_unique<gizmos::MultibodyGizmosPlugin>());
    group.push_back(std::make_unique<fullscreen::FullscreenPlugin>());
    group.push_back(std::make_unique<render_toolkit::render_utils::CameraRenderModePlugin>());
    if (batch_render) group.push_back(std::make_unique<render_toolkit::batch_render::BatchRenderPlugin>());
    if (buffer_export) group.push_back(std::make_unique<render_toolkit::render_utils::ExportBuffersPlugin>());
    // The scene toolkit's members one by one: tracked lights, the drawn asset
    // types and, in a window, the camera drivers (orbit, pan, zoom, focus).
    for (auto& entry : render_toolkit::KvrPlayerPlugins{.no_camera_driver = headless}.build().entries) {
        group.push_back(entry.make());
    }
    if (!headless) group.push_back(std::make_unique<visual::camera::viewport::MultibodyCameraViewportPlugin>());
    // These extras join even in a headless run or without a GUI, unlike those in the Gui slot
    // below.
    join(Slot::Render);
    group.push_back(std::make_unique<lidar_point_cloud::LidarPointCloudPlugin>());
    if (gui) {
        for (auto& plugin : gui->build()) group.push_back(std::move(plugin));
        // Sits inside the if, so extras in the Gui slot are left out without notice when gui is
        // not set.
        join(Slot::Gui);
    }
    // Does not depend on gui: physdrag treats a missing editor as playing.
    if (body_drag) group.push_back(std::make_unique<physdrag::PhysDragPlugin>());
    if (panic_analyzer) group.push_back(std::make_unique<analyzer::PanicAnalyzerPlugin>());
    // Highlighting and scene selection share one flag, so neither can be switched on alone here.
    if (selection_highlight) {
        group.push_back(std::make_unique<render_toolkit::DefaultSelectionHighlightPlugin>());
        group.push_back(std::make_unique<render_toolkit::SceneSelectionPlugin>());
    }
    // Its hotkey needs an Editor resource in the Playing state, so in an app without one the key
    // has no effect.
    if (perf_analysis) group.push_back(std::make_unique<perfvis::PerfVisPlugin>());
    return group;
}

void MultibodyPlugins::add_to(velor_app::App& app) const {
    // Members the host added already (or replaced by their name) are kept.
    for (auto& plugin : build()) app.add_plugin_if_not(std::move(plugin));
}

}  // namespace dazoduda::plugins
