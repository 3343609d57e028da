// Height fields as meshes: the centred grid, its texture coordinates and
// winding; and every geometry of a models/ scene with terrain given a mesh.

#include "velorin_render/geometry_mesh.hpp"

#include <gtest/gtest.h>

#include "velorin/loader/scene_loader.hpp"
#include "velorin_hl/model/view/scene_tree.hpp"

namespace velorin_render {
namespace {

TEST(GeometryMesh, AHeightFieldIsItsCentredGridWithOneFlatTriangleAfterAnother) {
    velorin_core::model::hfield::HField field;
    field.nrow = 2;
    field.ncol = 3;
    field.spacing = {1.0f, 2.0f};
    field.heights = {0, 0, 0, 0, 0, 1};  // the last sample, row 1 column 2, raised
    const velor_pbr::MeshData mesh = hfield_mesh(field);
    ASSERT_EQ(mesh.vertices.size(), 12u);  // two cells, two triangles each, unshared
    ASSERT_EQ(mesh.indices.size(), 12u);
    EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3>{-1.0f, -1.0f, 0.0f}));  // (r 0, c 0)
    EXPECT_EQ(mesh.vertices[1].position, (std::array<float, 3>{0.0f, -1.0f, 0.0f}));   // (r 0, c 1)
    EXPECT_EQ(mesh.vertices[2].position, (std::array<float, 3>{-1.0f, 1.0f, 0.0f}));   // (r 1, c 0)
    EXPECT_EQ(mesh.vertices[2].uv, (std::array<float, 2>{0.0f, 1.0f}));
    // The second cell's second triangle holds the raised sample at (1, 1, 1): its normal tilts towards -x.
    const auto& raised = mesh.vertices[10];
    EXPECT_EQ(raised.position, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(raised.uv, (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_LT(raised.normal[0], 0.0f);
    for (const auto& v : mesh.vertices) EXPECT_GT(v.normal[2], 0.0f);  // counter-clockwise seen from +z
    field.heights.pop_back();
    EXPECT_TRUE(hfield_mesh(field).indices.empty());  // too few samples: nothing
}

TEST(GeometryMesh, TheTerrainOfAModelGetsAMeshAsItsOtherGeometriesDo) {
    auto model = velorin::loader::load_model(std::string(VELORIN_MODELS_DIR) + "/terrain_robot.kvr.json");
    ASSERT_TRUE(model);
    const auto viewer = velorin_hl::model::view::SceneTreeViewer::create(*model);
    ASSERT_TRUE(viewer);
    const auto* meshes = model->try_get<velorin_hl::model::mesh::MeshModelSet>();
    const auto* hfields = model->try_get<velorin_core::model::hfield::HFieldAssets>();
    const auto& geometries = viewer->apparent().geometries;
    ASSERT_FALSE(geometries.empty());
    for (size_t i = 0; i < geometries.size(); ++i) {
        const auto shaped = geometry_mesh(geometries[i].geometry, meshes, hfields, 100.0f, false);
        EXPECT_TRUE(shaped && !shaped->mesh.indices.empty()) << "geometry " << i;
    }
}

}  // namespace
}  // namespace velorin_render
