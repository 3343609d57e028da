#include "velor_pbr/render_layers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velor_pbr/transform.hpp"

namespace velor_pbr {
namespace {

using Layers = std::vector<uint32_t>;

TEST(RenderLayers, WorldThreeOfFourWithGroupsZeroAndTwo) {
    const uint32_t groups[] = {0, 2};
    EXPECT_EQ(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld).layers(), (Layers{24, 26, 56, 58}));
    EXPECT_EQ(calculate_system_camera_render_layers(groups, 4, kLayersPerWorld).layers(),
              (Layers{0, 2, 8, 10, 16, 18, 24, 26, 32, 34}));
    EXPECT_TRUE(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld)
                    .intersects(render_layers_for_mesh(3, 2)));
    EXPECT_FALSE(calculate_scene_camera_render_layers(groups, 3, 4, kLayersPerWorld)
                     .intersects(render_layers_for_mesh(2, 2)));
}

TEST(RenderLayers, EmptyCasesAndTheDefaultSystemLayers) {
    const uint32_t groups[] = {1};
    EXPECT_TRUE(calculate_system_camera_render_layers(groups, 0, kLayersPerWorld).empty());
    EXPECT_EQ(calculate_scene_camera_render_layers(groups, 0, 0, kLayersPerWorld).layers(), (Layers{1}));
    EXPECT_TRUE(calculate_system_camera_render_layers({}, 3, kLayersPerWorld).empty());
    EXPECT_TRUE(default_system_render_layers(0, kLayersPerWorld).empty());
    EXPECT_EQ(default_system_render_layers(2, kLayersPerWorld).layers(), (Layers{0, 1, 2, 8, 9, 10, 16, 17, 18}));
}

TEST(Projection, ReversedInfiniteDepthMapsNearToOneAndFarTowardZero) {
    const Mat4 p = perspective_infinite_reversed(1.0f, 1.5f, 0.1f);
    EXPECT_FLOAT_EQ(transform_point(p, Vec3{{0.0f, 0.0f, -0.1f}})[2], 1.0f);
    EXPECT_FLOAT_EQ(transform_point(p, Vec3{{0.0f, 0.0f, -10.0f}})[2], 0.01f);
    EXPECT_GT(transform_point(p, Vec3{{0.0f, 0.0f, -1e6f}})[2], 0.0f);
    const Mat4 o = orthographic_reversed(2.0f, 1.0f, 1.0f, 5.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -1.0f}})[2], 1.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -5.0f}})[2], 0.0f);
    EXPECT_FLOAT_EQ(transform_point(o, Vec3{{2.0f, 1.0f, -5.0f}})[0], 1.0f);
}

TEST(Projection, RotationFromNegativeZReachesTheDirection) {
    for (const Vec3& d : {Vec3{{0, 0, -1}}, Vec3{{1, 0, 0}}, Vec3{{0, 0, 1}}, Vec3{{0.6f, 0.0f, -0.8f}}}) {
        const Vec3 r = rotation_from_negative_z(d).rotation_matrix() * Vec3{{0, 0, -1}};
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(r[a], d[a], 1e-6f);
    }
}

}  // namespace
}  // namespace velor_pbr
