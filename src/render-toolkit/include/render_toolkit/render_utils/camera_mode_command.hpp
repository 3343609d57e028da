#pragma once
// The system camera's render mode in the application world: the deferred
// command that switches it (SwitchCameraRenderModeCmd), and the per-frame
// upkeep that keeps the camera's override pass at its target's size. Both
// read the target size from the camera's render target; the mode's products
// are held as their descriptions.

#include <cstdint>
#include <string_view>

#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/app.hpp"

namespace render_toolkit::render_utils {

// The image factory of the application's override products.
OverrideImage describe_override_image(const OverrideImageDesc& desc);

struct SwitchCameraRenderModeCmd {
    uint8_t resolve_key = kResolvePlain;
    uint8_t mode = kModeColor;

    // With exactly one system camera: its mode and key, and the status
    // (absent counts as colour). A refused switch changes nothing.
    void apply(velor_app::World& world) const;
    // Applied at the world's next command flush.
    void queue(velor_app::World& world) const;
};

// Every frame: the single system camera's target size taken from its
// render target, and its override pass renewed when that size changed.
void configure_system_camera(velor_app::World& world);

// Adds the override core (ordinary cameras' modes), inserts
// CameraRenderModeStatus unless present and runs configure_system_camera every update.
class CameraRenderModePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::render_utils::CameraRenderModePlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::render_utils
