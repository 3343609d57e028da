#pragma once
// Camera render modes of the system camera and override bundles of scene
// cameras, as plain records for the application to hold in its components:
// mode 1 renders a segmentation image (u32 ids), mode 2 a depth image (f32);
// every other mode, 0 (colour) among them, has no override product. The
// system camera's override images follow its render target's size, and a
// switch of mode is refused while the target has no pixels (a minimised
// window), changing nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace render_toolkit::render_utils {

inline constexpr uint8_t kModeColor = 0;
inline constexpr uint8_t kModeSegmentation = 1;
inline constexpr uint8_t kModeDepth = 2;
inline constexpr uint8_t kModeRgbDepth = 3;  // batched cameras only
inline constexpr uint8_t kResolveColorful = 0;
inline constexpr uint8_t kResolvePlain = 1;

enum class OverrideImageKind : uint8_t { Segmentation, Depth };  // r32uint, r32float

struct OverrideImageDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    OverrideImageKind kind = OverrideImageKind::Depth;
};
// A strong handle: the image lives while a handle to it does.
using OverrideImage = std::shared_ptr<const OverrideImageDesc>;
// Makes a 2-D image of one layer and one mip, a copy source, sampled texture and render attachment.
using ImageFactory = std::function<OverrideImage(const OverrideImageDesc&)>;

struct OverridePass {
    OverrideImage segmentation;
    OverrideImage depth;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct OverrideBundle {
    OverridePass pass;
    uint8_t mode = kModeColor;
    uint8_t resolve_key = kResolvePlain;
    uint32_t msaa = 1;  // always off
};

// The mode and resolve key last set on the system camera.
struct CameraRenderModeStatus {
    uint8_t resolve_key = kResolvePlain;
    uint8_t mode = kModeColor;
    bool operator==(const CameraRenderModeStatus&) const = default;
};

// What the application holds of a camera marked as the system camera.
struct SystemCamera {
    std::optional<std::pair<uint32_t, uint32_t>> target_size;  // none until the target is known
    std::optional<uint8_t> mode;
    std::optional<OverridePass> pass;
    std::optional<uint8_t> resolve_key;
    uint32_t msaa = 4;
};

// Drops both products, then keeps image as the segmentation (mode 1) or
// depth (mode 2) product; other modes drop it.
void set_render_products(OverridePass& pass, uint8_t mode, OverrideImage image);

OverrideBundle override_depth_bundle(uint32_t width, uint32_t height, const ImageFactory& images);
OverrideBundle override_segmentation_bundle(uint32_t width, uint32_t height, const ImageFactory& images,
                                            bool colorful);

// Every frame: with exactly one system camera whose target has pixels and
// whose pass (if any) is of another size, a new pass of the target's size
// with a product for its mode, its key kept (plain without one), MSAA off.
void configure_system_camera(std::span<SystemCamera> cameras, const ImageFactory& images);

// The system camera to mode and key, and the status with it. With no or
// several system cameras nothing happens; a mode other than colour while
// the target size is unknown or has no pixels changes nothing at all.
void switch_camera_render_mode(std::span<SystemCamera> cameras, CameraRenderModeStatus& status, uint8_t mode,
                               uint8_t resolve_key, const ImageFactory& images);

// All scenes cleared (event value 0): the status back to colour and the plain key.
void render_world_reset(CameraRenderModeStatus& status, uint32_t event_value);

}  // namespace render_toolkit::render_utils
