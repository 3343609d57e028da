// Bad input refuses with its message and changes nothing.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

// Hands the renderer meshes, textures, materials and frames with one fault each and compares the
// whole error string. The first test registers nothing successfully, so id 0 is still unknown when
// the material checks name it. The second registers one mesh and one material, derives its faulty
// frames from a good one, and renders the good one last on the same renderer to show that the
// refusals left it usable.
TEST_F(GpuTest, RefusesBadMeshesTexturesAndMaterials) {
    MeshData mesh = box_mesh(1, 1, 1);
    // The box has 24 vertices, so 23 is the last valid index and 24 is the first one past the end.
    mesh.indices[4] = 24;
    EXPECT_EQ(renderer_->add_mesh(mesh).error(), "mesh index 24 is out of its 24 vertices");
    EXPECT_EQ(renderer_->add_mesh(MeshData{}).error(), "mesh has no triangles");
    EXPECT_EQ(renderer_->add_texture({2, 2, TextureFormat::Rgba8Srgb, std::vector<uint8_t>(15)}).error(),
              "texture of 2x2 needs 16 bytes, got 15");
    // One texel of four 32-bit floats takes 16 bytes; the 4 given would only fill an 8-bit texel.
    EXPECT_EQ(renderer_->add_texture({1, 1, TextureFormat::Rgba32Float, std::vector<uint8_t>(4)}).error(),
              "texture of 1x1 needs 16 bytes, got 4");
    EXPECT_EQ(renderer_->add_material(Material{.base_color_texture = 0}).error(), "material names unknown texture 0");
    EXPECT_EQ(renderer_->set_material(0, Material{}).error(), "instance names unknown material 0");
}

TEST_F(GpuTest, RefusesABadFrameWhole) {
    const auto mesh = renderer_->add_mesh(box_mesh(1, 1, 1));
    const auto material = renderer_->add_material(Material{});
    ASSERT_TRUE(mesh && material);
    struct Case {
        Frame frame;
        View view;
        const char* message;
    };
    Frame good;
    good.instances.push_back({*mesh, *material});
    Frame unknown_mesh = good;
    // The good instance stays in front, so the check has to look past the first instance.
    unknown_mesh.instances.push_back({7, *material});
    Frame unknown_material = good;
    unknown_material.instances.push_back({*mesh, 3});
    Frame bad_group = good;
    bad_group.instances[0].group = 8;
    const std::vector<Case> cases = {
        {unknown_mesh, View{}, "instance names unknown mesh 7"},
        {unknown_material, View{}, "instance names unknown material 3"},
        {bad_group, View{}, "instance display group 8 is not below 8"},
        {good, View{.msaa = 2}, "msaa must be 1 or 4, got 2"},
        {good, View{.width = 0}, "view size 0x48 is not within 1..16384"},
    };
    for (const Case& c : cases) {
        const auto result = renderer_->render(c.frame, std::span(&c.view, 1));
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error(), c.message);
    }
    View view;
    EXPECT_TRUE(renderer_->render(good, std::span(&view, 1)));
}

}  // namespace
}  // namespace velor_pbr::testing
