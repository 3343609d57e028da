/*
 * Checks how scene lights and materials turn into the renderer's own types, comparing plain values
 * without a GPU device. A light is converted from its description, the pose of its parent and the
 * scene's shadow switch, and comes back as a light or an error text. Materials are converted
 * directly, with no error path. Both kinds of test change one description step by step and convert
 * it again, so settings made earlier still hold in later checks.
 */
#include "velorin_render/scene_lights.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velorin_render {
namespace {

namespace kvr = korvane_scene_descriptor::visuals;
using velor_pbr::Vec3;

void expect_near(const Vec3& a, const Vec3& b) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-6f) << k;
}

TEST(ConvertLight, DirectionsTheirLengthsAndTheAllZeroDefault) {
    kvr::Light light;
    light.type_ = kvr::DirectionalLightDesc{};
    // Exactly zero counts as "not given" and becomes straight down, whereas the tiny vector
    // further on is an error.
    light.direction = Vec3{{0.0f, 0.0f, 0.0f}};
    auto zero = convert_light(light, {}, true);
    ASSERT_TRUE(zero) << zero.error();
    expect_near(zero->direction, Vec3{{0, 0, -1}});
    // Length 2 comes out as length 1.
    light.direction = Vec3{{0.0f, 0.0f, -2.0f}};
    expect_near(convert_light(light, {}, true)->direction, Vec3{{0, 0, -1}});
    // Not zero, so the default doesn't apply, yet too short to yield a direction.
    light.direction = Vec3{{0.0f, 0.0f, 1e-7f}};
    const auto tiny = convert_light(light, {}, true);
    ASSERT_FALSE(tiny);
    EXPECT_EQ(tiny.error(), "invalid direction: [0.0, 0.0, 1e-7]");
}

TEST(ConvertLight, RidesOnItsParentAndKeepsItsKindsSettings) {
    kvr::Light light;
    light.type_ = kvr::SpotLightDesc{.intensity = 500.0f, .outer_angle = 30.0f, .inner_angle = 20.0f, .range = 7.0f};
    light.position = Vec3{{1.0f, 0.0f, 0.0f}};
    light.direction = Vec3{{1.0f, 0.0f, 0.0f}};
    light.cast_shadows = true;
    // A quarter turn about Z and a lift: +X becomes +Y.
    const ParentPose parent{velor_pbr::Quat::from_axis_angle(Vec3{{0, 0, 1}}, 1.5707963f), Vec3{{0, 0, 2}}};
    const auto spot = convert_light(light, parent, false);
    ASSERT_TRUE(spot) << spot.error();
    EXPECT_EQ(spot->kind, velor_pbr::LightKind::Spot);
    // (1, 0, 0) turns to (0, 1, 0) and is then lifted by 2. The direction is turned only, never
    // moved.
    expect_near(spot->position, Vec3{{0, 1, 2}});
    expect_near(spot->direction, Vec3{{0, 1, 0}});
    // Degrees in the scene, radians in the renderer: 30 becomes about 0.5236.
    EXPECT_FLOAT_EQ(spot->outer_angle, 30.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(spot->range, 7.0f);
    EXPECT_FALSE(spot->shadows);  // the scene's shadows are off

    // A rectangular light becomes a spot light: intensity 10 gives about 157.08, and the outer
    // angle is 85 degrees in radians. cast_shadows is still set from above, so with the scene's
    // shadows on it now takes effect.
    light.type_ = kvr::RectLightDesc{.intensity = 10.0f};
    const auto rect = convert_light(light, {}, true);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->kind, velor_pbr::LightKind::Spot);
    EXPECT_FLOAT_EQ(rect->intensity, 10.0f * 3.14159265f * 5.0f);
    EXPECT_FLOAT_EQ(rect->outer_angle, 1.4835298f);
    EXPECT_TRUE(rect->shadows);
}

TEST(ConvertMaterial, ColoursEmissionAndTheTextureCoordinateMap) {
    kvr::Material material;
    material.color = kvr::Color{{1.0f, 0.5f, 0.0f, 0.25f}};
    material.emissive = kvr::Color{{1.0f, 0.0f, 0.0f, 1.0f}};
    material.tex_repeat = {2.0f, 3.0f};
    material.tex_translation = {0.25f, 0.5f};
    material.both_side = true;
    velor_pbr::Material out = convert_material(material);
    EXPECT_FLOAT_EQ(out.base_color[0], 1.0f);
    // Colour channels go from sRGB to linear, 0.5 to about 0.214; alpha 0.25 is kept as it is.
    EXPECT_NEAR(out.base_color[1], 0.21404f, 1e-4f);
    EXPECT_FLOAT_EQ(out.base_color[3], 0.25f);
    EXPECT_EQ(out.emissive, (std::array<float, 4>{1000.0f, 0.0f, 0.0f, 1000.0f}));
    EXPECT_TRUE(out.double_sided);
    // Repeat ignored without tex_uniform; the translation stays.
    EXPECT_EQ(out.uv_linear, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(out.uv_offset, (std::array<float, 2>{0.25f, 0.5f}));
    material.tex_uniform = true;
    material.tex_translation = {0.0f, 0.0f};
    material.tex_origin = kvr::TexcoordOrigin::BottomLeft;
    out = convert_material(material);
    // A bottom-left origin flips v after the repeat: v becomes 1 - 3v, hence the -3 here and the
    // offset of 1 below.
    EXPECT_EQ(out.uv_linear, (std::array<float, 4>{2.0f, 0.0f, 0.0f, -3.0f}));
    EXPECT_EQ(out.uv_offset, (std::array<float, 2>{0.0f, 1.0f}));
    material.alpha_mode = kvr::alpha_mode::Mask{0.3f};
    out = convert_material(material);
    EXPECT_EQ(out.alpha_mode, velor_pbr::AlphaMode::Mask);
    EXPECT_FLOAT_EQ(out.alpha_cutoff, 0.3f);
}

}  // namespace
}  // namespace velorin_render
