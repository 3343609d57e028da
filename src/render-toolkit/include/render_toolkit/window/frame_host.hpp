#pragma once
// What the window loop shares with the plug-ins it hosts. The loop owns the
// primary window's Dear ImGui context and its draw pass; each frame it opens
// an ImGui frame, runs the UiPass schedule, runs the app's update (whose
// render plug-in draws the cameras), hands every camera's image to the UI as
// a texture (CameraTextures), and shows the UI over the backdrop.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include <imgui.h>

#include "velor_app/ecs/entity.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::window {

// A resource: the fonts of the UI. `install` runs once with the context
// current before the atlas is first uploaded; `rebuild` runs between frames
// and says whether it changed the atlas (then uploaded again).
struct UiFonts {
    std::function<void(velor_app::World&)> install;
    std::function<bool(velor_app::World&)> rebuild;
};

// A resource the loop writes after every update: each drawn camera's image
// as a UI texture of the loop's context (valid for the next UI frame).
struct CameraTextures {
    struct Shown {
        ImTextureID texture = nullptr;
        uint32_t width = 0, height = 0;
    };
    std::unordered_map<velor_app::Entity, Shown> by_camera;
};

// A resource: what lies under the UI. With `fill` the UI draws the cameras
// itself (viewports) over that sRGB colour; without it the window camera's
// image fills the window.
struct Backdrop {
    std::optional<std::array<uint8_t, 3>> fill;
};

}  // namespace render_toolkit::window
