#pragma once
// The service's spawned scene in plain values: the model shown, one instance
// per world with its render offset, visibility, link and camera poses, and
// the free system camera. Commands write it; the renderer draws from it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_hl/model/shape_selection.hpp"
#include "velorin_core/model/model.hpp"

namespace velor_render::scene {

using korvane_math::Quat;
using korvane_math::Vec3;
// x, y, z, qx, qy, qz, qw
using Pose7 = std::array<float, 7>;

struct CameraPose {
    Vec3 position = Vec3::zero();
    Quat rotation = Quat::identity();
};

struct SceneInstance {
    Vec3 offset = Vec3::zero();
    bool visible = true;
    std::vector<Pose7> link_poses;      // one per link of the model, in link order
    std::vector<CameraPose> cameras;    // one per model camera, in model order
    std::vector<bool> cameras_enabled;
    // Apparent geometry index to its shape selection and size, where the client synced them.
    std::map<uint64_t, std::pair<velorin_hl::model::geometry::ShapeSelection, std::array<float, 3>>> geom_states;
};

// The orbit state of the system camera: rotation Q(up, yaw) · Q(pitch axis, −pitch),
// position focus + rotation · (0, 0, radius).
struct Orbit {
    Vec3 focus = Vec3::zero();
    float yaw = 0.0f;
    float pitch = 0.0f;
    float radius = 5.0f;
    std::array<Vec3, 3> axis{Vec3::unit(0), Vec3::unit(1), Vec3::unit(2)};
};

struct SystemCamera {
    CameraPose pose;
    Orbit orbit;
    bool active = true;
    bool moved = false;  // since the service last reported its pose
    float fovy = 0.785398f;
};

struct MainCamera {
    enum class Kind : uint8_t { System = 0, Scene = 1 };
    Kind kind = Kind::System;
    uint64_t world = 0;
    uint64_t camera = 0;
    bool operator==(const MainCamera&) const = default;
};

// The rendering switches a launch asks for. The renderer applies shadows,
// ambient occlusion, indirect light, order-independent transparency, mesh
// simplification (also for every launch of more than kSimplifyAboveWorlds
// worlds) and shared lights (world 0's lights every world).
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

struct RenderScenes {
    static constexpr std::string_view kTypePath = "velor_render::scene::RenderScenes";
    std::shared_ptr<const velorin_core::model::Model> model;
    std::vector<SceneInstance> instances;
    std::optional<SystemCamera> system_camera;  // present once the service has one
    MainCamera main_camera;
    uint64_t revision = 0;  // raised by every spawn
    RenderSettings settings;  // the current spawn's
};

}  // namespace velor_render::scene
