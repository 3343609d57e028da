/*
 * Switches which camera is shown and turns cameras on or off. switch_main_camera finds the active
 * viewport, resolves the current and target cameras to entities, then either rebinds that viewport
 * or, when there is none, records the new main camera in RenderWorld and moves the active flag.
 * The two state functions store the setting in CameraEnabled, which a later switch reads back, and
 * adjust is_active to suit. Checks come before writes, so a returned error leaves the world
 * unchanged.
 */
#include "dazoduda/render.hpp"

#include <fmt/format.h>

#include "dazoduda/scene.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::render {

namespace {

using render_toolkit::driver::ViewportCameraBinding;

// The viewport the camera commands act on: the one that owns the input, else a window's only
// drawn viewport, so that a program switching cameras before any click on a viewport (or after
// one on a panel) sees the switch in its window.
std::optional<velor_app::Entity> active_viewport(const velor_app::World& world) {
    using namespace render_toolkit::driver;
    const auto owners = world.with<ViewportState, ViewActive, ViewInputOwner, ViewportCameraBinding>();
    // Exactly one match is needed at each step: two input owners fall through to the second query,
    // and two drawn viewports give no answer instead of an arbitrary pick.
    if (owners.size() == 1) return owners.front();
    const auto drawn = world.with<ViewportState, ViewActive, ViewportCameraBinding>();
    if (drawn.size() != 1) return std::nullopt;
    return drawn.front();
}

std::optional<velor_app::Entity> system_camera(const velor_app::World& world) {
    const auto cameras = world.with<SystemCamera>();
    if (cameras.size() != 1) return std::nullopt;
    return cameras.front();
}

// The Scene index of a camera entity, searching the scenes in order.
velor_utils::Result<std::optional<SceneCameraIndex>> find_scene_camera(const velor_app::World& world,
                                                                       const RenderWorld& render_world,
                                                                       velor_app::Entity camera) {
    for (uint64_t s = 0; s < render_world.scenes.size(); ++s) {
        const auto* visuals = world.get<scene::SceneVisualization>(render_world.scenes[s]);
        // An entity without SceneVisualization stops the search with an error, even if a later
        // scene holds the camera. A camera that is not found is a success with an empty optional,
        // so the caller can tell the two apart.
        if (visuals == nullptr) return velor_utils::error(std::string(kInvalidSceneEntity));
        for (uint64_t c = 0; c < visuals->cameras.size(); ++c) {
            if (visuals->cameras[c] == camera) return std::optional(SceneCameraIndex{s, c});
        }
    }
    return std::optional<SceneCameraIndex>{};
}

velor_utils::Result<velor_app::Entity> resolve(const velor_app::World& world, const RenderWorld& render_world,
                                               const MainCameraIndex& index, velor_app::Entity system) {
    if (std::holds_alternative<SystemCameraIndex>(index)) return system;
    return scene_camera_entity(world, render_world, std::get<SceneCameraIndex>(index));
}

void set_active(velor_app::World& world, velor_app::Entity camera, bool active) {
    if (auto* c = world.get_mut<render_toolkit::Camera>(camera)) {
        c->is_active = active;
        // The viewport size and origin are cleared on switching off as well as on, so a region
        // from an earlier output is not carried over.
        if (c->target) {
            c->target->viewport_physical_size.reset();
            c->target->viewport_physical_origin = {0, 0};
        }
    }
}

}  // namespace

velor_utils::Result<velor_app::Entity> scene_camera_entity(const velor_app::World& world, const RenderWorld& render_world,
                                                           const SceneCameraIndex& index) {
    const auto* visuals = index.scene_index < render_world.scenes.size()
                              ? world.get<scene::SceneVisualization>(render_world.scenes[index.scene_index])
                              : nullptr;
    // A scene index in range whose entity has no visuals is a broken scene, not a bad index, so it
    // gets its own error. After this test a null visuals means that scene_index is too large.
    if (index.scene_index < render_world.scenes.size() && visuals == nullptr) {
        return velor_utils::error(std::string(kInvalidSceneEntity));
    }
    if (visuals == nullptr || index.camera_index >= visuals->cameras.size()) {
        // With two scenes, scene_index 2 ends here with a camera count of 0; in a scene of three
        // cameras, camera_index 3 ends here with a count of 3.
        return velor_utils::error(fmt::format(fmt::runtime(kIndexOutOfRange), index.camera_index, index.scene_index,
                                              render_world.scenes.size(), visuals ? visuals->cameras.size() : 0));
    }
    return visuals->cameras[index.camera_index];
}

velor_utils::Result<void> switch_main_camera(velor_app::World& world, const MainCameraIndex& target_index) {
    const std::optional<velor_app::Entity> viewport = active_viewport(world);
    const auto* render_world = world.resource<RenderWorld>();
    if (render_world == nullptr) return velor_utils::error(std::string(kRenderWorldMissing));
    const std::optional<velor_app::Entity> system = system_camera(world);
    if (!system) return velor_utils::error(std::string(kMissingSystemCamera));
    // The current camera: the active viewport's, else the main camera (the
    // system camera whenever it is not a scene camera).
    MainCameraIndex current_index = render_world->main_camera;
    if (viewport) {
        // A viewport bound to no camera, or to one that is in no scene, counts as showing the
        // system camera.
        current_index = SystemCameraIndex{};
        if (auto bound = world.get<ViewportCameraBinding>(*viewport)->camera()) {
            auto found = find_scene_camera(world, *render_world, *bound);
            if (!found) return velor_utils::error(found.error());
            if (*found) current_index = **found;
        }
    }
    auto current = resolve(world, *render_world, current_index, *system);
    if (!current) current = *system;  // a stale selection falls back to the system camera
    auto target = resolve(world, *render_world, target_index, *system);
    if (!target) return velor_utils::error(target.error());
    if (!world.alive(*target)) return velor_utils::error(std::string(kInvalidCameraEntity));
    // A scene camera that is not a WindowCamera only causes a warning and a successful return, so
    // success does not prove that a switch took place.
    if (std::holds_alternative<SceneCameraIndex>(target_index) && !world.has<render_toolkit::WindowCamera>(*target)) {
        velor_log::warn(kLogTarget, kNotWindowCamera);
        return {};
    }
    if (viewport) {
        // With a viewport only its binding changes; main_camera and the is_active flags stay as
        // they were.
        world.get_mut<ViewportCameraBinding>(*viewport)->value = ViewportCameraBinding::Direct{*target};
        return {};
    }
    world.resource_mut<RenderWorld>()->main_camera = target_index;
    // The index above is stored even when both resolve to the same entity, as can happen after a
    // stale selection, but the flags are then left alone.
    if (*target != *current) {
        if (world.alive(*current)) set_active(world, *current, false);
        const auto* enabled = world.get<CameraEnabled>(*target);
        // A camera disabled earlier stays inactive when it becomes the main one; one without
        // CameraEnabled counts as enabled.
        set_active(world, *target, enabled == nullptr || enabled->enabled);
        // The free camera's display mode goes back to colour.
        if (std::holds_alternative<SceneCameraIndex>(target_index)) {
            render_toolkit::render_utils::SwitchCameraRenderModeCmd{render_toolkit::render_utils::kResolvePlain,
                                                                    render_toolkit::render_utils::kModeColor}
                .apply(world);
        }
    }
    return {};
}

velor_utils::Result<void> change_camera_state(velor_app::World& world, const SceneCameraIndex& index, bool enabled) {
    const auto* render_world = world.resource<RenderWorld>();
    if (render_world == nullptr) return velor_utils::error(std::string(kRenderWorldMissing));
    auto camera = scene_camera_entity(world, *render_world, index);
    if (!camera) return velor_utils::error(camera.error());
    if (!world.has<CameraEnabled>(*camera) || !world.has<render_toolkit::Camera>(*camera)) {
        return velor_utils::error(std::string(kInvalidCameraEntity));
    }
    const bool is_main = render_world->main_camera == MainCameraIndex{index};
    world.get_mut<CameraEnabled>(*camera)->enabled = enabled;
    auto* c = world.get_mut<render_toolkit::Camera>(*camera);
    // A window camera renders only as the main camera.
    if (enabled && world.has<render_toolkit::WindowCamera>(*camera)) {
        // Enabling a window camera that is not the main one just stores the setting, which
        // switch_main_camera applies later. Disabling takes the other branch and acts at once.
        if (is_main) c->is_active = true;
    } else {
        c->is_active = enabled;
    }
    return {};
}

// Unlike change_camera_state, this returns silently when the system camera is missing, not unique
// or lacks one of the two records.
void change_system_camera_state(velor_app::World& world, bool enabled) {
    const std::optional<velor_app::Entity> system = system_camera(world);
    if (!system || !world.has<CameraEnabled>(*system) || !world.has<render_toolkit::Camera>(*system)) return;
    world.get_mut<CameraEnabled>(*system)->enabled = enabled;
    world.get_mut<render_toolkit::Camera>(*system)->is_active = enabled;
}

}  // namespace dazoduda::render
