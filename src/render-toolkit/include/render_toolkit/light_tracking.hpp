#pragma once
// Lights that track a body: every frame a directional or spot light with
// Track moves toward the body's pose plus its offset (along a sphere about
// the aim point, at position_speed per second) and turns to look at its
// target with +Z up (at rotation_speed per second); rates of 0 or `immediate`
// snap. A light with Carried rides on another entity (the framework has no
// hierarchy): each frame its transform is that entity's composed with its own.

#include <optional>
#include <string_view>

#include "render_toolkit/camera.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit {

inline constexpr std::string_view kTrackedWithoutTransform = "a tracked light's {} has no transform";

struct Track {
    std::optional<velor_app::Entity> body;
    velor_app::Entity target;
    Vec3 offset = Vec3::zero();
    float position_speed = 0.0f;
    float rotation_speed = 0.0f;
    bool immediate = true;
};

struct Carried {
    velor_app::Entity parent;
    Transform local;
};

// Light kinds the tracking moves (spawning attaches them; point lights are left alone).
struct DirectionalLightMarker {};
struct SpotLightMarker {};

// Seconds since the previous frame (the window layer writes it).
struct FrameTime {
    float delta_seconds = 0.0f;
};

// The rotation whose −Z looks from `from` toward `to` with +Z as up (any
// horizontal right when looking straight up or down).
Quat looking_at(const Vec3& from, const Vec3& to);
Quat slerp(const Quat& a, Quat b, float t);

void update_tracking_light_sys(velor_app::SystemContext& context);
// Carried lights whose parent is gone keep their last transform.
void carry_lights_sys(velor_app::SystemContext& context);

class LightTrackingPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "LightTrackingPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit
