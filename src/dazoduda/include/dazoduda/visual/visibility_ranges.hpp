#pragma once
// The drawn geometry's visibility ranges from the scene's VisualConfig: on
// spawn every part of a geometry other than a plane fades in over the near
// range (0.01..0.01 when it is off) and out over the end-view range, unless
// the spawn has more scene cameras than the limit; the Scenes view's view
// sliders rewrite every range in the world.

#include <optional>

#include "render_toolkit/app/visibility_range.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_app/ecs/world.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

// A spawned part's range; none for planes.
std::optional<render_toolkit::app::VisibilityRange> spawn_visibility_range(
    const render_toolkit::visual::VisualConfig& config, bool plane);

// After the visuals are spawned: the drawn parts of the model's geometries.
void insert_visibility_ranges(velor_app::World& world, const velorin_core::model::Model& model, bool camera_limit);

// Every range in the world to the start-view range (0.01..0.01 when unset) and the end-view range.
void set_visibility_ranges(velor_app::World& world, const render_toolkit::visual::VisualConfig& config);

}  // namespace dazoduda::visual
