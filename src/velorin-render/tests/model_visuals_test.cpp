// A models/ scene through the user's loader (every compile plug-in), drawn on
// the GPU: these cases need a Vulkan device and fail without one.
#include "velorin_render/model_visuals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "drawn_scene.hpp"
#include "velorin_hl/model/mesh_model_set.hpp"

namespace velorin_render {
namespace {

TEST(ModelVisuals, FourWorldsOfBoxesAndCapsulesSideBySide) {
    testing::DrawnScene scene;
    ASSERT_NO_FATAL_FAILURE(
        testing::draw_scene(std::string(VELORIN_MODELS_DIR) + "/boxes_capsules.kvr.json", {}, scene));
    EXPECT_EQ(scene.visuals->drawn_geometry_count(), 5u);

    constexpr uint32_t kWorlds = 4;
    const auto worlds = testing::initial_worlds(*scene.model, kWorlds);
    const auto offsets = scene.visuals->grid_offsets(worlds[0], kWorlds);
    ASSERT_EQ(offsets.size(), kWorlds);
    EXPECT_EQ(std::set<float>({offsets[0][0], offsets[1][0]}).size(), 2u);
    EXPECT_EQ(std::set<float>({offsets[0][1], offsets[2][1]}).size(), 2u);
    const velor_pbr::Frame frame = scene.visuals->frame(worlds, offsets);
    ASSERT_EQ(frame.instances.size(), 5u * kWorlds);
    // The first box of world 2 sits at its scene position, moved by nothing yet: offsets apply when drawn.
    EXPECT_FLOAT_EQ(frame.instances[2 * 5 + 1].transform(2, 3), frame.instances[1].transform(2, 3));
    EXPECT_EQ(frame.lights.size(), 1u);  // the scene has none: one default sun
    // The 5 x 5 ground of each world shrinks to its cell of the grid; nothing else is scaled.
    const float cell = offsets[1][0] - offsets[0][0];
    ASSERT_LT(cell, 10.0f);
    for (uint32_t w = 0; w < kWorlds; ++w) {
        uint32_t grounds = 0;
        for (uint32_t i = 0; i < 5; ++i) {
            const auto& m = frame.instances[w * 5 + i].transform;
            const float x_scale = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0) + m(2, 0) * m(2, 0));
            if (std::fabs(x_scale - 1.0f) < 1e-5f) continue;
            ++grounds;
            EXPECT_NEAR(5.0f * x_scale, 0.5f * cell, 1e-4f);
        }
        EXPECT_EQ(grounds, 1u) << "world " << w;
    }

    velor_pbr::View view = scene.visuals->system_view(frame, kWorlds, 64, 48);
    auto images = scene.renderer->render(frame, std::span(&view, 1));
    ASSERT_TRUE(images) << images.error();
    std::set<std::array<uint8_t, 4>> colours;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) colours.insert(images->front().pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10u);  // ground, lit and shaded sides, shadows
}

// Each world's own camera sees its world only: with the worlds apart by their
// render offsets, every world's image is the same.
TEST(ModelVisuals, SceneCamerasOfEveryWorldSeeTheirOwnWorld) {
    const auto path = testing::scene_file("camera_scene.xml",
                                          "<mujoco><worldbody><camera name='top' pos='0 0 3'/>"
                                          "<geom type='box' size='0.3 0.3 0.3' pos='0.2 0 0' rgba='1 0 0 1'/>"
                                          "<body pos='0 0 0.5'><freejoint/><geom type='sphere' size='0.1'/></body>"
                                          "</worldbody></mujoco>");
    testing::DrawnScene scene;
    ASSERT_NO_FATAL_FAILURE(testing::draw_scene(path, {}, scene));
    const auto worlds = testing::initial_worlds(*scene.model, 3);
    const auto offsets = scene.visuals->grid_offsets(worlds[0], 3);
    const velor_pbr::Frame frame = scene.visuals->frame(worlds, offsets);
    EXPECT_EQ(scene.visuals->scene_views(worlds, offsets, "side", 64, 48).error(), "camera \"side\" not found");
    auto views = scene.visuals->scene_views(worlds, offsets, "top", 64, 48);
    ASSERT_TRUE(views) << views.error();
    ASSERT_EQ(views->size(), 3u);
    auto images = scene.renderer->render(frame, *views);
    ASSERT_TRUE(images) << images.error();
    EXPECT_EQ((*images)[1].rgba, (*images)[0].rgba);
    EXPECT_EQ((*images)[2].rgba, (*images)[0].rgba);
    // The box lies to the right of the centre: red there, background at the far left.
    const auto box = (*images)[0].pixel(40, 24);
    EXPECT_GT(box[0], 2 * box[1]);
    EXPECT_NE((*images)[0].pixel(1, 24), box);
}

// A spot light riding on a body and a directional light, in three worlds: each
// world's own spot light on its own layers, or world 0's lighting every world;
// the directional light once, world 0's, either way.
TEST(ModelVisuals, SharedLightsAreWorldZerosLightingEveryWorld) {
    const auto path = testing::scene_file("lit_scene.xml",
                                          "<mujoco><worldbody>"
                                          "<light directional='true' dir='0 0 -1'/>"
                                          "<body name='lamp' pos='0 0 1'><freejoint/><geom type='sphere' size='0.1'/>"
                                          "<light pos='0 0 0.5' dir='0 0 -1'/></body>"
                                          "</worldbody></mujoco>");
    constexpr uint32_t kWorlds = 3;
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "shared" : "each world's own");
        VisualOptions options;
        options.share_lights = share;
        testing::DrawnScene scene;
        ASSERT_NO_FATAL_FAILURE(testing::draw_scene(path, options, scene));
        auto worlds = testing::initial_worlds(*scene.model, kWorlds);
        const std::vector<velor_pbr::Vec3> offsets{{{0.0f, 0.0f, 0.0f}}, {{5.0f, 0.0f, 0.0f}}, {{10.0f, 0.0f, 0.0f}}};
        const velor_pbr::Frame frame = scene.visuals->frame(worlds, offsets);
        std::vector<const velor_pbr::Light*> spots;
        uint32_t suns = 0;
        for (const auto& light : frame.lights) {
            if (light.kind == velor_pbr::LightKind::Directional) {
                ++suns;
                EXPECT_EQ(light.world, std::optional<uint32_t>(0));
                EXPECT_TRUE(light.layers.empty());
            } else {
                spots.push_back(&light);
            }
        }
        EXPECT_EQ(suns, 1u);
        ASSERT_EQ(spots.size(), share ? 1u : kWorlds);
        for (uint32_t w = 0; w < spots.size(); ++w) {
            EXPECT_EQ(spots[w]->world, std::optional<uint32_t>(w));
            EXPECT_NEAR(spots[w]->position[2], 1.5f, 1e-5f);  // on its body, at its world's pose
            if (share) {
                EXPECT_TRUE(spots[w]->layers.empty());  // every world's instances, grounds too
            } else {
                EXPECT_EQ(spots[w]->layers, velor_pbr::world_layers(w, kWorlds, velor_pbr::kLayersPerWorld));
            }
        }
    }
}

// The compiled model keeps the textures its materials name, for the renderer to bind.
TEST(ModelVisuals, TheCompiledModelKeepsTheScenesTextures) {
    const auto path = testing::scene_file(
        "textured_scene.xml",
        "<mujoco><asset><texture name='grid' type='2d' builtin='checker' width='8' height='8'/>"
        "<material name='tiles' texture='grid'/></asset>"
        "<worldbody><geom type='plane' size='1 1 0.1' material='tiles'/></worldbody></mujoco>");
    auto model = velorin::loader::load_model(path);
    ASSERT_TRUE(model);
    const auto& meshes = model->get<velorin_hl::model::mesh::MeshModelSet>();
    EXPECT_EQ(meshes.textures.count("grid"), 1u);
    ASSERT_EQ(meshes.materials.count("tiles"), 1u);
    EXPECT_EQ(meshes.materials.at("tiles").texture_name, std::optional<std::string>("grid"));
}

}  // namespace
}  // namespace velorin_render
