#pragma once
// The labels of a spawned scene's render assets, for the selection view, as
// the render asset builder recorded them: every material made from a scene
// material it names (with the geometry's override colour) and every mesh made
// from a mesh file's canonical mesh (its index as decimal text). Materials
// from a bare colour and the unit primitives have no label.

#include <utility>  // before the handles, which use std::exchange

#include "dazoduda/ui/selection_info.hpp"
#include "velor_app/ecs/world.hpp"

namespace dazoduda::visual {

ui::selection_info::AssetsHandleKeyEvent render_asset_labels(const velor_app::World& world);

}  // namespace dazoduda::visual
