#pragma once
// The labels of a spawned scene's render assets, for the selection view:
// every material made from a scene material it names (with the geometry's
// override colour) and every mesh made from mesh-file meshes (the canonical
// mesh indices it was built from, as decimal text, joined by ", " when the
// file has several). Materials from a bare colour and the unit primitives
// have no label.

#include <span>
#include <utility>  // before the handles, which use std::exchange

#include "dazoduda/ui/selection_info.hpp"
#include "velor_app/ecs/world.hpp"
#include "velorin_core/model/model.hpp"

namespace dazoduda::visual {

// `scenes`: the scene-instance entities whose SceneVisualParts to label.
ui::selection_info::AssetsHandleKeyEvent render_asset_labels(const velor_app::World& world,
                                                             const velorin_core::model::Model& model,
                                                             std::span<const velor_app::Entity> scenes);

}  // namespace dazoduda::visual
