#include "dazoduda/visual/camera/viewport.hpp"

#include "korvane_editor/view/view.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/input.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::visual::camera::viewport {

namespace ev = korvane_editor::viewport;
using velor_app::Entity;
using velor_app::World;

namespace {

bool is_window_camera(const World& world, Entity e) {
    return world.alive(e) && world.has<render_toolkit::WindowCamera>(e) && world.has<render_toolkit::Camera>(e);
}

// The camera an active viewport designates, if it is one.
std::optional<Entity> designated(const World& world, Entity view) {
    if (!world.has<ev::ViewportState>(view) || !world.has<korvane_editor::view::ViewActive>(view)) return std::nullopt;
    const ev::ViewportCameraBinding* binding = world.get<ev::ViewportCameraBinding>(view);
    return binding != nullptr ? binding->camera() : std::nullopt;
}

void claim(World& world) {
    for (const Entity view : world.with<ev::ViewportState, korvane_editor::view::ViewActive>()) {
        const std::optional<Entity> camera = designated(world, view);
        if (!camera || !is_window_camera(world, *camera)) continue;
        if (!world.has<WindowCameraOwnership>(*camera)) world.insert(*camera, WindowCameraOwnership{});
        const WindowCameraOwnership& owned = *world.get<WindowCameraOwnership>(*camera);
        if (!owned.owner) {
            world.get_mut<WindowCameraOwnership>(*camera)->owner = view;
        } else if (*owned.owner != view && designated(world, *owned.owner) == camera) {
            velor_log::warn(kLogTarget, fmt::runtime(kCameraOwned), korvane_editor::view::entity_text(view),
                            korvane_editor::view::entity_text(*camera),
                            korvane_editor::view::entity_text(*owned.owner));
            world.insert(view, ev::ViewportCameraBinding{});
        } else if (*owned.owner != view) {
            world.get_mut<WindowCameraOwnership>(*camera)->owner = view;  // the old owner no longer counts
        }
    }
}

void apply(World& world, Entity camera) {
    const WindowCameraOwnership* owned = world.get<WindowCameraOwnership>(camera);
    std::optional<Entity> owner = owned != nullptr ? owned->owner : std::nullopt;
    if (owner && designated(world, *owner) != camera) {
        world.get_mut<WindowCameraOwnership>(camera)->owner.reset();
        owner.reset();
    }
    const std::optional<Entity> primary = render_toolkit::primary_window_entity(world);
    WindowCameraOutput next{primary, std::nullopt};
    if (owner) {
        if (const ev::ViewportFrame* frame = world.get<ev::ViewportFrame>(*owner)) {
            next.window = frame->window;
            if (const render_toolkit::Window* window = world.get<render_toolkit::Window>(frame->window)) {
                std::optional<ev::CameraViewport> rect = frame->logical_to_physical(*window);
                if (rect && frame->aspect_mode == 1) {
                    float aspect = 1.0f;
                    if (owned->fixed_size && owned->fixed_size->second != 0) {
                        aspect = float(owned->fixed_size->first) / float(owned->fixed_size->second);
                    }
                    rect = ev::fit_camera_viewport_aspect(*rect, aspect);
                }
                next.viewport = rect;
            }
        }
    }
    const WindowCameraOutput* old = world.get<WindowCameraOutput>(camera);
    if (old == nullptr || !(*old == next)) world.insert(camera, next);
    const CameraEnabled* enabled = world.get<CameraEnabled>(camera);
    const bool active = next.viewport.has_value() && (enabled == nullptr || enabled->enabled);
    if (world.get<render_toolkit::Camera>(camera)->is_active != active) {
        world.get_mut<render_toolkit::Camera>(camera)->is_active = active;
    }
}

}  // namespace

void sync_window_camera_outputs(World& world) {
    claim(world);
    // Every window camera each frame: a scale or window change moves them all.
    for (const Entity camera : world.with<render_toolkit::WindowCamera, render_toolkit::Camera>()) apply(world, camera);
}

void MultibodyCameraViewportPlugin::build(velor_app::App& app) {
    app.add_system(velor_app::schedules::kPostUpdate, velor_app::kDefaultSet,
                   "dazoduda::visual::camera::viewport::sync_window_camera_outputs",
                   [](velor_app::SystemContext& c) { sync_window_camera_outputs(c.world); });
}

}  // namespace dazoduda::visual::camera::viewport
