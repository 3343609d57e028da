#pragma once
// The viewport toolbar's scaling items (how a camera image fits the
// viewport, the window camera's aspect lock) and the upkeep of viewport
// camera bindings: Free and Indexed bindings resolved when they change,
// and after each spawn some viewport showing the new system camera.

#include <optional>
#include <string_view>

#include "korvane_editor/viewport/viewport_toolbar.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui::camera {

inline constexpr float kScaleItemWidth = 132.0f;
inline constexpr std::string_view kNoFreeViewport = "failed to arrange a Viewport for the Free camera";

// A button of at least `width` by 32 points; true when clicked.
bool toolbar_button(const char* label, float width);

inline constexpr float kCameraSelectorWidth = 132.0f;

// The menu of every camera the viewer has: binds the chosen one Direct,
// unbinds, or opens a camera in a new viewport beside this one.
class CameraSelectorToolbarItem final : public korvane_editor::viewport::ViewportToolbarItem {
public:
    std::string_view id() const override { return "camera.select"; }
    // Any viewport with a binding, bound or not.
    bool is_applicable(velor_app::Entity view, std::optional<velor_app::Entity> camera,
                       const velor_app::World& world) const override;
    float width() const override { return kCameraSelectorWidth; }
    void draw(korvane_editor::view::ViewId id, velor_app::Entity view, velor_app::World& world) override;
};

// What the selector's menu chose in a frame.
struct CameraChoice {
    bool no_camera = false;
    std::optional<velor_app::Entity> camera;
};
// Applies a choice: Unbound in place when a camera was shown, Direct when
// another camera was chosen; the current camera again changes nothing.
void apply_camera_choice(velor_app::World& world, velor_app::Entity view, const CameraChoice& choice);

class ImageScaleToolbarItem final : public korvane_editor::viewport::ViewportToolbarItem {
public:
    std::string_view id() const override { return "image.scale"; }
    bool is_applicable(velor_app::Entity view, std::optional<velor_app::Entity> camera,
                       const velor_app::World& world) const override;
    float width() const override { return kScaleItemWidth; }
    void draw(korvane_editor::view::ViewId id, velor_app::Entity view, velor_app::World& world) override;
};

class WindowScaleToolbarItem final : public korvane_editor::viewport::ViewportToolbarItem {
public:
    std::string_view id() const override { return "window.scale"; }
    bool is_applicable(velor_app::Entity view, std::optional<velor_app::Entity> camera,
                       const velor_app::World& world) const override;
    float width() const override { return kScaleItemWidth; }
    void draw(korvane_editor::view::ViewId id, velor_app::Entity view, velor_app::World& world) override;
};

// Every binding changed since the system's last run gets its target as
// `resolved`, deferred; the inserts mark them changed once more, and the
// next run finds nothing to do.
void resolve_changed_viewport_camera_bindings(velor_app::SystemContext& context);

// After a spawn: changed bindings resolved at once; then, with the layout
// flag and one system camera that no viewport shows, the largest viewport
// on no or a dead camera is bound to it, or a new viewport is asked for.
void arrange_free_camera_viewport(velor_app::World& world);

// Queues arrange_free_camera_viewport on every SceneSpawnedEvent.
void observe_scene_spawned(velor_app::World& world);

}  // namespace dazoduda::ui::camera
