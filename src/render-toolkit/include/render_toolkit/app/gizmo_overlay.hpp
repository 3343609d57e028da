#pragma once
// The frame's debug shapes drawn over a rendered view: lines, arrows, wire
// boxes and wire spheres (three great circles) projected through the view's
// camera, clipped at its near plane, stamped line-width pixels wide in the
// line style and blended by their alpha over the image's sRGB bytes. They
// sit on top of the scene: nothing hides them.

#include "render_toolkit/gizmo_config.hpp"
#include "render_toolkit/gizmos.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit::app {

void draw_gizmo_overlay(velor_pbr::RenderedImage& image, const velor_pbr::Camera& camera, const Gizmos& gizmos,
                        const GizmoConfig& config);

}  // namespace render_toolkit::app
