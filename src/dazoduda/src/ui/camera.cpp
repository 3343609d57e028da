/*
 * Lists the cameras a viewport can choose from and turns stored bindings into camera entities.
 * available_cameras builds the entries, and current_label looks the bound camera up among them.
 * resolve_target finds the entity behind a Free or Indexed binding, and resolved_binding uses it
 * to return an updated binding only when the stored entity is out of date.
 */
#include "dazoduda/ui/camera.hpp"

#include <fmt/format.h>

#include "dazoduda/scene.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/camera_modes.hpp"

namespace dazoduda::ui::camera {

using korvane_editor::viewport::ViewportCameraBinding;

std::optional<velor_app::Entity> system_camera(const velor_app::World& world) {
    const auto cameras = world.with<render_toolkit::render_utils::SystemCamera>();
    // With several system cameras there is no telling which one is meant, so that case gives
    // nothing, just like having none.
    if (cameras.size() != 1) return std::nullopt;
    return cameras.front();
}

namespace {

// The viewport a window camera is shown in: its owner, while that viewport
// still shows it.
std::optional<velor_app::Entity> shown_in(const velor_app::World& world, velor_app::Entity camera) {
    const auto* owned = world.get<visual::camera::viewport::WindowCameraOwnership>(camera);
    if (owned == nullptr || !owned->owner || !world.alive(*owned->owner)) return std::nullopt;
    const auto* binding = world.get<ViewportCameraBinding>(*owned->owner);
    if (binding == nullptr || binding->camera() != camera) return std::nullopt;
    return owned->owner;
}

AvailableCamera entry(const velor_app::World& world, std::string label, velor_app::Entity camera) {
    const bool window = world.has<render_toolkit::WindowCamera>(camera);
    // Only a window camera can carry a bound view. An image camera leaves it empty even while
    // shown, so it can appear in several viewports.
    return {std::move(label), camera, window ? shown_in(world, camera) : std::nullopt, !window};
}

}  // namespace

// The free camera comes first, then the live cameras of each scene in the order given. Scenes
// without a SceneVisualization are skipped.
std::vector<AvailableCamera> available_cameras(const velor_app::World& world,
                                               const std::vector<velor_app::Entity>& scenes) {
    std::vector<AvailableCamera> out;
    if (const auto free = system_camera(world)) out.push_back(entry(world, "Free", *free));
    for (const velor_app::Entity scene : scenes) {
        const auto* vis = world.get<scene::SceneVisualization>(scene);
        if (vis == nullptr) continue;
        for (size_t k = 0; k < vis->cameras.size(); ++k) {
            const velor_app::Entity camera = vis->cameras[k];
            if (!world.alive(camera)) continue;
            const auto* named = world.get<visual::CameraName>(camera);
            // The number is the place in the scene's list, counted from 1, and dead cameras keep
            // theirs: if the first of three is dead, the others are still 2 and 3.
            const std::string name = named ? named->name : fmt::format("Scene Camera {}", k + 1);
            // The world prefix appears only with two or more scenes, where names could clash:
            // instance 2 with an unnamed first camera gives "World 2 / Scene Camera 1".
            out.push_back(
                entry(world, scenes.size() < 2 ? name : fmt::format("World {} / {}", vis->instance, name), camera));
        }
    }
    return out;
}

// Falls back to kSelectCamera both when nothing is bound and when the bound camera isn't in the
// list.
std::string current_label(const std::vector<AvailableCamera>& entries, std::optional<velor_app::Entity> current) {
    if (current) {
        for (const AvailableCamera& e : entries) {
            if (e.camera == *current) return e.label;
        }
    }
    return std::string(kSelectCamera);
}

// An Indexed binding counts into the scenes passed in, so its meaning depends on their order. An
// index out of range gives nothing. Other kinds of binding also give nothing, since they have no
// entity to look up here.
std::optional<velor_app::Entity> resolve_target(const ViewportCameraBinding& binding, const velor_app::World& world,
                                                const std::vector<velor_app::Entity>& scenes) {
    if (std::holds_alternative<ViewportCameraBinding::Free>(binding.value)) return system_camera(world);
    if (const auto* indexed = std::get_if<ViewportCameraBinding::Indexed>(&binding.value)) {
        if (indexed->scene_index >= scenes.size()) return std::nullopt;
        const auto* vis = world.get<scene::SceneVisualization>(scenes[indexed->scene_index]);
        if (vis == nullptr || indexed->camera_index >= vis->cameras.size()) return std::nullopt;
        return vis->cameras[indexed->camera_index];
    }
    return std::nullopt;
}

// An empty result means either that no target was found or that the binding already holds the
// right entity. Callers that need to tell these apart must call resolve_target as well.
std::optional<ViewportCameraBinding> resolved_binding(const ViewportCameraBinding& binding,
                                                      const velor_app::World& world,
                                                      const std::vector<velor_app::Entity>& scenes) {
    const auto target = resolve_target(binding, world, scenes);
    if (!target) return std::nullopt;
    ViewportCameraBinding out = binding;
    if (auto* free = std::get_if<ViewportCameraBinding::Free>(&out.value)) {
        if (free->camera == target) return std::nullopt;
        free->camera = target;
    } else if (auto* indexed = std::get_if<ViewportCameraBinding::Indexed>(&out.value)) {
        if (indexed->camera == target) return std::nullopt;
        indexed->camera = target;
    }
    return out;
}

}  // namespace dazoduda::ui::camera
