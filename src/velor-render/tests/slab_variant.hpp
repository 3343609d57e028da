#pragma once
// A scene's mesh variant set "vs" of one slab mesh ("slab", half extents 0.8,
// 0.1, 0.1), for tests that switch a geometry to a variant.

#include <cstdint>
#include <string>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"

namespace velor_render::test_support {

// A box mesh of those half extents, its faces wound outwards.
inline korvane_scene_descriptor::mesh::MeshAsset box_mesh_asset(const std::string& name, float hx, float hy, float hz) {
    namespace kd = korvane_scene_descriptor;
    kd::mesh::MeshData box;
    for (uint32_t i = 0; i < 8; ++i) box.vertices.push_back(kd::Vec3{{i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz}});
    // Two outward triangles a face: -z, +z, -y, +y, -x, +x.
    box.triangles = std::vector<kd::Vector<uint32_t, 3>>{
        {{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}}, {{0, 1, 5}}, {{0, 5, 4}},
        {{2, 6, 7}}, {{2, 7, 3}}, {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}};
    box.name = name;
    kd::mesh::MeshAsset asset;
    asset.source = kd::mesh::mesh_source::Buffer{box};
    return asset;
}

inline void add_slab_variant_set(korvane_scene_descriptor::World& world) {
    world.assets.meshes.emplace("slab", box_mesh_asset("slab", 0.8f, 0.1f, 0.1f));
    world.mesh_variant_sets.emplace("vs", korvane_scene_descriptor::GeometryMeshVariantSet{"vs", {"slab"}});
}

}  // namespace velor_render::test_support
