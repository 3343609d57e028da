#pragma once
// Override outputs of ordinary cameras: a camera carrying an OverridePass of
// non-zero size and a CameraRenderMode of depth or segmentation renders its
// products (distances along the view axis in metres, ids) at the pass's size
// in place of its colour image; its shown image is their display, as the
// system camera's modes show it. The plug-in's extract step follows those
// cameras into the render world (OverrideCameras) every frame; the render
// plug-in draws them.
//
//     insert_override_bundle(world, camera, override_depth_bundle(w, h, describe_override_image));
//     ... app.update() ...
//     world.insert(camera, CameraRenderMode{kModeSegmentation});  // any camera, any time
//     ... app.update() ...
//     render_world.resource<RenderedViews>()->override_products.at(camera).depth_at(x, y);

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "render_toolkit/render_utils/camera_modes.hpp"
#include "velor_app/app.hpp"
#include "velor_app/ecs/entity.hpp"

namespace render_toolkit::render_utils {

// A camera's render mode, and how its segmentation shows (kResolveColorful or kResolvePlain).
struct CameraRenderMode {
    uint8_t mode = kModeColor;
};
struct ViewResolveKey {
    uint8_t key = kResolvePlain;
};

// What the render world knows of one camera whose override pass is active this frame.
struct OverrideView {
    uint8_t mode = kModeColor;
    uint8_t resolve_key = kResolvePlain;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Render world resource, rebuilt by every extraction: the cameras (by
// main-world entity) whose OverridePass has a non-zero size.
struct OverrideCameras {
    std::unordered_map<velor_app::Entity, OverrideView> views;
};

// The bundle's pass, mode and resolve key on the camera, and its
// multisampling off (its ViewSettings, when it has them).
void insert_override_bundle(velor_app::World& world, velor_app::Entity camera, const OverrideBundle& bundle);

// Main-world resource: the mode each ordinary camera was last seen in.
struct ViewOverrideCache {
    std::unordered_map<velor_app::Entity, uint8_t> modes;
};

// Every update: an ordinary camera (not the system camera) whose
// CameraRenderMode changed since it was last seen, or that was spawned
// without the products of its mode, gets a pass holding its mode's product
// at the pass's size, or at its target's when it has no pass yet (a camera
// spawned in colour); colour keeps the pass without products. Its next
// frame draws the new mode.
void follow_camera_render_modes(velor_app::World& world);

// Fills OverrideCameras from the main world.
void extract_override_cameras(const velor_app::World& main, OverrideCameras& out);

class OverrideCorePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::render_utils::OverrideCorePlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit::render_utils
