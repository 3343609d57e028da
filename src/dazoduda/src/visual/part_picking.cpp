/*
 * Makes a drawn part selectable by attaching selection, highlight and index components plus a
 * bounding volume tree for picking. Adding a part asks for its mesh's tree, which one PartPicking
 * builds once per mesh asset and then hands to later parts that use it.
 */
#include "dazoduda/visual/part_picking.hpp"

#include <vector>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "render_toolkit/selection_highlight.hpp"
#include "velor_app/asset/assets.hpp"

namespace dazoduda::visual {

using render_toolkit::picking::MeshBvh;

std::shared_ptr<const MeshBvh> PartPicking::tree(velor_app::Entity part) {
    const auto* mesh = world_.get<render_toolkit::app::Mesh3d>(part);
    const auto* meshes = world_.resource<velor_app::asset::Assets<render_toolkit::app::MeshAsset>>();
    if (mesh == nullptr || meshes == nullptr) return nullptr;
    const velor_app::asset::AssetKey key = mesh->handle.id().key;
    // Keyed by asset, not by part: two parts with the same mesh handle get the same tree.
    if (const auto found = trees_.find(key); found != trees_.end()) return found->second;
    const render_toolkit::app::MeshAsset* data = meshes->get(mesh->handle.id());
    // A null result is not stored, so a later call for the same mesh looks again.
    if (data == nullptr) return nullptr;
    std::vector<render_toolkit::Vec3> positions;
    positions.reserve(data->vertices.size());
    for (const auto& v : data->vertices) positions.push_back({{v.position[0], v.position[1], v.position[2]}});
    auto made = std::make_shared<const MeshBvh>(MeshBvh::build(positions, data->indices));
    trees_.emplace(key, made);
    return made;
}

void PartPicking::add(velor_app::Entity part, velor_app::Entity scene, uint64_t geometry) {
    if (!world_.has<render_toolkit::ScenePickSelection>(part)) world_.insert(part, render_toolkit::ScenePickSelection{});
    if (!world_.has<render_toolkit::Highlightable>(part)) world_.insert(part, render_toolkit::Highlightable{});
    world_.insert(part, render_toolkit::VisualEntityIndex{geometry, scene});
    // A part without a tree still gets its index and selection components, just no PickMesh.
    if (auto bvh = tree(part)) world_.insert(part, render_toolkit::picking::PickMesh{std::move(bvh)});
}

}  // namespace dazoduda::visual
