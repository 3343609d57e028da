/*
 * Replaces the simulated scene and everything shown for it, from a compiled model, a file or the
 * file of the current scene. All routes end in spawn_scene_from_model, which fills the simulator,
 * creates one scene entity per requested world, spawns the visuals and then triggers the events
 * that tell the rest of the program. Each scene entity keeps its settings and asset source, and
 * RenderWorld keeps the entities in order; reload_model_file reads both to ask for the same worlds
 * again. The queue functions defer the work and report failures as command errors, since no caller
 * is left to receive them.
 */
#include "dazoduda/command.hpp"

#include <algorithm>

#include "dazoduda/app.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/gizmos.hpp"
#include "dazoduda/io/kvr.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/ui/scenes.hpp"
#include "dazoduda/visual/asset_labels.hpp"
#include "dazoduda/visual/render_config.hpp"
#include "dazoduda/visual/visibility_ranges.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/style.hpp"
#include "render_toolkit/batch_render/event.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/render_utils/bake.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_log/log.hpp"
#include "velorin/compile/components.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_broadphase/impls/model.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace dazoduda::command {

using velorin::simulator::Velorin;

namespace {

// A keyframe without a name takes its index, so a named "home", an unnamed one and a named "end"
// give home, 1, end. The positions match the model's keyframe order.
std::vector<std::string> keyframe_names(const velorin_core::model::Model& model) {
    std::vector<std::string> names;
    if (const auto* keyframes = model.try_get<velorin_hl::compile::options::KeyFrames>()) {
        for (size_t k = 0; k < keyframes->frames.size(); ++k) {
            names.push_back(keyframes->frames[k].name.value_or(std::to_string(k)));
        }
    }
    return names;
}

// The panels show the model's names: their glyphs reach the font atlas first.
void note_model_names(velor_app::World& world, const velorin_core::model::Model& model) {
    // Each part of the model is optional, and a missing one adds no text.
    if (const auto* apparent = model.try_get<velorin_hl::model::apparent::ApparentModel>()) {
        for (const auto* names : {&apparent->body_by_name, &apparent->link_by_name, &apparent->geometry_by_name,
                                  &apparent->floating_base_by_name, &apparent->joint_by_name}) {
            for (const auto& [name, index] : *names) korvane_editor::style::note_text(world, name);
        }
    }
    if (const auto* actuators = model.try_get<velorin_actuator::low::model::ApparentActuatorSet>()) {
        for (const auto& [name, index] : actuators->names) korvane_editor::style::note_text(world, name);
    }
    if (const auto* sensors = model.try_get<velorin_sensors::model::ApparentSensorModel>()) {
        for (const auto& sensor : sensors->sensors) korvane_editor::style::note_text(world, sensor.name.value_or(""));
    }
    for (const std::string& name : keyframe_names(model)) korvane_editor::style::note_text(world, name);
}

}  // namespace

// Warns and returns; the scene is spawned without its splats. Assets without instances, or the
// reverse, are enough for the warning.
void validate_renderer_capability(const velorin_core::model::Model& model) {
    const auto* splats = model.try_get<velorin::plugins::gaussian_splat::GaussianSplatModel>();
    if (splats == nullptr || (splats->assets.empty() && splats->instances.empty())) return;
    velor_log::warn(kSplatLogTarget, kSplatsNotDrawn, splats->assets.size(), splats->instances.size());
}

// Checks, then edits the model, then moves it into the simulator, then builds entities and
// visuals, and triggers events last. The order matters: the model's flags must be set before the
// move, and observers must find a finished scene.
velor_utils::Result<void> spawn_scene_from_model(velor_app::World& world, velorin_core::model::Model model,
                                                 const io::SceneLoadingSettings& settings, io::AssetSource source) {
    // Tested before anything is changed, so this error leaves the previous scene standing.
    if (settings.instances.empty()) return velor_utils::error(std::string(kNoWorlds));
    validate_renderer_capability(model);
    const uint64_t worlds = settings.instances.size();
    const auto* cameras = model.try_get<velorin::plugins::camera::CameraModel>();
    // Counts cameras over all worlds: 3 cameras in 4 worlds give 12, and that total is held
    // against the limit, not the 3. It is a plain number, so it stays usable after the model has
    // moved.
    const uint64_t total_cameras = (cameras ? cameras->cameras.size() : 0) * worlds;
    // Set on every spawn, so that a multi-world spawn after a single world batch renders again.
    using render_toolkit::batch_render::types::BatchWorldInfo;
    if (auto* batch = world.resource_mut<BatchWorldInfo>()) {
        batch->expected_world_count = worlds;
        batch->cameras_per_world = cameras ? cameras->cameras.size() : 0;
        // After the spawn's own work, as its commands apply.
        if (worlds < 2) {
            // Batch rendering is shut down for a single world.
            world.defer([](velor_app::World& w) {
                w.trigger(render_toolkit::batch_render::event::ShutDownBatchRenderEvent{});
            });
        }
    }
    if (total_cameras > kSceneCameraLimit) {
        velor_log::info(kLogTarget, kCameraLimitExceeded, total_cameras, kSceneCameraLimit);
    }
    std::optional<std::filesystem::path> model_dir;
    // A model that was not compiled from a file has no FileInfo, and model_dir stays empty;
    // relative assets then get an empty root below.
    if (const auto* file = model.try_get<velorin::compile::FileInfo>()) {
        model_dir = std::filesystem::path(file->path).parent_path();  // empty without a parent
    }
    if (auto* gizmos = world.resource_mut<gizmos::GizmosSettings>()) {
        // A model without visuals leaves the gizmo colours of the previous scene.
        if (const auto* visuals = model.try_get<velorin::compile::Visuals>()) {
            gizmos->joint_color = visuals->visual.joint_color;
            gizmos->bounding_volume_color = visuals->visual.bv_color;
            gizmos->contact_color = visuals->visual.contact_force_color;
        }
    }
    // Solver reports and the broad phase's workspace keep what picking and dragging ray casts read.
    if (auto* report = model.try_get_mut<velorin_core::pipeline::constraints::ConstraintsReportModel>()) {
        report->enabled = true;
    }
    if (auto* broad_phase = model.try_get_mut<velorin_broadphase::impls::model::BroadPhaseModel>()) {
        broad_phase->report_flags.workspace = true;
    }
    // An existing simulator is reused and cleared instead of replaced, so its resource stays in
    // the world between spawns.
    Velorin& sim = world.has_resource<Velorin>() ? *world.resource_mut<Velorin>() : world.emplace_resource<Velorin>();
    // On a cleared simulator with a model neither set_model nor alloc_instance can fail.
    sim.clear();
    (void)sim.set_model(std::move(model));
    const auto* editor = world.resource<korvane_editor::Editor>();
    event::SceneSpawnedEvent spawned;
    // Entities of the previous spawn go before new ones are made, as both carry
    // SceneInstanceEntity and a later query would mix them.
    for (const velor_app::Entity old : world.with<SceneInstanceEntity>()) world.despawn(old);
    // World index and simulator index are separate: with simulate set to true, false, true there
    // are three scene entities but two instances, so the third world's instance index is not its
    // world index. SyncSceneVisualFromPhysics holds the link between them.
    for (uint64_t w = 0; w < worlds; ++w) {
        const io::SceneInstanceSettings& instance = settings.instances[w];
        // The settings, source and directory are stored on the entity because reload_model_file
        // reads them back.
        const velor_app::Entity entity = world.spawn_with(SceneInstanceEntity{w, instance, source, model_dir});
        if (instance.simulate) {
            const uint64_t index = *sim.alloc_instance();
            // New instances take over the editor's pause state, so a reload while paused does not
            // start running.
            if (editor != nullptr) sim.instances_mut()[index].paused = editor->paused;
            world.insert(entity, SyncSceneVisualFromPhysics{index});
            world.insert(entity, gizmos::MultibodyGizmos{});
            spawned.instances.push_back(index);
        }
        spawned.scenes.push_back(entity);
    }
    // Without a simulated world there is no state a keyframe could be applied to, so the panel is
    // left alone.
    if (auto* config = world.resource_mut<ui::scenes::KeyframeConfig>();
        config != nullptr && !spawned.instances.empty()) {
        // From here on the model is read through the simulator: the parameter has been moved from,
        // and the cameras pointer taken from it must not be used either.
        config->keyframe_names = keyframe_names(*sim.model());
        config->selected = 0;
    }
    // Every spawn starts over at the system camera.
    render::RenderWorld& render_world = world.init_resource<render::RenderWorld>();
    render_world.main_camera = render::SystemCameraIndex{};
    // Keeps spawn order, which reload_model_file depends on to restore each world at its place.
    render_world.scenes = spawned.scenes;
    // Computes the link poses of the new instances before visuals and observers can ask for them.
    sim.forward_kinematics();
    const std::string asset_root = model_dir ? io::kvr::server_path(source, *model_dir) : std::string();
    // The config is written before the visuals are spawned and applied after them, once the
    // entities it affects exist.
    visual::write_visual_config(world, *sim.model(), settings);
    if (auto visuals = visual::spawn_scene_visuals(world, *sim.model(), settings, spawned.scenes, asset_root);
        !visuals) {
        // Compiled models always carry what the visuals read; the worlds still simulate.
        velor_log::error(kLogTarget, kVisualsFailed, visuals.error());
    }
    // Needs the drawn parts to exist, so it follows the visuals.
    visual::insert_visibility_ranges(world, *sim.model(), total_cameras > kSceneCameraLimit);
    note_model_names(world, *sim.model());
    visual::apply_visual_config(world);
    velor_log::info(kLogTarget, kInstancesSpawned, spawned.instances.size());
    // The labels are made here but triggered last, so their observers run after those of the spawn
    // event.
    ui::selection_info::AssetsHandleKeyEvent labels = visual::render_asset_labels(world);
    world.trigger(spawned);
    world.trigger(render_toolkit::render_utils::bake::SaveProbeInfoEvent{
        render_toolkit::render_utils::bake::probe_placements(*sim.model())});
    world.trigger(labels);
    // Also reached when the visuals failed: success means that the worlds are in the simulator.
    return {};
}

// Loads and compiles at once, in the caller's frame. Both steps can fail before
// spawn_scene_from_model clears anything, so a bad file leaves the current scene in place.
velor_utils::Result<void> spawn_scene_from_file(velor_app::World& world, const std::filesystem::path& path,
                                                const io::SceneLoadingSettings& settings) {
    auto kvr = velorin::loader::KvrLoaderFromFile{path}.try_load();
    if (!kvr) return velor_utils::error(common_compiler::error::display(kvr.error()));
    // The delegate is optional here, and the check is needed because with_delegate is fatal
    // without the resource.
    if (world.has_resource<app::AppDelegateRes>()) {
        // The delegate sees the loaded scene before it is compiled; the loader below moves it
        // away.
        app::with_delegate(world, [&](app::AppDelegate& delegate, velor_app::World&) {
            delegate.on_kvr_loaded(*kvr, std::optional<std::filesystem::path>(path));
        });
    }
    auto model = velorin::loader::SceneLoaderFromKvr{std::move(*kvr)}.try_load();
    if (!model) return velor_utils::error(common_compiler::error::display(model.error()));
    return spawn_scene_from_model(world, std::move(*model), settings);
}

// Path and settings are taken by value and moved into the command, which runs after the caller's
// own variables may be gone.
void queue_spawn_scene_from_file(velor_app::World& world, std::filesystem::path path, io::SceneLoadingSettings settings) {
    world.defer([path = std::move(path), settings = std::move(settings)](velor_app::World& w) mutable {
        // The load is its own command, run right after this one, and reports under its own name.
        auto started = io::kvr::load_kvr_from_file(w, path, std::move(settings));
        if (!started) velor_app::report_command_error(w, io::kvr::kLoadKvrFromFileCmd, started.error());
    });
}

// Loads the current model's file again with the settings of the worlds now present. A missing
// simulator is an error, while no model or a model without a file counts as success with nothing
// done.
velor_utils::Result<void> reload_model_file(velor_app::World& world) {
    const Velorin* sim = world.resource<Velorin>();
    if (sim == nullptr) return velor_utils::error(std::string(kVelorinMissing));
    const auto* file = sim->model() ? sim->model()->try_get<velorin::compile::FileInfo>() : nullptr;
    if (file == nullptr) return {};
    // The worlds in spawn order: entity ids may be recycled in any order.
    std::vector<const SceneInstanceEntity*> scenes;
    if (const auto* render_world = world.resource<render::RenderWorld>()) {
        for (const velor_app::Entity entity : render_world->scenes) {
            // An entity despawned since the spawn is skipped, so its world is not brought back.
            if (const auto* scene = world.get<SceneInstanceEntity>(entity)) scenes.push_back(scene);
        }
    }
    // One spawn gives all its worlds the same source, so the first one speaks for all.
    const io::AssetSource source = scenes.empty() ? io::AssetSource{} : scenes.front()->source;
    const std::string path = io::kvr::server_path(source, file->path);
    velor_log::info(kLogTarget, kReloading, path);
    io::SceneLoadingSettings settings;
    // The default settings bring their own instance list, which is emptied to make room for the
    // recorded worlds: three recorded worlds give three entries, in the same order. With none
    // recorded the default list stays.
    if (!scenes.empty()) settings.instances.clear();
    // Copies the settings out of the entities now, because the spawn that follows the load
    // despawns them.
    for (const SceneInstanceEntity* scene : scenes) settings.instances.push_back(scene->settings);
    return io::kvr::load_kvr_from_file(world, path, std::move(settings));
}

// Deferred so that it can be called from code that is still reading the scene it replaces.
void queue_reload_model_file(velor_app::World& world) {
    world.defer([](velor_app::World& w) {
        auto reloaded = reload_model_file(w);
        if (!reloaded) velor_app::report_command_error(w, kReloadModelFile, reloaded.error());
    });
}

}  // namespace dazoduda::command
