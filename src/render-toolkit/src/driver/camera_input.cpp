/*
 * Decides which camera receives pointer and keyboard input, and fixes the order of the camera sets
 * in post-update. In editor mode the camera comes from the single active viewport flagged as
 * hovered or as input owner; otherwise it is the caller's camera, provided the list holds exactly
 * one. Whether the UI leaves the pointer or the keyboard free is a separate question, so callers
 * combine both answers.
 */
#include "render_toolkit/driver/camera_input.hpp"

#include <algorithm>
#include <iterator>

#include "render_toolkit/driver/pan_orbit_controller.hpp"

namespace render_toolkit::driver {

using velor_app::Entity;

std::optional<Entity> ViewportCameraBinding::camera() const {
    struct Visitor {
        std::optional<Entity> operator()(const Unbound&) const { return std::nullopt; }
        std::optional<Entity> operator()(const Direct& d) const { return d.camera; }
        std::optional<Entity> operator()(const Free& f) const { return f.camera; }
        std::optional<Entity> operator()(const Indexed& i) const { return i.camera; }
    };
    // std::visit needs an overload for each alternative, so a new kind of binding stops the build
    // here until it is handled.
    return std::visit(Visitor{}, value);
}

std::optional<CameraInputGate::InputViewport> CameraInputGate::resolve_input_viewport(bool hovered) const {
    std::optional<Entity> view, camera;
    for (const Entity candidate : world_.with<ViewportCameraBinding, ViewportState, ViewActive>()) {
        // A flagged view counts as a candidate even when its binding holds no camera, so it still
        // blocks a second flagged view.
        const bool flagged = hovered ? world_.has<ViewHovered>(candidate) : world_.has<ViewInputOwner>(candidate);
        if (!flagged) continue;
        if (view) return std::nullopt;  // two candidates: nobody gets the input
        view = candidate;
        camera = world_.get<ViewportCameraBinding>(candidate)->camera();
    }
    if (!camera || !world_.alive(*camera) || !world_.has<WindowCamera>(*camera)) return std::nullopt;
    return InputViewport{*view, *camera};
}

std::optional<Entity> CameraInputGate::resolve_input_camera(bool hovered) const {
    const std::optional<InputViewport> found = resolve_input_viewport(hovered);
    return found ? std::optional<Entity>(found->camera) : std::nullopt;
}

// With hover_only, as for the wheel, a hovered view with a usable camera is enough. Without it, as
// for a drag, the hovered view and the input owner must also lead to the same camera. The UI test
// differs with the flag and the mode too.
bool CameraInputGate::allows_pointer(bool hover_only) const {
    const Window* window = primary_window(world_);
    if (window == nullptr || !window->cursor_inside()) return false;
    bool viewport_ok = false;
    if (editor_mode()) {
        const std::optional<Entity> hovered = resolve_input_camera(true);
        if (hover_only) {
            viewport_ok = hovered.has_value();
        } else {
            const std::optional<Entity> owner = resolve_input_camera(false);
            viewport_ok = hovered && owner && *hovered == *owner;
        }
    }
    const UiContext* ui = world_.resource<UiContext>();
    if (ui == nullptr) return !editor_mode();
    if (!editor_mode()) return hover_only ? !ui->wants_pointer : !ui->pointer_over_area;
    return (hover_only ? !ui->wants_pointer : !ui->using_pointer) && viewport_ok;
}

bool CameraInputGate::allows_keyboard() const {
    const std::optional<Entity> owner = resolve_input_camera(false);
    const UiContext* ui = world_.resource<UiContext>();
    if (ui == nullptr) return !editor_mode();
    if (editor_mode() && !owner) return false;
    return !ui->wants_keyboard;
}

std::optional<Entity> CameraInputGate::get_input_camera(bool hovered, const std::vector<Entity>& cameras) const {
    if (editor_mode()) {
        const std::optional<Entity> camera = resolve_input_camera(hovered);
        // The viewport's camera may lack components the caller needs, so it is returned only if it
        // is in the caller's list.
        if (camera && std::find(cameras.begin(), cameras.end(), *camera) != cameras.end()) return camera;
        return std::nullopt;
    }
    if (cameras.size() != 1) return std::nullopt;
    return cameras.front();
}

void order_post_update_sets(velor_app::App& app) {
    velor_app::Schedule& post = app.main().schedule(velor_app::schedules::kPostUpdate);
    // Appended when absent, then each moved right before its successor.
    const std::string_view order[] = {kUiOutputSet, kCameraViewportSet, kCameraInputSystemSet,
                                      kPanOrbitCameraSystemSet, kAfterPanOrbitSet};
    constexpr int kLastSet = int(std::size(order)) - 1;
    const auto& sets = post.sets();
    if (std::find(sets.begin(), sets.end(), order[kLastSet]) == sets.end()) {
        post.add_set_before(std::string(order[kLastSet]), "");
    }
    // Goes from back to front because each call names a successor that must already be in place.
    // Several plugins call this function, and a repeated call yields the same relative order.
    for (int i = kLastSet - 1; i >= 0; --i) post.add_set_before(std::string(order[i]), order[i + 1]);
}

void CameraInputPlugin::build(velor_app::App& app) { order_post_update_sets(app); }

}  // namespace render_toolkit::driver
