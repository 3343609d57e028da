/*
 * Decides where a model camera draws: into an image, when its record has a render target, or into
 * the window. Both entry points end in the same retargeting step, which swaps the components of
 * one mode for those of the other, so a camera can be switched back and forth. The call for a list
 * of cameras also sets the name, the enabled flag and the batch size; the single-camera call
 * leaves those alone.
 */
#include "dazoduda/visual/scene_cameras.hpp"

#include <fmt/format.h>

#include <limits>

#include "dazoduda/render.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "dazoduda/visual/system_camera.hpp"
#include "render_toolkit/batch_render/types.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/input.hpp"
#include "render_toolkit/render_utils/camera_mode_command.hpp"
#include "render_toolkit/render_utils/override_core.hpp"
#include "velorin/plugins/camera.hpp"

namespace dazoduda::visual {
namespace {

using camera::viewport::WindowCameraOwnership;

constexpr size_t kDefaultBatchSide = 64;

// An image-target camera's depth or segmentation output; none for colour.
std::optional<render_toolkit::render_utils::OverrideBundle> output_bundle(
    const velorin::plugins::camera::Camera& camera, uint32_t width, uint32_t height) {
    namespace modes = render_toolkit::render_utils;
    using korvane_scene_descriptor::visuals::Segmentation;
    // Depth wins when a record asks for both depth and segmentation.
    if (camera.depth_only) return modes::override_depth_bundle(width, height, modes::describe_override_image);
    if (camera.segmentation == Segmentation::Disable) return std::nullopt;
    return modes::override_segmentation_bundle(width, height, modes::describe_override_image,
                                               camera.segmentation == Segmentation::Colorful);
}

// The size a window camera asks for (its viewport is fitted to its shape): its
// resolution when both sides are set and fit in 32 bits.
std::optional<std::pair<uint32_t, uint32_t>> window_size(const velorin::plugins::camera::Camera& camera) {
    const auto& resolution = camera.resolution;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // One missing side voids the pair: 640 x 0 counts as no size.
    if (!resolution || resolution->first == 0 || resolution->second == 0) return std::nullopt;
    // Checked before the casts, which would otherwise cut a larger value down to its low 32 bits.
    if (resolution->first > kMax || resolution->second > kMax) return std::nullopt;
    return std::pair{static_cast<uint32_t>(resolution->first), static_cast<uint32_t>(resolution->second)};
}

// The primary window's size, when there is one window.
std::optional<render_toolkit::RenderTargetInfo> primary_window_target(velor_app::World& world) {
    if (const auto windows = world.with<render_toolkit::Window, render_toolkit::PrimaryWindow>(); windows.size() == 1) {
        const auto& window = *world.get<render_toolkit::Window>(windows.front());
        return render_toolkit::RenderTargetInfo{window.physical_width, window.physical_height, 1.0f, std::nullopt};
    }
    return std::nullopt;
}

// A camera retargeted to colour or to the window keeps no pass of its earlier size: a later switch to
// depth or ids makes one at its target's size.
void drop_override_pass(velor_app::World& world, velor_app::Entity camera) {
    namespace modes = render_toolkit::render_utils;
    // The result of remove tells whether there was a pass; a camera without one keeps its render
    // mode untouched.
    if (!world.remove<modes::OverridePass>(camera)) return;
    world.insert(camera, modes::CameraRenderMode{modes::kModeColor});
}

void set_target(velor_app::World& world, const velorin::plugins::camera::Camera& record, velor_app::Entity camera,
                const std::optional<render_toolkit::RenderTargetInfo>& window_target) {
    namespace modes = render_toolkit::render_utils;
    const auto& target = record.render_target;
    auto& component = *world.get_mut<render_toolkit::Camera>(camera);
    if (target) {
        // An image camera carries neither window component; one left from an earlier window target
        // would mark it as both.
        world.remove<render_toolkit::WindowCamera>(camera);
        world.remove<WindowCameraOwnership>(camera);
        component = {true, render_toolkit::RenderTargetInfo{target->width, target->height, 1.0f, std::nullopt}};
        auto* projection = world.get_mut<render_toolkit::Projection>(camera);
        auto* perspective = projection ? std::get_if<render_toolkit::PerspectiveProjection>(projection) : nullptr;
        // The zero test avoids a division by zero; a 640 x 480 target gives a ratio of about
        // 1.333. Other projection kinds are left as they are.
        if (perspective != nullptr && target->height != 0) {
            perspective->aspect_ratio = float(target->width) / float(target->height);
        }
        if (const auto bundle = output_bundle(record, target->width, target->height)) {
            modes::insert_override_bundle(world, camera, *bundle);
        } else {
            // The record now asks for colour, so a depth or segmentation pass from an earlier
            // target goes.
            drop_override_pass(world, camera);
        }
    } else {
        // window_target is empty unless there is exactly one primary window; the camera is then
        // set up without a size.
        component = {false, window_target};
        drop_override_pass(world, camera);
        world.insert(camera, render_toolkit::WindowCamera{});
        const auto size = window_size(record);
        // An existing ownership component keeps its other state and only takes the new size, which
        // may be empty.
        if (auto* owned = world.get_mut<WindowCameraOwnership>(camera)) {
            owned->fixed_size = size;
        } else {
            world.insert(camera, WindowCameraOwnership{std::nullopt, size});
        }
    }
}

}  // namespace

void set_scene_camera_targets(velor_app::World& world, const velorin_core::model::Model& model,
                              std::span<const std::pair<uint64_t, velor_app::Entity>> cameras) {
    const auto* compiled = velorin::plugins::camera::cameras(model);
    if (compiled == nullptr) return;
    // Looked up once, as the answer is the same for the whole list.
    const std::optional<render_toolkit::RenderTargetInfo> window_target = primary_window_target(world);
    for (const auto& [index, camera] : cameras) {
        // An index beyond the compiled cameras or an entity without a Camera is skipped, and the
        // rest still go through.
        if (index >= compiled->cameras.size() || !world.has<render_toolkit::Camera>(camera)) continue;
        // A nameless camera at index 3 becomes "Unnamed 3".
        world.insert(camera, CameraName{compiled->cameras[index].name.value_or(fmt::format("Unnamed {}", index))});
        set_target(world, compiled->cameras[index], camera, window_target);
        world.insert(camera, render::CameraEnabled{true});
        // A batch draws the camera at its resolution, 64 x 64 without one.
        if (auto* batched = world.get_mut<render_toolkit::batch_render::types::BatchableCamera>(camera)) {
            const auto& resolution = compiled->cameras[index].resolution;
            // Both sides or neither: 640 x 0 gives 64 x 64, not 640 x 64.
            const bool own = resolution && resolution->first > 0 && resolution->second > 0;
            batched->width = own ? static_cast<size_t>(resolution->first) : kDefaultBatchSide;
            batched->height = own ? static_cast<size_t>(resolution->second) : kDefaultBatchSide;
        }
    }
}

void retarget_scene_camera(velor_app::World& world, const velorin::plugins::camera::Camera& record,
                           velor_app::Entity camera) {
    // The entity may have gone since the caller noted it, so liveness is tested before its
    // components.
    if (!world.alive(camera) || !world.has<render_toolkit::Camera>(camera)) return;
    set_target(world, record, camera, primary_window_target(world));
}

}  // namespace dazoduda::visual
