/*
 * Shows one batched camera's tiled image through a display camera in the primary window. Show and
 * Hide events create, re-aim or despawn that camera, whose entity is remembered in
 * DisplayCameraCache. The display pass then resolves the requested index to a camera entity, and
 * has to run after the batch build because a rebuild replaces those entities.
 */
#include "render_toolkit/batch_render/display.hpp"

#include <fmt/format.h>

#include <atomic>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/batch_render/plugin.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "velor_log/log.hpp"

namespace render_toolkit::batch_render {

using types::BatchedWorld;
using types::DisplayCameraCache;
using types::DisplayMultiView;
using velor_app::Entity;
using velor_app::World;

namespace {

// The primary window's pixels; none without exactly one primary window.
std::optional<RenderTargetInfo> primary_window_target(const World& world) {
    const auto windows = world.with<Window, PrimaryWindow>();
    if (windows.size() != 1) return std::nullopt;
    const Window& window = *world.get<Window>(windows.front());
    return RenderTargetInfo{window.physical_width, window.physical_height, window.effective_scale(), std::nullopt};
}

// The display camera keeps the window's size as the window changes.
void follow_window(World& world, Entity camera) {
    const auto target = primary_window_target(world);
    Camera* c = world.get_mut<Camera>(camera);
    if (c == nullptr || !target) return;
    // A camera spawned while there was no single primary window has no target yet and gets its
    // first one here.
    if (!c->target || c->target->physical_width != target->physical_width ||
        c->target->physical_height != target->physical_height) {
        c->target = target;
    }
}

}  // namespace

void display(World& world) {
    const BatchedWorld* batched = world.resource<BatchedWorld>();
    if (batched == nullptr || batched->cameras.empty() || batched->meshes.empty()) return;
    const auto displays = world.with<DisplayMultiView>();
    if (displays.empty()) return;
    if (displays.size() > 1) {
        // The flag belongs to the process, so the warning appears once even though this runs every
        // frame.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) velor_log::warn(kLogTarget, "{}", kMultipleDisplays);
    }
    const Entity shown = displays.front();
    follow_window(world, shown);
    DisplayMultiView& view = *world.get_mut<DisplayMultiView>(shown);
    // Checked on each run, since a rebuild can leave fewer cameras than the index was chosen for.
    // With 2 cameras, index 2 is refused and the view keeps the camera it had.
    if (view.camera_index >= batched->cameras.size()) {
        velor_log::error(kLogTarget, fmt::runtime(kDisplayIndexInvalid), view.camera_index);
        return;
    }
    // A rebuild spawns new camera entities, so the same index can mean another entity; comparing
    // entities catches that as well as a changed index.
    if (view.camera != batched->cameras[view.camera_index]) view.set_camera_entity(batched->cameras[view.camera_index]);
}

void on_display_multiview(World& world, const event::MultiViewEvent& event) {
    DisplayCameraCache& cache = world.init_resource<DisplayCameraCache>();
    if (std::holds_alternative<event::MultiViewEvent::Hide>(event.action)) {
        // The cached entity may have been despawned elsewhere, so it is checked before use; the
        // cache is emptied either way.
        if (cache.camera && world.alive(*cache.camera)) world.despawn(*cache.camera);
        cache.camera.reset();
        return;
    }
    const uint64_t index = std::get<event::MultiViewEvent::Show>(event.action).camera_index;
    if (cache.camera && world.alive(*cache.camera)) {
        // Reuses the living camera. The empty camera field makes the next display call look up the
        // entity for the new index.
        world.insert(*cache.camera, DisplayMultiView{index, std::nullopt});
        return;
    }
    const auto target = primary_window_target(world);
    // The target may be empty here; follow_window fills it in once there is a primary window.
    cache.camera =
        world.spawn_with(Camera{true, target, kDisplayCameraOrder}, Transform{}, DisplayMultiView{index, std::nullopt});
}

}  // namespace render_toolkit::batch_render
