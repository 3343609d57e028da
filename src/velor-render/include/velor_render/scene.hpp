#pragma once
// The values client and service share about a shown scene: a link or camera
// pose, which camera is the window's main camera, and the rendering
// switches of a launch.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velor_render::scene {

// x, y, z, qx, qy, qz, qw
using Pose7 = std::array<float, 7>;

struct MainCamera {
    enum class Kind : uint8_t { System = 0, Scene = 1 };
    Kind kind = Kind::System;
    uint64_t world = 0;
    uint64_t camera = 0;
    bool operator==(const MainCamera&) const = default;
};

// The rendering switches a launch asks for, handed to the spawn: shadows,
// ambient occlusion, indirect light, order-independent transparency, mesh
// simplification (also for every launch of more than kSimplifyAboveWorlds
// worlds) and shared lights (world 0's lights in every world).
inline constexpr size_t kSimplifyAboveWorlds = 100;

struct RenderSettings {
    bool simplify_render_mesh = false;
    bool enable_shadow = true;
    bool enable_ssao = true;
    bool enable_ssgi = false;
    bool enable_oit = true;
    bool share_lights_between_envs = true;
    bool operator==(const RenderSettings&) const = default;
};

}  // namespace velor_render::scene
