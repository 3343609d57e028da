#pragma once
// Showing a batched camera's image in the primary window: MultiViewEvent
// Show spawns one display camera (or retargets it) and Hide despawns it;
// every frame after the build, display points the display camera at the
// batched camera of its index, and the render plug-in draws that camera's
// image stretched over the display camera's target and over the images of
// the window cameras of lower order (a viewport pane's camera among them).
// The display camera is no window camera: nothing drives or designates it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "render_toolkit/batch_render/event.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::batch_render {

inline constexpr int32_t kDisplayCameraOrder = 105;
inline constexpr std::string_view kMultipleDisplays =
    "Multiple entities with `DisplayMultiView` component in the scene.";
inline constexpr std::string_view kDisplayIndexInvalid =
    "Failed to get camera entity by camera_index :{} in `BatchedWorld`.";

namespace types {

// On a display camera: which batched camera it shows.
struct DisplayMultiView {
    uint64_t camera_index = 0;
    std::optional<velor_app::Entity> camera;  // set from camera_index by display

    void set_camera_entity(velor_app::Entity e) { camera = e; }
};

struct DisplayCameraCache {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::DisplayCameraCache";
    std::optional<velor_app::Entity> camera;
};

}  // namespace types

void display(velor_app::World& world);
void on_display_multiview(velor_app::World& world, const event::MultiViewEvent& event);

}  // namespace render_toolkit::batch_render
