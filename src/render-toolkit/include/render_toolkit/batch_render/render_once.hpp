#pragma once
// Drawing every world once through a batched camera that is otherwise off:
// the camera is switched on for the frame of the request and off again at
// the start of the next one. A request made between frames counts for the
// frame that follows (a frame's end marks what it drew).

#include <string_view>
#include <unordered_set>

#include "render_toolkit/batch_render/event.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::batch_render {

inline constexpr std::string_view kRenderOnceInvalid =
    "Failed to render batch world once. The camera index : {} is invalid or the camera cannot be acquired.";

namespace types {

// The batched cameras switched on for this frame only.
struct RenderWorldCache {
    static constexpr std::string_view kTypePath = "render_toolkit::batch_render::types::RenderWorldCache";
    std::unordered_set<velor_app::Entity> cameras;
    std::unordered_set<velor_app::Entity> drawn;  // of cameras, those a frame's end has reached
};

}  // namespace types

// First schedule: the cameras switched on for one frame are switched off.
void reset_render_cache(velor_app::World& world);
// Last schedule: the cameras switched on so far are drawn by this frame.
void mark_render_cache_drawn(velor_app::World& world);
// A camera that already draws every frame stays so.
void render_world_once(velor_app::World& world, const event::RenderBatchWorldEvent& event);

}  // namespace render_toolkit::batch_render
