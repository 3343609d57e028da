/*
 * Applies camera mode switches and size changes to the world's single SystemCamera entity. Both
 * entry points copy that component, refresh its target size from the Camera beside it, let the
 * span-based functions edit the copy, and write it back when the record differs. With no system
 * camera, or several, they leave the world untouched. The plugin runs the size step in the update
 * schedule, while a switch arrives as a command, applied directly or deferred.
 */
#include "render_toolkit/render_utils/camera_mode_command.hpp"

#include <memory>
#include <optional>

#include "render_toolkit/camera.hpp"
#include "render_toolkit/render_utils/override_core.hpp"

namespace render_toolkit::render_utils {

namespace {

// The camera's physical render-target size (its viewport's, when it has one).
std::optional<std::pair<uint32_t, uint32_t>> target_size(const Camera* camera) {
    if (camera == nullptr || !camera->target) return std::nullopt;
    // A viewport's size wins over the whole target: a 640x480 viewport on a 1920x1080 target
    // yields 640x480.
    return camera->target->viewport_physical_size.value_or(
        std::pair{camera->target->physical_width, camera->target->physical_height});
}

// Two absent passes are equal, an absent and a present one are not. Switching to segmentation or
// depth creates a new image, so repeating such a switch at the same size still counts as a change.
bool same_pass(const std::optional<OverridePass>& a, const std::optional<OverridePass>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->width == b->width && a->height == b->height && a->segmentation == b->segmentation &&
                  a->depth == b->depth);
}

bool same_record(const SystemCamera& a, const SystemCamera& b) {
    return a.target_size == b.target_size && a.mode == b.mode && a.resolve_key == b.resolve_key && a.msaa == b.msaa &&
           same_pass(a.pass, b.pass);
}

}  // namespace

OverrideImage describe_override_image(const OverrideImageDesc& desc) {
    return std::make_shared<const OverrideImageDesc>(desc);
}

void SwitchCameraRenderModeCmd::apply(velor_app::World& world) const {
    const auto cameras = world.with<SystemCamera>();
    if (cameras.size() != 1) return;
    SystemCamera next = *world.get<SystemCamera>(cameras.front());
    // Refreshed before the switch, which needs the current size to make a product. A new size is
    // written back even when the switch is refused.
    next.target_size = target_size(world.get<Camera>(cameras.front()));
    const auto* stored = world.resource<CameraRenderModeStatus>();
    const CameraRenderModeStatus before = stored != nullptr ? *stored : CameraRenderModeStatus{};
    CameraRenderModeStatus status = before;
    switch_camera_render_mode(std::span<SystemCamera>(&next, 1), status, mode, resolve_key, describe_override_image);
    // A refused switch leaves the mode, key, products and status as they were.
    if (!same_record(next, *world.get<SystemCamera>(cameras.front()))) {
        *world.get_mut<SystemCamera>(cameras.front()) = std::move(next);
    }
    if (status != before) world.insert_resource(status);
}

void SwitchCameraRenderModeCmd::queue(velor_app::World& world) const {
    // The closure holds its own copy of the command, so this object may be gone by the time the
    // deferred work runs.
    world.defer([command = *this](velor_app::World& w) { command.apply(w); });
}

// A camera that lost its target gets an empty target_size but keeps its pass, mode and key.
void configure_system_camera(velor_app::World& world) {
    const auto cameras = world.with<SystemCamera>();
    if (cameras.size() != 1) return;
    SystemCamera next = *world.get<SystemCamera>(cameras.front());
    next.target_size = target_size(world.get<Camera>(cameras.front()));
    configure_system_camera(std::span<SystemCamera>(&next, 1), describe_override_image);
    // Marked changed only when something moved.
    if (!same_record(next, *world.get<SystemCamera>(cameras.front()))) {
        *world.get_mut<SystemCamera>(cameras.front()) = std::move(next);
    }
}

void CameraRenderModePlugin::build(velor_app::App& app) {
    app.add_plugin_if_not(std::make_unique<OverrideCorePlugin>());
    app.world().init_resource<CameraRenderModeStatus>();
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet,
                   "render_toolkit::render_utils::configure_system_camera",
                   [](velor_app::SystemContext& c) { configure_system_camera(c.world); });
}

}  // namespace render_toolkit::render_utils
