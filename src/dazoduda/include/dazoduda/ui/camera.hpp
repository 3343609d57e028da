#pragma once
// The cameras a viewport can show and how its binding finds its camera:
// the menu entries of the camera selector ("Free" for the system camera,
// then each world's scene cameras) and the resolution of Free and Indexed
// bindings. The scene list is RenderWorld's scene-instance entities in
// world order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_editor/viewport/viewport.hpp"
#include "velor_app/ecs/world.hpp"

namespace dazoduda::ui::camera {

inline constexpr std::string_view kSelectCamera = "Select Camera";

struct AvailableCamera {
    std::string label;
    velor_app::Entity camera;
    std::optional<velor_app::Entity> bound_view;
    bool image_output = true;  // renders into an image, not a window viewport
};

// The single entity marked as the system camera; none when there are none or several.
std::optional<velor_app::Entity> system_camera(const velor_app::World& world);

// "Free", then per listed camera still alive its name, "Scene Camera {k + 1}"
// without one (with two worlds or more, "World {instance} / {name}"). A
// window camera's bound_view is the viewport that shows it.
std::vector<AvailableCamera> available_cameras(const velor_app::World& world,
                                               const std::vector<velor_app::Entity>& scenes);

// The label of the entry showing `current`, or "Select Camera".
std::string current_label(const std::vector<AvailableCamera>& entries, std::optional<velor_app::Entity> current);

// The camera a Free or Indexed binding should resolve to; none leaves it alone.
std::optional<velor_app::Entity> resolve_target(const korvane_editor::viewport::ViewportCameraBinding& binding,
                                                const velor_app::World& world,
                                                const std::vector<velor_app::Entity>& scenes);

// The binding with `resolved` set to its target when that differs; none when nothing changes.
std::optional<korvane_editor::viewport::ViewportCameraBinding> resolved_binding(
    const korvane_editor::viewport::ViewportCameraBinding& binding, const velor_app::World& world,
    const std::vector<velor_app::Entity>& scenes);

}  // namespace dazoduda::ui::camera
