#pragma once
// A scene's mesh variant set "vs" of one slab mesh ("slab", half extents 0.8,
// 0.1, 0.1), for tests that switch a geometry to a variant.

#include <cstdint>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"

namespace velor_render::test_support {

inline void add_slab_variant_set(korvane_scene_descriptor::World& world) {
    namespace kd = korvane_scene_descriptor;
    kd::mesh::MeshData slab;
    for (uint32_t i = 0; i < 8; ++i) {
        slab.vertices.push_back(kd::Vec3{{i & 1 ? 0.8f : -0.8f, i & 2 ? 0.1f : -0.1f, i & 4 ? 0.1f : -0.1f}});
    }
    // Two outward triangles a face: -z, +z, -y, +y, -x, +x.
    slab.triangles = std::vector<kd::Vector<uint32_t, 3>>{
        {{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}}, {{0, 1, 5}}, {{0, 5, 4}},
        {{2, 6, 7}}, {{2, 7, 3}}, {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}};
    slab.name = "slab";
    kd::mesh::MeshAsset asset;
    asset.source = kd::mesh::mesh_source::Buffer{slab};
    world.assets.meshes.emplace("slab", asset);
    world.mesh_variant_sets.emplace("vs", kd::GeometryMeshVariantSet{"vs", {"slab"}});
}

}  // namespace velor_render::test_support
