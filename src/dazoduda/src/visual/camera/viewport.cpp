/*
 * Decides which viewport each window camera draws into and keeps the camera's output, size, aspect
 * and active flag in step with it. WindowCameraSync::run collects the views and windows that
 * changed, lets claim settle which view owns a camera, marks the affected cameras and passes each
 * to apply. Ownership and output are stored as components on the camera, while window shapes are
 * remembered in the sync object between runs. A separate step, sync_camera_input, records which
 * camera takes the pointer input and the sizes its controller needs.
 */
#include "dazoduda/visual/camera/viewport.hpp"

#include <memory>
#include <unordered_set>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/driver/camera_input.hpp"
#include "render_toolkit/driver/pan_orbit_controller.hpp"
#include "render_toolkit/input.hpp"
#include "velor_log/log.hpp"

namespace dazoduda::visual::camera::viewport {

namespace ev = korvane_editor::viewport;
using velor_app::Entity;
using velor_app::World;

namespace {

// Liveness is tested first because callers pass entities taken from bindings, which can outlive
// the camera they name.
bool is_window_camera(const World& world, Entity e) {
    return world.alive(e) && world.has<render_toolkit::WindowCamera>(e) && world.has<render_toolkit::Camera>(e);
}

// The camera an active viewport designates, if it is one.
std::optional<Entity> designated(const World& world, Entity view) {
    if (!world.alive(view) || !world.has<ev::ViewportState>(view) || !world.has<korvane_editor::view::ViewActive>(view)) {
        return std::nullopt;
    }
    const ev::ViewportCameraBinding* binding = world.get<ev::ViewportCameraBinding>(view);
    return binding != nullptr ? binding->camera() : std::nullopt;
}

// The pixel rectangle a camera gets from a viewport's frame: the frame in
// the window's pixels, fitted to the camera's fixed size (a square without
// one) when the frame asks for it.
std::optional<ev::CameraViewport> camera_rect(const World& world, const ev::ViewportFrame& frame, Entity camera) {
    // The frame may name an entity that has no Window; the camera then gets no rectangle, and
    // apply turns it off.
    const render_toolkit::Window* window = world.get<render_toolkit::Window>(frame.window);
    if (window == nullptr) return std::nullopt;
    std::optional<ev::CameraViewport> rect = frame.logical_to_physical(*window);
    if (rect && frame.aspect_mode == 1) {
        float aspect = 1.0f;
        const WindowCameraOwnership* owned = world.get<WindowCameraOwnership>(camera);
        // A fixed height of 0 is ignored to avoid dividing by it, which leaves the square shape. A
        // fixed size of 1280 by 720 gives an aspect of about 1.78.
        if (owned != nullptr && owned->fixed_size && owned->fixed_size->second != 0) {
            aspect = float(owned->fixed_size->first) / float(owned->fixed_size->second);
        }
        rect = ev::fit_camera_viewport_aspect(*rect, aspect);
    }
    return rect;
}

// What one run found: viewports and windows hold the entities that changed since the last run,
// claimed the cameras that a changed view points at.
struct Changes {
    std::unordered_set<Entity> viewports, windows, cameras, claimed;
};

// A component that is absent has no ticks and counts as unchanged, so removals are not noticed
// here.
bool is_new(const velor_app::ChangeTicks* ticks, velor_app::Tick last_run) {
    return ticks != nullptr && (ticks->added > last_run || ticks->changed > last_run);
}
template <class T>
bool changed(const World& world, Entity e, velor_app::Tick last_run) {
    return is_new(world.component_ticks<T>(e), last_run);
}

// Settles ownership for the cameras named by changed views. The first owner keeps its camera as
// long as it still designates it; otherwise the newcomer takes over.
void claim(World& world, const std::unordered_set<Entity>& views, Changes& changes) {
    for (const Entity view : world.with<ev::ViewportState, korvane_editor::view::ViewActive>()) {
        if (!views.contains(view)) continue;
        const std::optional<Entity> camera = designated(world, view);
        if (!camera || !is_window_camera(world, *camera)) continue;
        changes.claimed.insert(*camera);
        // Added on demand so that the reads and writes below can rely on the component being
        // there.
        if (!world.has<WindowCameraOwnership>(*camera)) world.insert(*camera, WindowCameraOwnership{});
        const WindowCameraOwnership& owned = *world.get<WindowCameraOwnership>(*camera);
        if (!owned.owner) {
            world.get_mut<WindowCameraOwnership>(*camera)->owner = view;
        } else if (*owned.owner != view && designated(world, *owned.owner) == camera) {
            // Example: view A owns the camera and still points at it when B binds to it. B is
            // logged and its binding replaced by a default one, and A keeps drawing. Had A moved
            // to another camera, the branch below would hand this one to B.
            velor_log::warn(kLogTarget, fmt::runtime(kCameraOwned), korvane_editor::view::entity_text(view),
                            korvane_editor::view::entity_text(*camera),
                            korvane_editor::view::entity_text(*owned.owner));
            world.insert(view, ev::ViewportCameraBinding{});
        } else if (*owned.owner != view) {
            world.get_mut<WindowCameraOwnership>(*camera)->owner = view;  // the old owner no longer counts
        }
    }
}

// The camera draws its viewport's pixels (not the whole window's) in the viewport's shape.
void fit_to_viewport(World& world, Entity camera, const ev::CameraViewport& viewport) {
    const std::pair size{viewport.width, viewport.height};
    const std::pair origin{viewport.x, viewport.y};
    const render_toolkit::Camera* c = world.get<render_toolkit::Camera>(camera);
    // Compared first and written only on a difference. A changed Camera makes run process the
    // camera again, so needless writes could keep it marked on every run.
    if (c->target && (c->target->viewport_physical_size != size || c->target->viewport_physical_origin != origin)) {
        render_toolkit::RenderTargetInfo& target = *world.get_mut<render_toolkit::Camera>(camera)->target;
        target.viewport_physical_size = size;
        target.viewport_physical_origin = origin;  // where picking finds the pane's cursor
    }
    // A viewport of 800 by 600 gives about 1.33. Only a perspective projection takes this value; a
    // camera with another projection, or none, is left alone.
    const float aspect = float(viewport.width) / float(viewport.height);
    const auto* projection = world.get<render_toolkit::Projection>(camera);
    const auto* perspective = projection ? std::get_if<render_toolkit::PerspectiveProjection>(projection) : nullptr;
    if (perspective != nullptr && perspective->aspect_ratio != aspect) {
        std::get<render_toolkit::PerspectiveProjection>(*world.get_mut<render_toolkit::Projection>(camera)).aspect_ratio =
            aspect;
    }
}

// Brings one camera in line with its owner: drops an owner that no longer designates it, works out
// the output, then sets size and active flag. The caller must pass an entity that has a Camera,
// since the pointer is used unchecked.
void apply(World& world, Entity camera) {
    const WindowCameraOwnership* owned = world.get<WindowCameraOwnership>(camera);
    std::optional<Entity> owner = owned != nullptr ? owned->owner : std::nullopt;
    if (owner && designated(world, *owner) != camera) {
        world.get_mut<WindowCameraOwnership>(camera)->owner.reset();
        owner.reset();
    }
    const std::optional<Entity> primary = render_toolkit::primary_window_entity(world);
    // The starting point for a camera with no owner: the primary window and no viewport, which
    // leaves it inactive below.
    WindowCameraOutput next{primary, std::nullopt};
    if (owner) {
        if (const ev::ViewportFrame* frame = world.get<ev::ViewportFrame>(*owner)) {
            next.window = frame->window;
            next.viewport = camera_rect(world, *frame, camera);
        }
    }
    const WindowCameraOutput* old = world.get<WindowCameraOutput>(camera);
    // Inserted only when missing or different, so an unchanged output is not written again.
    if (old == nullptr || !(*old == next)) world.insert(camera, next);
    if (next.viewport) fit_to_viewport(world, camera, *next.viewport);
    const CameraEnabled* enabled = world.get<CameraEnabled>(camera);
    // A camera without a CameraEnabled component counts as enabled, but with no viewport it stays
    // off either way.
    const bool active = next.viewport.has_value() && (enabled == nullptr || enabled->enabled);
    if (world.get<render_toolkit::Camera>(camera)->is_active != active) {
        world.get_mut<render_toolkit::Camera>(camera)->is_active = active;
    }
}

}  // namespace

void WindowCameraSync::run(World& world, velor_app::Tick last_run) {
    Changes changes;
    // A view that has lost one of these components is not visited, so it never lands in the
    // changed set; the stale-owner test further down catches the camera it leaves behind.
    for (const Entity view : world.with<ev::ViewportState, korvane_editor::view::ViewActive, ev::ViewportFrame,
                                        ev::ViewportCameraBinding>()) {
        if (changed<ev::ViewportFrame>(world, view, last_run) ||
            changed<ev::ViewportCameraBinding>(world, view, last_run) ||
            changed<korvane_editor::view::ViewActive>(world, view, last_run) ||
            changed<ev::ViewportState>(world, view, last_run)) {
            changes.viewports.insert(view);
        }
    }
    // Resized or rescaled windows, against their shape at the previous run.
    std::unordered_map<Entity, WindowShape> seen;
    for (const Entity window : world.with<render_toolkit::Window>()) {
        const render_toolkit::Window& w = *world.get<render_toolkit::Window>(window);
        const WindowShape shape{w.physical_width, w.physical_height, w.effective_scale()};
        const auto before = windows_.find(window);
        // A window seen for the first time counts as changed.
        if (before == windows_.end() || !(before->second == shape)) changes.windows.insert(window);
        seen.emplace(window, shape);
    }
    // Replaced as a whole, so closed windows drop out of the record.
    windows_ = std::move(seen);
    // Must come before the marking loop, which reads the owners that this call may assign.
    claim(world, changes.viewports, changes);

    // Cameras are gathered first and applied afterwards, so the components that apply inserts do
    // not appear while the query is being walked.
    std::vector<Entity> marked;
    for (const Entity camera : world.with<render_toolkit::WindowCamera, render_toolkit::Camera>()) {
        const WindowCameraOwnership* owned = world.get<WindowCameraOwnership>(camera);
        const std::optional<Entity> owner = owned != nullptr ? owned->owner : std::nullopt;
        const WindowCameraOutput* output = world.get<WindowCameraOutput>(camera);
        const bool own_data = changed<render_toolkit::Camera>(world, camera, last_run) ||
                              changed<render_toolkit::WindowCamera>(world, camera, last_run) ||
                              changed<CameraEnabled>(world, camera, last_run) ||
                              changed<WindowCameraOwnership>(world, camera, last_run);
        const bool viewport = owner && changes.viewports.contains(*owner);
        // Uses the window from the previous output, so a resize reaches the cameras drawing there
        // even when their viewport frame did not change.
        const bool window = output != nullptr && output->window && changes.windows.contains(*output->window);
        // An owner that stopped counting changes nothing the sets above see.
        const bool stale_owner = owner && designated(world, *owner) != camera;
        // A camera without an output has not been through apply yet and is taken regardless of
        // what changed.
        if (own_data || viewport || window || stale_owner || output == nullptr || changes.claimed.contains(camera)) {
            marked.push_back(camera);
        }
    }
    for (const Entity camera : marked) apply(world, camera);
}

// A full pass on demand: the fresh object remembers no windows, so each one counts as changed, and
// tick 0 makes any later component change count as new.
void sync_window_camera_outputs(World& world) { WindowCameraSync{}.run(world, 0); }

void sync_camera_input(World& world) {
    render_toolkit::driver::ActiveCameraData& record = world.init_resource<render_toolkit::driver::ActiveCameraData>();
    record.manual = true;
    const render_toolkit::MouseButtons* buttons = world.resource<render_toolkit::MouseButtons>();
    bool held = false;
    for (const auto b : {render_toolkit::MouseButton::Left, render_toolkit::MouseButton::Right,
                         render_toolkit::MouseButton::Middle}) {
        // Without a MouseButtons resource no button counts as held.
        held |= buttons != nullptr && buttons->pressed(b);
    }
    // The same choice the camera input gate makes for the toolkit's own steering.
    const auto chosen = render_toolkit::driver::CameraInputGate(world).resolve_input_viewport(!held);
    const render_toolkit::Camera* camera = chosen ? world.get<render_toolkit::Camera>(chosen->camera) : nullptr;
    // With no chosen view, or a camera that is switched off, the record names no camera; its sizes
    // keep their earlier values.
    if (camera == nullptr || !camera->is_active) {
        record.entity.reset();
        return;
    }
    record.entity = chosen->camera;
    const ev::ViewportFrame* frame = world.get<ev::ViewportFrame>(chosen->view);
    const render_toolkit::Window* window = frame != nullptr ? world.get<render_toolkit::Window>(frame->window) : nullptr;
    const std::optional<ev::CameraViewport> rect =
        window != nullptr ? camera_rect(world, *frame, chosen->camera) : std::nullopt;
    // The camera is already recorded at this point; only the sizes stay as they were.
    if (!rect) return;
    // Turns physical pixels into logical units: a 1600 by 1200 rectangle at scale 2 is recorded as
    // 800 by 600.
    const float scale = window->effective_scale();
    record.viewport_size = render_toolkit::Vec2{float(rect->width) / scale, float(rect->height) / scale};
    record.window_size =
        render_toolkit::Vec2{float(window->physical_width) / scale, float(window->physical_height) / scale};
}

void MultibodyCameraViewportPlugin::build(velor_app::App& app) {
    app.world().init_resource<render_toolkit::driver::ActiveCameraData>();
    render_toolkit::driver::order_post_update_sets(app);
    // Shared by the system closure so that the remembered window shapes last from frame to frame;
    // a new object per run would see every window as changed.
    auto sync = std::make_shared<WindowCameraSync>();
    app.add_system(velor_app::schedules::kPostUpdate, render_toolkit::driver::kCameraViewportSet,
                   "dazoduda::visual::camera::viewport::sync_window_camera_outputs",
                   [sync](velor_app::SystemContext& c) { sync->run(c.world, c.last_run); });
    // Registered after the output sync, because it reads the active flag which that system sets.
    app.add_system(velor_app::schedules::kPostUpdate, render_toolkit::driver::kCameraViewportSet,
                   "dazoduda::visual::camera::viewport::sync_camera_input",
                   [](velor_app::SystemContext& c) { sync_camera_input(c.world); });
}

}  // namespace dazoduda::visual::camera::viewport
