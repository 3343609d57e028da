/*
 * Turns id and depth images into RGBA pictures that can be shown. Both depth functions write the
 * red channel only and treat non-finite or non-positive depth as background, but one uses a fixed
 * near / depth scale and the other stretches the range found in the image.
 */
#include "render_toolkit/app/override_display.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render_toolkit::app {

namespace {

// Clamps to 0..1 before encoding, so the byte cannot wrap: 0.5 gives 188, and anything above 1
// gives 255.
uint8_t srgb_byte(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(s * 255.0f));
}

}  // namespace

velor_pbr::RenderedImage depth_display(const velor_pbr::outputs::IdDepthImage& image, float near) {
    velor_pbr::RenderedImage out{image.width, image.height, {}};
    out.rgba.resize(size_t(image.width) * image.height * 4);
    for (size_t i = 0; i < image.depth.size() && i * 4 < out.rgba.size(); ++i) {
        const float d = image.depth[i];
        // Reversed depth: 1 at the near plane, falling towards 0 with distance. With near 0.1, a
        // surface at 0.2 gives 0.5.
        const float reversed = std::isfinite(d) && d > 0.0f ? near / d : 0.0f;
        out.rgba[i * 4 + 0] = srgb_byte(reversed);
        out.rgba[i * 4 + 3] = 255;
    }
    return out;
}

velor_pbr::RenderedImage depth_view_display(const velor_pbr::outputs::IdDepthImage& image) {
    velor_pbr::RenderedImage out{image.width, image.height, {}};
    const size_t pixels = std::min(image.depth.size(), size_t(image.width) * image.height);
    out.rgba.assign(size_t(image.width) * image.height * 4, 0);
    const auto surface = [](float d) { return std::isfinite(d) && d > 0.0f; };
    // With no surface in the image these stay as they are and span is negative infinity, but the
    // second loop then skips every pixel before using it.
    float nearest = std::numeric_limits<float>::infinity(), farthest = 0.0f;
    for (size_t i = 0; i < pixels; ++i) {
        if (!surface(image.depth[i])) continue;
        nearest = std::min(nearest, image.depth[i]);
        farthest = std::max(farthest, image.depth[i]);
    }
    // The farthest surface stays apart from the empty background.
    constexpr float kFarthest = 0.25f;
    const float span = farthest - nearest;
    for (size_t i = 0; i < pixels; ++i) {
        out.rgba[i * 4 + 3] = 255;
        const float d = image.depth[i];
        if (!surface(d)) continue;
        // Nearest is 1, farthest 0. When all surfaces share one depth, span is 0 and the division
        // is avoided by showing them at full brightness.
        const float t = span > 0.0f ? (farthest - d) / span : 1.0f;
        // Written without sRGB encoding. For depths from 2 to 6, a pixel at 4 has t 0.5 and gives
        // 159; the farthest gives 64 and the nearest 255.
        out.rgba[i * 4] = uint8_t(std::lround((kFarthest + (1.0f - kFarthest) * t) * 255.0f));
    }
    return out;
}

velor_pbr::RenderedImage segmentation_display(const velor_pbr::outputs::IdDepthImage& image, uint8_t resolve_key) {
    using velor_pbr::outputs::SegmentationKey;
    return velor_pbr::outputs::segmentation_display(
        image, resolve_key == 0 ? SegmentationKey::Colourful : SegmentationKey::Plain);
}

}  // namespace render_toolkit::app
