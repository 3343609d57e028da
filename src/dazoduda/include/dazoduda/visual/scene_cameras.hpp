#pragma once
// Where the viewer's scene cameras draw. A camera whose compiled target is
// the window becomes a window camera that starts inactive: it draws only
// while a viewport shows it (the viewport sync switches it on at the
// viewport's size). A camera with an image target draws every frame into an
// image of its own size: its depth (metres) when it is depth-only, its ids
// when it shows segmentation (render_utils::OverrideCorePlugin), else colour.
// Both may be switched off (CameraEnabled). A batched camera's tiles are its
// resolution, 64 x 64 without one. Each camera is named as in the model, or
// "Unnamed {index}".

#include <span>
#include <utility>

#include "velor_app/ecs/world.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

// `cameras`: the spawned scene cameras with their index in the model's camera list.
void set_scene_camera_targets(velor_app::World& world, const velorin_core::model::Model& model,
                              std::span<const std::pair<uint64_t, velor_app::Entity>> cameras);

// One spawned camera drawn to the target of `record` from its next frame: the
// window, or an image of the record's size in its output.
void retarget_scene_camera(velor_app::World& world, const velorin::plugins::camera::Camera& record,
                           velor_app::Entity camera);

}  // namespace dazoduda::visual
