// Scene materials with their texture layers through the renderer (GPU), and
// the textures they name kept by the compiled model.
#include "velorin_render/material_creation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "gpu_fixture.hpp"
#include "support/log_capture.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_render {
namespace {

namespace kvr = korvane_scene_descriptor::visuals;

// Gives each test a renderer on a real device, a table of named textures and a capture of warnings
// from the material code. Tests compare results with the table's image handles.
class MaterialCreation : public velor_pbr::testing::DeviceTest<velor_pbr::Renderer> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal assertion inside the base SetUp leaves only that function, so without this check
        // the loop below would go on to use renderer_.
        if (HasFatalFailure()) return;
        for (const char* name : {"a", "b", "rough", "metal", "orm"}) {
            // The five textures hold the same pixel, so the tests can tell them apart by handle
            // only, not by colour.
            textures_[name] = {*renderer_->add_texture({1, 1, velor_pbr::TextureFormat::Rgba8Srgb, {9, 9, 9, 255}}),
                               kvr::TextureType::D2};
        }
        // The image itself is the plain 2D one of "a"; only the type beside it says skybox, so
        // that type is what gets the layer refused.
        textures_["sky"] = {textures_["a"].image, kvr::TextureType::Skybox};
        // An empty message list counts as a pass below, so the capture must first be known to
        // work.
        ASSERT_TRUE(log_.initialized());
        ASSERT_TRUE(log_.active());
    }

    static kvr::Material material(std::optional<std::string> texture, std::vector<kvr::Layer> layers) {
        kvr::Material m;
        m.texture_name = std::move(texture);
        m.layers = std::move(layers);
        return m;
    }

    TextureTable textures_;
    velor_log_test::LogCapture log_{"velorin_render::material_creation", velor_log::Level::Warn};
};

TEST_F(MaterialCreation, TheTextureNameWinsAndSharedPairsShareOnePlaceholder) {
    using R = kvr::MaterialRole;
    // pair1 and pair2 name the same two textures, rough_only lacks the metallic one, and packed
    // brings an Orm layer next to its roughness.
    const std::unordered_map<std::string, kvr::Material> materials = {
        {"first", material("a", {{"b", R::Rgb}})},
        {"pair1", material(std::nullopt, {{"rough", R::Roughness}, {"metal", R::Metallic}})},
        {"pair2", material(std::nullopt, {{"rough", R::Roughness}, {"metal", R::Metallic}})},
        {"rough_only", material(std::nullopt, {{"rough", R::Roughness}})},
        {"packed", material(std::nullopt, {{"orm", R::Orm}, {"rough", R::Roughness}})},
    };
    auto created = create_materials(materials, textures_, *renderer_);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->materials.size(), 5u);
    // One entry serves pair1 and pair2, the other rough_only; first and packed add none. The input
    // map is unordered, so the checks below must not depend on which entry comes first.
    ASSERT_EQ(created->pending.size(), 2u);
    for (const PendingOrmSynthesis& entry : created->pending) {
        EXPECT_EQ(entry.roughness, textures_["rough"].image);
        // An absent metallic makes both sides false; a present one must be the "metal" image.
        EXPECT_EQ(entry.metallic.has_value(), entry.metallic == textures_["metal"].image);
    }
    EXPECT_NE(created->pending[0].target, created->pending[1].target);
    // The placeholder takes the synthesised pixels under its id.
    EXPECT_TRUE(renderer_->replace_texture(created->pending[0].target,
                                           {2, 2, velor_pbr::TextureFormat::Rgba8Linear, std::vector<uint8_t>(16, 128)}));
    // No warning, although first has both a texture name and an Rgb layer, and packed both Orm and
    // Roughness.
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(MaterialCreation, MissingAndCubeTexturesAreLoggedAndLeftOut) {
    using R = kvr::MaterialRole;
    const std::unordered_map<std::string, kvr::Material> materials = {
        {"m", material("nowhere", {{"sky", R::Rgb}})}};
    auto created = create_materials(materials, textures_, *renderer_);
    // Textures that can't be used are left out with a warning; the creation as a whole still
    // succeeds.
    ASSERT_TRUE(created) << created.error();
    // ElementsAre also fixes the order: the material's own texture name is reported before its
    // layers.
    EXPECT_THAT(log_.messages(),
                testing::ElementsAre("Texture \"nowhere\" not found",
                                     "StandardMaterial does not support cube-map or skybox images: \"sky\""));
}

// The compiled model keeps the textures its materials name, for the renderer to bind.
TEST(SceneMaterials, TheCompiledModelKeepsTheScenesTextures) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "textured_scene.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path) << "<mujoco><asset><texture name='grid' type='2d' builtin='checker' width='8' height='8'/>"
                           "<material name='tiles' texture='grid'/></asset>"
                           "<worldbody><geom type='plane' size='1 1 0.1' material='tiles'/></worldbody></mujoco>";
    auto model = velorin::loader::load_model(path);
    // Removed before the assertions, so a failed load leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(model);
    const auto& meshes = model->get<velorin_hl::model::mesh::MeshModelSet>();
    EXPECT_EQ(meshes.textures.count("grid"), 1u);
    // An assertion, since at() on the next line would throw for a missing name.
    ASSERT_EQ(meshes.materials.count("tiles"), 1u);
    EXPECT_EQ(meshes.materials.at("tiles").texture_name, std::optional<std::string>("grid"));
}

}  // namespace
}  // namespace velorin_render
