/*
 * Pins exact numbers for three calculations the renderer depends on: which render layers a camera
 * sees, how projections and rotations map points, and how lights share out shadow-map layers. The
 * layer tests go from world and group indices to flat layer numbers, then check overlap with a
 * mesh's layers. The shadow tests pass lights, a view, a bounding sphere and a map size to
 * plan_shadows, then read back a flat layer list that lights index by first layer and count. Tests
 * share no state, so they can run in any order.
 */
#include "velor_pbr/render_layers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velor_pbr/shadow_plan.hpp"
#include "velor_pbr/transform.hpp"

namespace velor_pbr {
namespace {

using Layers = std::vector<uint32_t>;

TEST(RenderLayers, WorldThreeOfFourWithGroupsZeroAndTwo) {
    const uint32_t groups[] = {0, 2};
    // The numbers imply eight layers per world: world 3 starts at 3 * 8 = 24, and its second block
    // at (4 + 3) * 8 = 56. Groups 0 and 2 are offsets within each block.
    EXPECT_EQ(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld).layers(), (Layers{24, 26, 56, 58}));
    // A system camera covers the block of each of the four worlds plus one more block, which
    // starts at 4 * 8 = 32.
    EXPECT_EQ(calculate_system_camera_render_layers(groups, 4, kLayersPerWorld).layers(),
              (Layers{0, 2, 8, 10, 16, 18, 24, 26, 32, 34}));
    EXPECT_TRUE(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld)
                    .intersects(render_layers_for_mesh(3, 2)));
    // The group matches but the world differs, so a camera must not see a neighbouring world's
    // meshes.
    EXPECT_FALSE(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld)
                     .intersects(render_layers_for_mesh(2, 2)));
}

TEST(RenderLayers, EmptyCasesAndTheDefaultSystemLayers) {
    const uint32_t groups[] = {1};
    EXPECT_TRUE(calculate_system_camera_render_layers(groups, 0, kLayersPerWorld).empty());
    // With zero worlds both blocks start at 0, so group 1 gives layer 1 once, not twice.
    EXPECT_EQ(calculate_scene_camera_render_layers(groups, 0, 0, kLayersPerWorld).layers(), (Layers{1}));
    EXPECT_TRUE(calculate_system_camera_render_layers({}, 3, kLayersPerWorld).empty());
    EXPECT_TRUE(default_system_render_layers(0, kLayersPerWorld).empty());
    EXPECT_EQ(default_system_render_layers(2, kLayersPerWorld).layers(), (Layers{0, 1, 2, 8, 9, 10, 16, 17, 18}));
}

TEST(Projection, ReversedInfiniteDepthMapsNearToOneAndFarTowardZero) {
    const Mat4 p = perspective_infinite_reversed(1.0f, 1.5f, 0.1f);
    EXPECT_FLOAT_EQ(transform_point(p, Vec3{{0.0f, 0.0f, -0.1f}})[2], 1.0f);
    // Depth is near / distance, here 0.1 / 10. It approaches zero without reaching it, since there
    // is no far plane.
    EXPECT_FLOAT_EQ(transform_point(p, Vec3{{0.0f, 0.0f, -10.0f}})[2], 0.01f);
    EXPECT_GT(transform_point(p, Vec3{{0.0f, 0.0f, -1e6f}})[2], 0.0f);
    const Mat4 o = orthographic_reversed(2.0f, 1.0f, 1.0f, 5.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -1.0f}})[2], 1.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -5.0f}})[2], 0.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -5.0f}})[0], 1.0f);
}

TEST(Projection, RotationFromNegativeZReachesTheDirection) {
    // The third direction is exactly opposite to -Z, where a cross product gives no rotation axis,
    // so it needs its own handling.
    for (const Vec3& d : {Vec3{{0, 0, -1}}, Vec3{{1, 0, 0}}, Vec3{{0, 0, 1}}, Vec3{{0.6f, 0.0f, -0.8f}}}) {
        const Vec3 r = rotation_from_negative_z(d).rotation_matrix() * Vec3{{0, 0, -1}};
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(r[a], d[a], 1e-6f);
    }
}

TEST(ShadowPlan, LayersPerLightKindAndEachPointFaceLooksAlongItsAxis) {
    std::vector<Light> lights(3);
    lights[0] = {.kind = LightKind::Point, .position = Vec3{{1, 2, 3}}, .shadows = true};
    lights[1] = {.kind = LightKind::Directional, .shadows = false};
    lights[2] = {.kind = LightKind::Spot, .position = Vec3{{0, 0, 5}}, .shadows = true};
    const ShadowPlan plan = plan_shadows(lights, ShadowView{}, Vec3::zero(), 2.0f, 1024);
    // Six point faces, none for the unshadowed light, and one spot layer. This asserts rather than
    // expects because the loop below indexes the list.
    ASSERT_EQ(plan.layers.size(), 7u);
    EXPECT_EQ(plan.lights[0].layer_count, 6u);
    EXPECT_EQ(plan.lights[1].layer_count, 0u);
    EXPECT_EQ(plan.lights[2].first_layer, 6u);
    const Vec3 axes[6] = {{{1, 0, 0}}, {{-1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}, {{0, 0, 1}}, {{0, 0, -1}}};
    for (int face = 0; face < 6; ++face) {
        const Vec3 ahead = lights[0].position + 2.0f * axes[face];
        // Keeps w, so the divide is done by hand below; x and y near zero mean the point lies on
        // the face's centre line.
        const auto clip = transform(plan.layers[face].view_projection, {ahead[0], ahead[1], ahead[2], 1.0f});
        EXPECT_NEAR(clip[0] / clip[3], 0.0f, 1e-5f) << face;
        EXPECT_NEAR(clip[1] / clip[3], 0.0f, 1e-5f) << face;
        EXPECT_NEAR(clip[2] / clip[3], 0.05f, 1e-5f) << face;  // near 0.1 at distance 2
    }
    // 43 point lights would need 258 layers: the last goes unshadowed, the 42 before it keep theirs.
    std::vector<Light> points(43, Light{.kind = LightKind::Point, .shadows = true});
    const ShadowPlan crowded = plan_shadows(points, ShadowView{}, Vec3::zero(), 1.0f, 64);
    EXPECT_EQ(crowded.layers.size(), 252u);
    EXPECT_EQ(crowded.lights[41].layer_count, 6u);
    EXPECT_EQ(crowded.lights[42].layer_count, 0u);
}

TEST(ShadowPlan, LayersPastSixteenShareTheTexelsOfSixteen) {
    EXPECT_EQ(shadow_layer_size(0, 2048), 2048u);
    EXPECT_EQ(shadow_layer_size(16, 2048), 2048u);
    // 64 layers of 1024 squared hold as many texels as 16 of 2048 squared.
    EXPECT_EQ(shadow_layer_size(64, 2048), 1024u);
    EXPECT_EQ(shadow_layer_size(17, 2048), 1986u);  // floor(2048 * sqrt(16 / 17))
    // The scaled size would be 0.25, which floors to zero, so the result is held at one texel.
    EXPECT_EQ(shadow_layer_size(256, 1), 1u);
}

TEST(ShadowPlan, DirectionalCascadesReachAsFarAsTheSceneDoes) {
    const std::vector<Light> sun{{.kind = LightKind::Directional, .shadows = true}};
    // A view along -Z from the origin; a scene 200 units deep gets every cascade.
    const ShadowPlan deep = plan_shadows(sun, ShadowView{}, Vec3{{0, 0, -100}}, 100.0f, 2048);
    ASSERT_EQ(deep.lights[0].layer_count, 4u);
    const auto far = deep.lights[0].cascade_far;
    EXPECT_FLOAT_EQ(far[0], 10.0f);
    // Splits grow by a constant ratio from 10 to 150: about 24.7, then 60.8.
    EXPECT_NEAR(far[1], 10.0f * std::pow(15.0f, 1.0f / 3.0f), 1e-3f);
    EXPECT_NEAR(far[2], 10.0f * std::pow(15.0f, 2.0f / 3.0f), 1e-3f);
    EXPECT_FLOAT_EQ(far[3], 150.0f);
    // Nearer cascades have finer texels.
    EXPECT_LT(deep.lights[0].cascade_texel[0], deep.lights[0].cascade_texel[1]);
    // A scene ending 5 units ahead needs the first only, over the scene's own sphere.
    const ShadowPlan near = plan_shadows(sun, ShadowView{}, Vec3{{0, 0, -3}}, 2.0f, 2048);
    ASSERT_EQ(near.lights[0].layer_count, 1u);
    // The sphere's diameter, 2 * 2 = 4 units, spread over 2048 texels.
    EXPECT_FLOAT_EQ(near.lights[0].cascade_texel[0], 4.0f / 2048.0f);
}

}  // namespace
}  // namespace velor_pbr
