/*
 * Holds the rules for a camera's override pass: which product image a mode needs, when the pass is
 * rebuilt and when a switch is refused. Callers supply the images through a factory, so nothing
 * here touches a world or a device. configure_system_camera fills in the pass, mode and key and
 * follows target size; switch_camera_render_mode then changes what has been filled in and records
 * the choice in the status.
 */
#include "render_toolkit/render_utils/camera_modes.hpp"

namespace render_toolkit::render_utils {
namespace {

// The product image of a mode at a size; none for modes without one.
OverrideImage product_for(uint8_t mode, uint32_t width, uint32_t height, const ImageFactory& images) {
    if (mode == kModeSegmentation) return images({width, height, OverrideImageKind::Segmentation});
    if (mode == kModeDepth) return images({width, height, OverrideImageKind::Depth});
    return nullptr;
}

}  // namespace

// Clears both slots first, so the pass ends with at most one product; a mode without a product
// ends with none.
void set_render_products(OverridePass& pass, uint8_t mode, OverrideImage image) {
    pass.segmentation.reset();
    pass.depth.reset();
    if (mode == kModeSegmentation) pass.segmentation = std::move(image);
    if (mode == kModeDepth) pass.depth = std::move(image);
}

OverrideBundle override_depth_bundle(uint32_t width, uint32_t height, const ImageFactory& images) {
    OverrideBundle bundle;
    bundle.pass = {nullptr, images({width, height, OverrideImageKind::Depth}), width, height};
    bundle.mode = kModeDepth;
    bundle.resolve_key = kResolvePlain;
    return bundle;
}

OverrideBundle override_segmentation_bundle(uint32_t width, uint32_t height, const ImageFactory& images,
                                            bool colorful) {
    OverrideBundle bundle;
    bundle.pass = {images({width, height, OverrideImageKind::Segmentation}), nullptr, width, height};
    bundle.mode = kModeSegmentation;
    // The flag changes how the ids are resolved, not the image: both variants use the same
    // Segmentation product.
    bundle.resolve_key = colorful ? kResolveColorful : kResolvePlain;
    return bundle;
}

void configure_system_camera(std::span<SystemCamera> cameras, const ImageFactory& images) {
    if (cameras.size() != 1) return;
    SystemCamera& camera = cameras.front();
    if (!camera.target_size) return;
    const auto [width, height] = *camera.target_size;
    // A pass of the right size is left alone, images included. When the target goes from 800x600
    // to 1024x768, a new pass with a new product replaces it.
    if (camera.pass && camera.pass->width == width && camera.pass->height == height) return;
    // A target that shrinks to zero keeps its last pass until it has pixels again.
    if (width == 0 || height == 0) return;
    // The first run starts in color mode; later rebuilds keep the mode and key already set.
    const uint8_t mode = camera.mode.value_or(kModeColor);
    OverridePass pass;
    pass.width = width;
    pass.height = height;
    set_render_products(pass, mode, product_for(mode, width, height, images));
    camera.pass = std::move(pass);
    camera.mode = mode;
    camera.resolve_key = camera.resolve_key.value_or(kResolvePlain);
    camera.msaa = 1;
}

void switch_camera_render_mode(std::span<SystemCamera> cameras, CameraRenderModeStatus& status, uint8_t mode,
                               uint8_t resolve_key, const ImageFactory& images) {
    if (cameras.size() != 1) return;
    SystemCamera& camera = cameras.front();
    const bool sized = camera.target_size && camera.target_size->first > 0 && camera.target_size->second > 0;
    // Color needs no product, so it is accepted without a size. Other modes return here, before
    // the camera or the status is touched.
    if (mode != kModeColor && !sized) return;
    const OverrideImage image =
        sized ? product_for(mode, camera.target_size->first, camera.target_size->second, images) : nullptr;
    if (camera.pass) {
        set_render_products(*camera.pass, mode, image);
        // A color switch on a 0x0 target leaves a 0x0 pass; once the target is 800x600 the sizes
        // differ and configure_system_camera rebuilds it.
        if (camera.target_size) {
            camera.pass->width = camera.target_size->first;
            camera.pass->height = camera.target_size->second;
        }
    }
    if (camera.mode) camera.mode = mode;
    if (camera.resolve_key) camera.resolve_key = resolve_key;
    status = {resolve_key, mode};
}

// Event value 0 restores the default status; other values leave it as it is.
void render_world_reset(CameraRenderModeStatus& status, uint32_t event_value) {
    if (event_value == 0) status = {};
}

}  // namespace render_toolkit::render_utils
