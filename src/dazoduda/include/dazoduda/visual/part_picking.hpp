#pragma once
// What makes a spawned part selectable: a click on it in the viewport picks
// it (the ray-cast tree of its mesh, built once per mesh asset and shared by
// every part drawing it), it carries the geometry it shows and the scene it
// belongs to (VisualEntityIndex), and the selected flag and highlight
// components, not selected.

#include <cstdint>
#include <map>
#include <memory>

#include "render_toolkit/picking/mesh_bvh.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_app/ecs/world.hpp"

namespace dazoduda::visual {

class PartPicking {
public:
    explicit PartPicking(velor_app::World& world) : world_(world) {}
    void add(velor_app::Entity part, velor_app::Entity scene, uint64_t geometry);

private:
    std::shared_ptr<const render_toolkit::picking::MeshBvh> tree(velor_app::Entity part);

    velor_app::World& world_;
    std::map<velor_app::asset::AssetKey, std::shared_ptr<const render_toolkit::picking::MeshBvh>> trees_;
};

}  // namespace dazoduda::visual
