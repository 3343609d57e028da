// Rendered images against known answers and a CPU reference, written as PNG
// and read back as a user's file would be.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "reference_raycast.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

constexpr std::array<uint8_t, 4> kClear{20, 40, 60, 255};

View camera_view(Vec3 position, Quat rotation, ToneMapping tone_mapping = ToneMapping::AcesFitted) {
    View view;
    view.camera.position = position;
    view.camera.rotation = rotation;
    view.camera.fovy = 2.0f * std::atan(0.5f);
    view.tone_mapping = tone_mapping;
    view.clear_color = {kClear[0], kClear[1], kClear[2]};
    return view;
}

// Looking straight down the -Z axis from above.
View top_view(float height, ToneMapping tone_mapping = ToneMapping::AcesFitted) {
    return camera_view(Vec3{{0.0f, 0.0f, height}}, Quat::identity(), tone_mapping);
}

Vec3 unit(Vec3 v) { return (1.0f / korvane_math::norm(v)) * v; }

struct UnlitCase {
    const char* name;
    uint32_t msaa;
    bool depth_prepass;
};

class UnlitBox : public GpuTest, public ::testing::WithParamInterface<UnlitCase> {};

TEST_P(UnlitBox, IsExactlyItsColourAtTheCentreAndTheClearColourInTheCorners) {
    const auto mesh = renderer_->add_mesh(box_mesh(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(mesh) << mesh.error();
    const auto material = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
    ASSERT_TRUE(material) << material.error();
    Frame frame;
    frame.instances.push_back({*mesh, *material, compose(Vec3::zero(), Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.3f))});
    View view = top_view(3.0f, ToneMapping::None);
    view.msaa = GetParam().msaa;
    view.depth_prepass = GetParam().depth_prepass;
    const RenderedImage image = through_png(render_one(frame, view), GetParam().name);
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    EXPECT_EQ(image.pixel(32, 24), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 47u}, {63u, 47u}}) EXPECT_EQ(image.pixel(x, y), kClear);
}

INSTANTIATE_TEST_SUITE_P(Passes, UnlitBox,
                         ::testing::Values(UnlitCase{"single_sample", 1, false}, UnlitCase{"msaa4", 4, false},
                                           UnlitCase{"prepass", 1, true}, UnlitCase{"msaa4_prepass", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpuTest, LambertianSphereMatchesTheCpuReference) {
    const MeshData sphere = sphere_mesh(1.0f, 48, 24);
    const auto mesh = renderer_->add_mesh(sphere);
    const std::array<float, 3> base{0.8f, 0.6f, 0.4f};
    const auto material = renderer_->add_material(
        Material{.base_color = {base[0], base[1], base[2], 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(mesh && material);
    Light sun{.kind = LightKind::Directional, .intensity = 8.0f, .direction = unit(Vec3{{-0.3f, 0.5f, -0.8f}})};
    Frame frame;
    const Mat4 placed = compose(Vec3{{0.1f, 0.0f, 0.0f}}, Quat::identity());
    frame.instances.push_back({*mesh, *material, placed});
    frame.lights.push_back(sun);
    View view = camera_view(Vec3{{0.0f, -3.5f, 1.5f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.17f));
    const RenderedImage gpu = through_png(render_one(frame, view), "lambert_sphere");
    const RenderedImage cpu = reference_image({{&sphere, placed, base}}, frame.lights, view);
    EXPECT_GE(share_within(gpu, cpu, 2), 0.995);
    // The sphere fills a good part of the view and is lit unevenly.
    EXPECT_NE(gpu.pixel(32, 24), gpu.pixel(26, 18));
    EXPECT_NE(gpu.pixel(32, 24), kClear);
}

TEST_F(GpuTest, TexturedPlaneMatchesTheCpuReference) {
    // A smooth pattern: neighbouring texels differ little, as filtering precision needs.
    TextureData texture{16, 16, TextureFormat::Rgba8Srgb, {}};
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            texture.pixels.insert(texture.pixels.end(),
                                  {static_cast<uint8_t>(40 + 12 * x), static_cast<uint8_t>(220 - 10 * y),
                                   static_cast<uint8_t>(100 + 6 * ((x + y) % 8)), 255});
        }
    }
    const auto texture_id = renderer_->add_texture(texture);
    ASSERT_TRUE(texture_id) << texture_id.error();
    const MeshData plane = plane_mesh(1.0f, 1.0f);
    const auto mesh = renderer_->add_mesh(plane);
    const auto material = renderer_->add_material(
        Material{.perceptual_roughness = 1.0f, .reflectance = 0.0f, .base_color_texture = *texture_id});
    ASSERT_TRUE(mesh && material);
    const Mat4 placed = compose(Vec3::zero(), Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.4f));
    Frame frame;
    frame.instances.push_back({*mesh, *material, placed});
    frame.lights.push_back({.kind = LightKind::Directional, .intensity = 5.0f,
                            .direction = unit(Vec3{{0.2f, 0.3f, -1.0f}})});
    View view = camera_view(Vec3{{0.0f, -2.2f, 1.6f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 0.95f));
    const RenderedImage gpu = through_png(render_one(frame, view), "textured_plane");
    const RenderedImage cpu = reference_image({{&plane, placed, {1.0f, 1.0f, 1.0f}, &texture}}, frame.lights, view);
    EXPECT_GE(share_within(gpu, cpu, 2), 0.995);
}

TEST_F(GpuTest, PointAndSpotLightsMatchTheCpuReference) {
    const MeshData plane = plane_mesh(2.0f, 2.0f);
    const auto mesh = renderer_->add_mesh(plane);
    const auto material = renderer_->add_material(
        Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    frame.lights.push_back({.kind = LightKind::Point, .color = {1.0f, 0.5f, 0.2f}, .intensity = 60.0f,
                            .position = Vec3{{-0.8f, 0.3f, 0.7f}}, .range = 3.0f});
    frame.lights.push_back({.kind = LightKind::Spot, .color = {0.3f, 0.6f, 1.0f}, .intensity = 80.0f,
                            .position = Vec3{{0.8f, -0.2f, 1.0f}}, .direction = unit(Vec3{{0.1f, 0.0f, -1.0f}}),
                            .range = 5.0f, .outer_angle = 0.6f, .inner_angle = 0.4f});
    View view = top_view(4.0f);
    const RenderedImage gpu = through_png(render_one(frame, view), "point_spot");
    const RenderedImage cpu = reference_image({{&plane, Mat4::identity(), {0.9f, 0.9f, 0.9f}}}, frame.lights, view);
    EXPECT_GE(share_within(gpu, cpu, 2), 0.995);
}

// World w's instances move by its render offset; a camera of one world sees
// only that world's layers.
// A rough plane of that half size and colour in each of `worlds` worlds at
// offset w x spacing - start along X, each world lit by its own directional
// light on its own layers.
Frame planes_in_worlds(Renderer& renderer, float half, std::array<float, 3> c, uint32_t worlds, float spacing,
                       float start, Mat4 place) {
    const auto mesh = renderer.add_mesh(plane_mesh(half, half));
    const auto material = renderer.add_material(
        Material{.base_color = {c[0], c[1], c[2], 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    EXPECT_TRUE(mesh && material);
    Frame frame;
    if (!mesh || !material) return frame;
    for (uint32_t w = 0; w < worlds; ++w) {
        frame.world_offsets.push_back(Vec3{{spacing * static_cast<float>(w) - start, 0.0f, 0.0f}});
        frame.instances.push_back({*mesh, *material, place, w, 0});
        frame.lights.push_back({.kind = LightKind::Directional, .intensity = 4.0f,
                                .direction = unit(Vec3{{0.3f, 0.1f, -1.0f}}), .world = w,
                                .layers = world_layers(w, worlds, kLayersPerWorld)});
    }
    return frame;
}

// Each world's light on its own layers: world 39's scene camera sees its
// plane lit as world 0's does; one instance reached by more lights than a
// draw takes is lit by the first of them only.
TEST_F(GpuTest, EveryWorldIsLitByItsOwnLightsAndAnInstanceByAWindowOfThem) {
    constexpr uint32_t kWorlds = 40;
    const Frame frame = planes_in_worlds(*renderer_, 1.0f, {0.6f, 0.6f, 0.6f}, kWorlds, 3.0f, 0.0f, Mat4::identity());
    const uint32_t groups[] = {0};
    std::vector<View> views;
    for (uint32_t w : {0u, kWorlds - 1}) {
        View scene = camera_view(Vec3{{3.0f * static_cast<float>(w), 0.0f, 4.0f}}, Quat::identity(),
                                 ToneMapping::None);
        scene.camera.layers = calculate_scene_camera_render_layers(groups, w, kWorlds, kLayersPerWorld);
        views.push_back(scene);
    }
    auto worlds = renderer_->render(frame, views);
    ASSERT_TRUE(worlds) << worlds.error();
    EXPECT_GT((*worlds)[0].pixel(32, 24)[0], 60);
    EXPECT_EQ((*worlds)[1].rgba, (*worlds)[0].rgba);

    // Dim lights on every instance: 40 of them light as the first 32 alone.
    const auto lit_by = [&](size_t count) {
        Frame one;
        one.instances.push_back({frame.instances[0].mesh, frame.instances[0].material, Mat4::identity()});
        for (size_t l = 0; l < count; ++l) {
            one.lights.push_back({.kind = LightKind::Directional, .intensity = 0.1f,
                                  .direction = unit(Vec3{{0.1f * static_cast<float>(l % 5), 0.1f, -1.0f}})});
        }
        return render_one(one, top_view(4.0f, ToneMapping::None));
    };
    const RenderedImage window = lit_by(Renderer::kMaxLights);
    EXPECT_GT(window.pixel(32, 24)[0], lit_by(1).pixel(32, 24)[0]);
    EXPECT_EQ(lit_by(kWorlds).rgba, window.rgba);
}

TEST_F(GpuTest, FourWorldsWithRenderOffsetsGiveTheSameImageShifted) {
    constexpr uint32_t kWorlds = 4;
    // At height 4 with tan(fovy / 2) = 0.5 one unit is 12 pixels.
    const Frame frame = planes_in_worlds(*renderer_, 0.25f, {0.2f, 0.7f, 0.3f}, kWorlds, 1.0f, 1.5f,
                                         compose(Vec3{{0.0f, 0.3f, 0.0f}}, Quat::identity()));
    const uint32_t groups[] = {0};
    std::vector<View> views;
    View system = top_view(4.0f);
    system.camera.layers = calculate_system_camera_render_layers(groups, kWorlds, kLayersPerWorld);
    views.push_back(system);
    for (uint32_t w = 0; w < kWorlds; ++w) {
        View scene = top_view(4.0f);
        scene.camera.layers = calculate_scene_camera_render_layers(groups, w, kWorlds, kLayersPerWorld);
        views.push_back(scene);
    }
    auto images = renderer_->render(frame, views);
    ASSERT_TRUE(images) << images.error();
    const RenderedImage all = through_png((*images)[0], "four_worlds");
    const RenderedImage& first = (*images)[1];
    uint32_t covered = 0;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        const RenderedImage& alone = (*images)[1 + w];
        const uint32_t shift = 12 * w;
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                // World w alone is world 0 alone moved right by its offset.
                const auto expected = x >= shift ? first.pixel(x - shift, y) : kClear;
                ASSERT_EQ(alone.pixel(x, y), expected) << "world " << w << " at " << x << ", " << y;
                if (expected != kClear) {
                    ASSERT_EQ(all.pixel(x, y), expected) << "all worlds at " << x << ", " << y;
                    covered += w == 0 ? 1 : 0;
                }
            }
        }
    }
    EXPECT_EQ(covered, 36u);  // 6 x 6 pixels of the square of world 0
    // Each square is lit by its own world's light alone: one Lambertian term.
    const Vec3 to_light = -unit(Vec3{{0.3f, 0.1f, -1.0f}});
    const std::array<float, 3> base{0.2f, 0.7f, 0.3f};
    for (uint32_t w = 0; w < kWorlds; ++w) {
        const auto pixel = all.pixel(32 - 18 + 12 * w, 24 - 4);
        for (int k = 0; k < 3; ++k) {
            const float linear = base[k] / 3.14159265f * 4.0f * to_light[2];
            EXPECT_NEAR(pixel[k], linear_to_srgb_byte(tonemap(ToneMapping::AcesFitted, {linear, linear, linear})[0]), 1)
                << "world " << w;
        }
    }
}

struct ShadowCase {
    const char* name;
    Light light;
};

class Shadows : public GpuTest, public ::testing::WithParamInterface<ShadowCase> {};

const Light kLampToTheUpperLeft{.kind = LightKind::Spot, .intensity = 300.0f, .position = Vec3{{-1.0f, 0.0f, 2.0f}},
                                .direction = unit(Vec3{{1.5f, 0.0f, -2.0f}}), .outer_angle = 1.2f,
                                .inner_angle = 1.0f};

// A 0.3 block 0.6 over a 2 x 2 ground, lit by `light` casting shadows; empty when the renderer refuses a part.
Frame block_over_ground(Renderer& renderer, Light light) {
    const auto ground = renderer.add_mesh(plane_mesh(2.0f, 2.0f));
    const auto block = renderer.add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
    const auto material = renderer.add_material(
        Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    EXPECT_TRUE(ground && block && material);
    Frame frame;
    if (!ground || !block || !material) return frame;
    frame.instances.push_back({*ground, *material});
    frame.instances.push_back({*block, *material, compose(Vec3{{0.0f, 0.0f, 0.6f}}, Quat::identity())});
    light.shadows = true;
    frame.lights.push_back(light);
    return frame;
}

// A block over the ground with the light to its upper left: ground at x = 1
// lies in its shadow (x from 0 to 1.2 for the sun, 0.53 to 1.36 for the
// lamps at (-1, 0, 2)), seen by the camera above beside the block.
TEST_P(Shadows, DarkenWhatTheLightCannotSeeAndOnlyWithShadows) {
    Frame frame = block_over_ground(*renderer_, GetParam().light);
    ASSERT_FALSE(frame.instances.empty());
    const View view = top_view(4.0f);
    const uint32_t shadow_x = 32 + 12;  // ground at (1.04, 0, 0)
    const RenderedImage shadowed = through_png(render_one(frame, view), std::string("shadow_") + GetParam().name);
    frame.lights[0].shadows = false;
    const RenderedImage unshadowed = render_one(frame, view);
    EXPECT_LT(shadowed.pixel(shadow_x, 24)[0] + 40, unshadowed.pixel(shadow_x, 24)[0]);
    // Ground the block hides nothing from is lit the same either way; so is the block's top.
    for (auto [x, y] : {std::pair{14u, 24u}, {32u, 24u}, {44u, 8u}, {44u, 40u}}) {
        EXPECT_EQ(shadowed.pixel(x, y), unshadowed.pixel(x, y)) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LightKinds, Shadows,
    ::testing::Values(
        ShadowCase{"directional", {.kind = LightKind::Directional, .intensity = 5.0f,
                                   .direction = unit(Vec3{{1.0f, 0.0f, -1.0f}})}},
        ShadowCase{"spot", kLampToTheUpperLeft},
        ShadowCase{"point", {.kind = LightKind::Point, .intensity = 300.0f, .position = Vec3{{-1.0f, 0.0f, 2.0f}},
                             .shadow_depth_bias = 0.08f, .shadow_normal_bias = 0.6f}}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame's shadow-map side: more than the renderer's option is held to it,
// a smaller one is drawn (coarser), and 0 counts as one texel.
TEST_F(GpuTest, AFramesShadowMapSideIsHeldToTheRenderersOption) {
    Frame frame = block_over_ground(*renderer_, kLampToTheUpperLeft);
    ASSERT_FALSE(frame.instances.empty());
    const View view = top_view(4.0f);
    const RenderedImage own = render_one(frame, view);
    frame.shadow_map_size = 8192;
    EXPECT_EQ(largest_difference(render_one(frame, view), own), 0);
    frame.shadow_map_size = 256;
    const RenderedImage smaller = render_one(frame, view);
    Frame unshadowed = frame;
    unshadowed.lights[0].shadows = false;
    EXPECT_LT(smaller.pixel(44, 24)[0] + 40, render_one(unshadowed, view).pixel(44, 24)[0]) << "still shadowed";
    frame.shadow_map_size = 4;
    EXPECT_GT(largest_difference(render_one(frame, view), own), 0);
    frame.shadow_map_size = 0;
    EXPECT_EQ(render_one(frame, view).width, view.width);
}

// A block 30 units ahead falls in the third cascade of the sun; its shadow still shows.
TEST_F(GpuTest, DistantCasterShadowsThroughALaterCascade) {
    const auto ground = renderer_->add_mesh(plane_mesh(60.0f, 60.0f));
    const auto block = renderer_->add_mesh(box_mesh(2.0f, 2.0f, 2.0f));
    const auto material = renderer_->add_material(
        Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(ground && block && material);
    Frame frame;
    frame.instances.push_back({*ground, *material, compose(Vec3{{0.0f, 40.0f, 0.0f}}, Quat::identity())});
    frame.instances.push_back({*block, *material, compose(Vec3{{0.0f, 30.0f, 2.0f}}, Quat::identity())});
    frame.lights.push_back({.kind = LightKind::Directional, .intensity = 5.0f,
                            .direction = unit(Vec3{{1.0f, 0.1f, -0.5f}}), .shadows = true});
    // From 3 units up, looking along +Y and a little down.
    const View view = camera_view(Vec3{{0.0f, 0.0f, 3.0f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.5f));
    const RenderedImage shadowed = through_png(render_one(frame, view), "distant_shadow");
    frame.lights[0].shadows = false;
    const RenderedImage unshadowed = render_one(frame, view);
    uint32_t darker = 0;
    for (size_t p = 0; p < shadowed.rgba.size(); p += 4) darker += shadowed.rgba[p] + 30 < unshadowed.rgba[p];
    EXPECT_GT(darker, 8u);
}

// Level 0 red, the smaller levels green: a plane far away samples the smaller
// levels; a BC3 block of pure blue decodes to blue.
TEST_F(GpuTest, MipLevelsServeDistantSurfacesAndBlockCompressedTexturesDecode) {
    TextureData mipped{16, 16, TextureFormat::Rgba8Srgb, {}, 5};
    for (uint32_t level = 0; level < 5; ++level) {
        const uint32_t side = 16 >> level;
        for (uint32_t p = 0; p < side * side; ++p) {
            mipped.pixels.insert(mipped.pixels.end(), {uint8_t(level == 0 ? 255 : 0), uint8_t(level == 0 ? 0 : 255), 0, 255});
        }
    }
    // Alpha 255 everywhere, then colour 0 = blue in 5:6:5, colour 1 = black, every index 0.
    TextureData block{4, 4, TextureFormat::Bc3Srgb, {255, 255, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0, 0, 0, 0, 0, 0}};
    const auto mipped_id = renderer_->add_texture(mipped);
    const auto block_id = renderer_->add_texture(block);
    ASSERT_TRUE(mipped_id && block_id) << (mipped_id ? block_id.error() : mipped_id.error());
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    // The texture repeats 64 times across the plane: at any distance its texels are far below a pixel.
    const auto far = renderer_->add_material(
        Material{.unlit = true, .uv_linear = {64.0f, 0.0f, 0.0f, 64.0f}, .base_color_texture = *mipped_id});
    const auto near = renderer_->add_material(Material{.unlit = true, .base_color_texture = *mipped_id});
    const auto blue = renderer_->add_material(Material{.unlit = true, .base_color_texture = *block_id});
    ASSERT_TRUE(mesh && far && near && blue);
    const auto centre = [&](MaterialId material) {
        Frame frame;
        frame.instances.push_back({*mesh, material});
        return render_one(frame, top_view(3.0f, ToneMapping::None)).pixel(32, 24);
    };
    EXPECT_EQ(centre(*near), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(centre(*far), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(centre(*blue), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

// Each mip level its own colour, the plane's texels four to a pixel (level 2):
// a view's mip bias of -1 samples level 1 instead, in the forward and the
// deferred path alike.
TEST_F(GpuTest, AViewsMipBiasSamplesAFinerLevel) {
    const std::array<std::array<uint8_t, 3>, 5> level_colour{
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 255}}};
    TextureData mipped{16, 16, TextureFormat::Rgba8Srgb, {}, 5};
    for (uint32_t level = 0; level < 5; ++level) {
        const auto [r, g, b] = level_colour[level];
        for (uint32_t p = 0; p < (16u >> level) * (16u >> level); ++p) mipped.pixels.insert(mipped.pixels.end(), {r, g, b, 255});
    }
    const auto texture = renderer_->add_texture(mipped);
    ASSERT_TRUE(texture) << texture.error();
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto material = renderer_->add_material(
        Material{.unlit = true, .uv_linear = {8.0f, 0.0f, 0.0f, 8.0f}, .base_color_texture = *texture});
    ASSERT_TRUE(mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    const auto near_level = [](std::array<uint8_t, 4> pixel, std::array<uint8_t, 3> colour) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int{pixel[c]} - int{colour[c]}) > 40) return false;
        return true;
    };
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        View view = top_view(3.0f, ToneMapping::None);
        view.deferred = deferred;
        const auto unbiased = render_one(frame, view).pixel(32, 24);
        view.mip_bias = -1.0f;
        const auto biased = render_one(frame, view).pixel(32, 24);
        EXPECT_TRUE(near_level(unbiased, level_colour[2])) << int{unbiased[0]} << " " << int{unbiased[1]} << " " << int{unbiased[2]};
        EXPECT_TRUE(near_level(biased, level_colour[1])) << int{biased[0]} << " " << int{biased[1]} << " " << int{biased[2]};
    }
}

// A normal map tilting every normal towards +u (+X on the plane), and with
// its green flipped one tilting towards -v's opposite: the Lambertian term
// follows the tilted normal.
TEST_F(GpuTest, NormalMapsTiltTheShadingNormalInTangentSpace) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto tilt_u = renderer_->add_texture({1, 1, TextureFormat::Rgba8Linear, {204, 128, 230, 255}});
    const auto tilt_v = renderer_->add_texture({1, 1, TextureFormat::Rgba8Linear, {128, 204, 230, 255}});
    ASSERT_TRUE(mesh && tilt_u && tilt_v);
    const Material base{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f};
    // The decoded map normal: 2 * byte / 255 - 1, normalised.
    const auto decoded = [](std::array<float, 3> bytes) {
        Vec3 n{{bytes[0] / 255.0f * 2.0f - 1.0f, bytes[1] / 255.0f * 2.0f - 1.0f, bytes[2] / 255.0f * 2.0f - 1.0f}};
        return (1.0f / korvane_math::norm(n)) * n;
    };
    struct Case {
        std::optional<TextureId> map;
        bool flip;
        Vec3 to_light;
        Vec3 normal;  // in the scene: plane tangent +X, bitangent (increasing v) -Y
    };
    const Vec3 u = decoded({204, 128, 230});
    const Vec3 v = decoded({128, 204, 230});
    const std::vector<Case> cases = {
        {std::nullopt, false, unit(Vec3{{1, 0, 1}}), Vec3{{0, 0, 1}}},
        {*tilt_u, false, unit(Vec3{{1, 0, 1}}), Vec3{{u[0], -u[1], u[2]}}},
        {*tilt_u, false, unit(Vec3{{-1, 0, 1}}), Vec3{{u[0], -u[1], u[2]}}},
        {*tilt_v, false, unit(Vec3{{0, -1, 1}}), Vec3{{v[0], -v[1], v[2]}}},
        {*tilt_v, true, unit(Vec3{{0, -1, 1}}), Vec3{{v[0], v[1], v[2]}}},
    };
    for (const Case& c : cases) {
        Material material = base;
        material.normal_texture = c.map;
        material.flip_normal_green = c.flip;
        const auto id = renderer_->add_material(material);
        ASSERT_TRUE(id);
        Frame frame;
        frame.instances.push_back({*mesh, *id});
        frame.lights.push_back({.kind = LightKind::Directional, .intensity = 3.0f, .direction = -c.to_light});
        const auto pixel = render_one(frame, top_view(3.0f)).pixel(32, 24);
        const float n_dot_l = std::max(korvane_math::dot(c.normal, c.to_light), 0.0f);
        const float linear = 0.8f / 3.14159265f * 3.0f * n_dot_l;
        const uint8_t expected = linear_to_srgb_byte(tonemap(ToneMapping::AcesFitted, {linear, linear, linear})[0]);
        EXPECT_NEAR(pixel[0], expected, 1) << "map " << c.map.has_value() << " flip " << c.flip << " light "
                                           << c.to_light[0] << ", " << c.to_light[1];
    }
}

// A detail normal map blended onto the main one: a flat detail texel and a
// detail strength of 0 leave the main normal's direction, a tilted detail on
// a flat main map tilts the normal as the detail does, and without a main
// map the detail is never read.
TEST_F(GpuTest, DetailNormalMapsBlendOntoTheMainMap) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto tilt_u = renderer_->add_texture({1, 1, TextureFormat::Rgba8Linear, {204, 128, 230, 255}});
    const auto flat = renderer_->add_texture({1, 1, TextureFormat::Rgba8Linear, {128, 128, 255, 255}});
    const auto detail_v = renderer_->add_texture({1, 1, TextureFormat::Rgba8Linear, {128, 204, 230, 255}});
    ASSERT_TRUE(mesh && tilt_u && flat && detail_v);
    const Material base{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f};
    const auto decoded = [](std::array<float, 3> bytes) {
        Vec3 n{{bytes[0] / 255.0f * 2.0f - 1.0f, bytes[1] / 255.0f * 2.0f - 1.0f, bytes[2] / 255.0f * 2.0f - 1.0f}};
        return (1.0f / korvane_math::norm(n)) * n;
    };
    const Vec3 u = decoded({204, 128, 230});
    const Vec3 v = decoded({128, 204, 230});
    struct Case {
        const char* name;
        std::optional<TextureId> map;
        std::optional<TextureId> detail;
        float strength;
        Vec3 to_light;
        Vec3 normal;  // in the scene: plane tangent +X, bitangent (increasing v) -Y
    };
    const std::vector<Case> cases = {
        {"flat detail", *tilt_u, *flat, 1.0f, unit(Vec3{{1, 0, 1}}), Vec3{{u[0], -u[1], u[2]}}},
        {"strength 0", *tilt_u, *detail_v, 0.0f, unit(Vec3{{1, 0, 1}}), Vec3{{u[0], -u[1], u[2]}}},
        {"tilted detail", *flat, *detail_v, 1.0f, unit(Vec3{{0, -1, 1}}), Vec3{{v[0], -v[1], v[2]}}},
        {"no main map", std::nullopt, *detail_v, 1.0f, unit(Vec3{{0, -1, 1}}), Vec3{{0, 0, 1}}},
    };
    for (const Case& c : cases) {
        Material material = base;
        material.normal_texture = c.map;
        material.detail_normal_texture = c.detail;
        material.detail = {4.0f, 4.0f, c.strength, 0.0f};
        const auto id = renderer_->add_material(material);
        ASSERT_TRUE(id);
        Frame frame;
        frame.instances.push_back({*mesh, *id});
        frame.lights.push_back({.kind = LightKind::Directional, .intensity = 3.0f, .direction = -c.to_light});
        const float n_dot_l = std::max(korvane_math::dot(c.normal, c.to_light), 0.0f);
        const float linear = 0.8f / 3.14159265f * 3.0f * n_dot_l;
        const uint8_t expected = linear_to_srgb_byte(tonemap(ToneMapping::AcesFitted, {linear, linear, linear})[0]);
        for (const bool deferred : {false, true}) {
            View view = top_view(3.0f);
            view.deferred = deferred;
            EXPECT_NEAR(render_one(frame, view).pixel(32, 24)[0], expected, 1) << c.name << " deferred " << deferred;
        }
    }
}

// Replacing a texture in place shows in every slot that uses it: the image
// is the one of a material made with the new texture from the start, and not
// the one of the old texture.
TEST_F(GpuTest, ReplacingATextureTakesEffectInEverySlot) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    ASSERT_TRUE(mesh);
    // The factors let each slot's texture show: a metallic factor for the
    // metallic map's blue, an emissive one for the emissive map.
    const Material lit{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f};
    Material metal = lit;
    metal.metallic = 1.0f;
    Material glowing = lit;
    glowing.emissive = {0.5f, 0.5f, 0.5f, 0.0f};
    struct Case {
        const char* slot;
        std::optional<TextureId> Material::*texture;
        Material material;
        TextureFormat format;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    };
    const std::vector<Case> cases = {
        {"base colour", &Material::base_color_texture, lit, TextureFormat::Rgba8Srgb, {255, 255, 255, 255},
         {255, 0, 0, 255}},
        {"metallic-roughness", &Material::metallic_roughness_texture, metal, TextureFormat::Rgba8Linear,
         {0, 255, 0, 255}, {0, 255, 255, 255}},
        {"emissive", &Material::emissive_texture, glowing, TextureFormat::Rgba8Srgb, {0, 0, 0, 255},
         {0, 255, 0, 255}},
        {"normal", &Material::normal_texture, lit, TextureFormat::Rgba8Linear, {128, 128, 255, 255},
         {204, 128, 230, 255}},
    };
    Frame frame;
    frame.lights.push_back({.kind = LightKind::Directional, .intensity = 3.0f, .direction = -unit(Vec3{{1, 0, 1}})});
    const auto render_with = [&](MaterialId material) {
        frame.instances = {{*mesh, material}};
        return render_one(frame, top_view(3.0f)).pixel(32, 24);
    };
    for (const Case& c : cases) {
        const auto replaced = renderer_->add_texture({1, 1, c.format, c.before});
        const auto fresh = renderer_->add_texture({1, 1, c.format, c.after});
        ASSERT_TRUE(replaced && fresh) << c.slot;
        Material material = c.material;
        material.*c.texture = *replaced;
        const auto with_replaced = renderer_->add_material(material);
        material.*c.texture = *fresh;
        const auto with_fresh = renderer_->add_material(material);
        ASSERT_TRUE(with_replaced && with_fresh) << c.slot;
        const auto old_pixel = render_with(*with_replaced);
        ASSERT_TRUE(renderer_->replace_texture(*replaced, {1, 1, c.format, c.after})) << c.slot;
        const auto new_pixel = render_with(*with_replaced);
        EXPECT_EQ(new_pixel, render_with(*with_fresh)) << c.slot;
        EXPECT_NE(new_pixel, old_pixel) << c.slot;
    }
}

// Two coplanar translucent planes by weighted blended transparency: the
// same image whichever is drawn first, the known mix over the background,
// with one sample and with four.
TEST_F(GpuTest, OrderIndependentTransparencyMixesCoplanarLayersInEitherOrder) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto red = renderer_->add_material(
        Material{.base_color = {1.0f, 0.0f, 0.0f, 0.5f}, .alpha_mode = AlphaMode::Blend, .unlit = true});
    const auto blue = renderer_->add_material(
        Material{.base_color = {0.0f, 0.0f, 1.0f, 0.5f}, .alpha_mode = AlphaMode::Blend, .unlit = true});
    ASSERT_TRUE(mesh && red && blue);
    // Equal weights: average (0.5, 0, 0.5) covering 1 - 0.5 x 0.5 of the pixel.
    std::array<uint8_t, 4> expected{};
    const float cover = 0.75f;
    const std::array<float, 3> average{0.5f, 0.0f, 0.5f};
    for (int k = 0; k < 3; ++k) {
        expected[k] = linear_to_srgb_byte(average[k] * cover + srgb_to_linear(kClear[k] / 255.0f) * (1.0f - cover));
    }
    expected[3] = 255;
    for (uint32_t msaa : {1u, 4u}) {
        std::vector<RenderedImage> images;
        for (bool red_first : {true, false}) {
            Frame frame;
            frame.instances.push_back({*mesh, red_first ? *red : *blue});
            frame.instances.push_back({*mesh, red_first ? *blue : *red});
            View view = top_view(3.0f, ToneMapping::None);
            view.msaa = msaa;
            view.order_independent_transparency = true;
            images.push_back(render_one(frame, view));
        }
        EXPECT_EQ(images[0].rgba, images[1].rgba) << "msaa " << msaa;
        const auto pixel = images[0].pixel(32, 24);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixel[k], expected[k], 1) << "msaa " << msaa << " channel " << k;
        EXPECT_EQ(images[0].pixel(0, 0), kClear);
    }
}

// Every tone-mapping operator on the GPU agrees with its CPU copy, on an
// unlit colour well past 1.
TEST_F(GpuTest, ToneMappingOperatorsMatchTheirCpuCopies) {
    const std::array<float, 3> radiance{2.5f, 0.7f, 0.1f};
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto material = renderer_->add_material(
        Material{.base_color = {radiance[0], radiance[1], radiance[2], 1.0f}, .unlit = true});
    ASSERT_TRUE(mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    for (ToneMapping mapping : {ToneMapping::None, ToneMapping::AcesFitted}) {
        const auto pixel = render_one(frame, top_view(3.0f, mapping)).pixel(32, 24);
        const auto mapped = tonemap(mapping, radiance);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(pixel[k], linear_to_srgb_byte(mapped[k]), 1) << static_cast<int>(mapping) << " channel " << k;
        }
    }
}

// Two coplanar planes: the later one shows only with a depth bias (after a
// prepass the equal test lets either show without one).
TEST_F(GpuTest, DepthBiasDrawsACoplanarDecalOnTop) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto red = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
    const auto green = renderer_->add_material(Material{.base_color = {0.0f, 1.0f, 0.0f, 1.0f}, .unlit = true});
    const auto biased = renderer_->add_material(
        Material{.base_color = {0.0f, 1.0f, 0.0f, 1.0f}, .unlit = true, .depth_bias = 1000.0f});
    ASSERT_TRUE(mesh && red && green && biased);
    for (const auto& [decal, expected] : {std::pair{*green, std::array<uint8_t, 4>{255, 0, 0, 255}},
                                          std::pair{*biased, std::array<uint8_t, 4>{0, 255, 0, 255}}}) {
        Frame frame;
        frame.instances.push_back({*mesh, *red});
        frame.instances.push_back({*mesh, decal});
        for (bool prepass : {false, true}) {
            if (prepass && decal == *green) continue;
            View view = top_view(4.0f, ToneMapping::None);
            view.depth_prepass = prepass;
            EXPECT_EQ(render_one(frame, view).pixel(32, 24), expected) << "prepass " << prepass;
        }
    }
}

TEST_F(GpuTest, MultisamplingBlendsTheEdgesOnly) {
    const auto mesh = renderer_->add_mesh(sphere_mesh(1.0f));
    const auto material = renderer_->add_material(Material{.base_color = {1.0f, 1.0f, 1.0f, 1.0f}, .unlit = true});
    ASSERT_TRUE(mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    View view = top_view(5.0f, ToneMapping::None);
    view.clear_color = {0, 0, 0};
    const auto count_partial = [](const RenderedImage& image) {
        uint32_t partial = 0;
        for (size_t p = 0; p < image.rgba.size(); p += 4) partial += image.rgba[p] != 0 && image.rgba[p] != 255;
        return partial;
    };
    const RenderedImage single = render_one(frame, view);
    view.msaa = 4;
    const RenderedImage multi = render_one(frame, view);
    EXPECT_EQ(count_partial(single), 0u);
    EXPECT_GT(count_partial(multi), 20u);
    EXPECT_EQ(multi.pixel(32, 24), single.pixel(32, 24));
}

}  // namespace
}  // namespace velor_pbr::testing
