#pragma once
// A camera's depth or segmentation product as the image it shows, the way a
// capture resolves it: depth as the device's reversed depth (near / distance)
// in red, so nearer is brighter and nothing is black; ids as their display
// colours by the resolve key (0 colourful, else plain).

#include <cstdint>

#include "velor_pbr/outputs/id_depth.hpp"

namespace render_toolkit::app {

velor_pbr::RenderedImage depth_display(const velor_pbr::outputs::IdDepthImage& image, float near);
// The viewport's depth display mode: device depth is nearly black at a viewer's
// distances, so the distances seen are stretched over the red channel, the
// nearest surface full red, the farthest a quarter, the background black.
velor_pbr::RenderedImage depth_view_display(const velor_pbr::outputs::IdDepthImage& image);
velor_pbr::RenderedImage segmentation_display(const velor_pbr::outputs::IdDepthImage& image, uint8_t resolve_key);

}  // namespace render_toolkit::app
