#pragma once
// Saving every batched camera's image to disk: SaveBatchImageEvent checks
// (or makes) the directory (velor_pbr::outputs::batch_capture_paths, which
// logs each problem), then triggers one SaveImageEvent per batched camera;
// the capture's answer, a frame later at the earliest, is written as
// <directory>/batch_world_capture_<i>.png. Each problem is logged and
// abandons the request; a camera that is not drawn is answered with the
// capture's failure, logged, and no file.

#include "render_toolkit/batch_render/event.hpp"
#include "velor_app/ecs/world.hpp"

namespace render_toolkit::batch_render {

void save_images(velor_app::World& world, const event::SaveBatchImageEvent& event);

}  // namespace render_toolkit::batch_render
