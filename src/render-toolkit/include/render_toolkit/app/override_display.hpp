#pragma once
// A camera's depth or segmentation product as the image it shows, the way a
// capture resolves it: depth as the device's reversed depth (near / distance)
// in red, so nearer is brighter and nothing is black; ids as their display
// colours by the resolve key (0 colourful, else plain).

#include <cstdint>

#include "velor_pbr/outputs/id_depth.hpp"

namespace render_toolkit::app {

velor_pbr::RenderedImage depth_display(const velor_pbr::outputs::IdDepthImage& image, float near);
velor_pbr::RenderedImage segmentation_display(const velor_pbr::outputs::IdDepthImage& image, uint8_t resolve_key);

}  // namespace render_toolkit::app
