#include "dazoduda/visual/asset_labels.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dazoduda/visual/scene_visuals.hpp"
#include "render_toolkit/app/render_components.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace dazoduda::visual {

namespace geom = korvane_scene_descriptor::multibody::geom;

ui::selection_info::AssetsHandleKeyEvent render_asset_labels(const velor_app::World& world,
                                                             const velorin_core::model::Model& model,
                                                             std::span<const velor_app::Entity> scenes) {
    ui::selection_info::AssetsHandleKeyEvent out;
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model);
    if (!viewer) return out;
    const auto* mesh_set = model.try_get<velorin_hl::model::mesh::MeshModelSet>();
    if (mesh_set == nullptr) return out;
    const auto& geometries = viewer->apparent().geometries;
    for (const velor_app::Entity scene : scenes) {
        const auto* parts = world.get<SceneVisualParts>(scene);
        if (parts == nullptr) continue;
        for (const auto& [index, part] : parts->parts) {
            if (index >= geometries.size()) continue;
            const geom::Geometry& g = geometries[index].geometry;
            const auto* material = world.get<velor_app::material::MeshMaterial<render_toolkit::app::TexturedMaterial>>(part);
            if (material != nullptr && g.visual.material && mesh_set->materials.contains(*g.visual.material)) {
                out.materials.try_emplace(material->handle.id().key,
                                          ui::selection_info::MaterialLabel{g.visual.color, *g.visual.material});
            }
            const auto* mesh = world.get<render_toolkit::app::Mesh3d>(part);
            if (mesh == nullptr || g.shape != geom::ShapeType::Mesh || !g.mesh) continue;
            if (auto source = mesh_set->mesh_source(*g.mesh)) {
                out.meshes.try_emplace(mesh->handle.id().key, fmt::format("{}", fmt::join(source->source->mesh_ids, ", ")));
            }
        }
    }
    return out;
}

}  // namespace dazoduda::visual
