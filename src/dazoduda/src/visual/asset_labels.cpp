/*
 * Copies the renderer's material and mesh labels into the record used by the selection info UI,
 * rebuilding each material entry from its override color and name; without the label resource the
 * record stays empty.
 */
#include "dazoduda/visual/asset_labels.hpp"

#include "render_toolkit/scene/scene_data.hpp"

namespace dazoduda::visual {

ui::selection_info::AssetsHandleKeyEvent render_asset_labels(const velor_app::World& world) {
    ui::selection_info::AssetsHandleKeyEvent out;
    const auto* labels = world.resource<render_toolkit::scene::RenderAssetLabels>();
    if (labels == nullptr) return out;
    for (const auto& [key, label] : labels->materials) {
        out.materials.emplace(key, ui::selection_info::MaterialLabel{label.override_color, label.name});
    }
    out.meshes = labels->meshes;
    return out;
}

}  // namespace dazoduda::visual
