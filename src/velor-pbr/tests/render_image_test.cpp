// Rendered images against known answers and a CPU reference, written as PNG
// and read back as a user's file would be.
#include <gtest/gtest.h>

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

// Through a PNG file and back, so that the test sees what a user sees.
RenderedImage through_png(const RenderedImage& image, const std::string& name) {
    const auto path = std::filesystem::path(::testing::TempDir()) / (name + ".png");
    const auto written = write_png(path.string(), image);
    EXPECT_TRUE(written) << written.error();
    auto read = read_png(path.string());
    EXPECT_TRUE(read) << read.error();
    return read ? std::move(*read) : RenderedImage{};
}

View camera_view(Vec3 position, Quat rotation, ToneMapping tone_mapping = ToneMapping::Reinhard) {
    View view;
    view.camera.position = position;
    view.camera.rotation = rotation;
    view.camera.fovy = 2.0f * std::atan(0.5f);
    view.tone_mapping = tone_mapping;
    view.clear_color = {kClear[0], kClear[1], kClear[2]};
    return view;
}

// Looking straight down the -Z axis from above.
View top_view(float height, ToneMapping tone_mapping = ToneMapping::Reinhard) {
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
TEST_F(GpuTest, FourWorldsWithRenderOffsetsGiveTheSameImageShifted) {
    const auto mesh = renderer_->add_mesh(plane_mesh(0.25f, 0.25f));
    const auto material = renderer_->add_material(
        Material{.base_color = {0.2f, 0.7f, 0.3f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(mesh && material);
    constexpr uint32_t kWorlds = 4;
    Frame frame;
    for (uint32_t w = 0; w < kWorlds; ++w) {
        // At height 4 with tan(fovy / 2) = 0.5 one unit is 12 pixels.
        frame.world_offsets.push_back(Vec3{{static_cast<float>(w) - 1.5f, 0.0f, 0.0f}});
        frame.instances.push_back({*mesh, *material, compose(Vec3{{0.0f, 0.3f, 0.0f}}, Quat::identity()), w, 0});
        frame.lights.push_back({.kind = LightKind::Directional, .intensity = 4.0f,
                                .direction = unit(Vec3{{0.3f, 0.1f, -1.0f}}), .world = w,
                                .layers = world_layers(w, kWorlds, kLayersPerWorld)});
    }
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
}

TEST_F(GpuTest, ShadowedDirectionalLightDarkensWhatItHidesAndOnlyWithShadows) {
    const auto ground = renderer_->add_mesh(plane_mesh(2.0f, 2.0f));
    const auto block = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
    const auto material = renderer_->add_material(
        Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(ground && block && material);
    Frame frame;
    frame.instances.push_back({*ground, *material});
    frame.instances.push_back({*block, *material, compose(Vec3{{0.0f, 0.0f, 0.6f}}, Quat::identity())});
    // Light from the upper left: the block's shadow falls to +X of it.
    Light sun{.kind = LightKind::Directional, .intensity = 5.0f, .direction = unit(Vec3{{1.0f, 0.0f, -1.0f}}),
              .shadows = true};
    frame.lights.push_back(sun);
    const View view = top_view(4.0f);
    // Ground at (1.0, 0, 0): hidden from the light by the block, seen by the camera beside it.
    const uint32_t shadow_x = 32 + 12;
    const RenderedImage shadowed = through_png(render_one(frame, view), "shadowed");
    frame.lights[0].shadows = false;
    const RenderedImage unshadowed = render_one(frame, view);
    EXPECT_LT(shadowed.pixel(shadow_x, 24)[0] + 40, unshadowed.pixel(shadow_x, 24)[0]);
    // Ground beside the shadow is lit the same either way; so is the block's top.
    EXPECT_EQ(shadowed.pixel(32 - 18, 24), unshadowed.pixel(32 - 18, 24));
    EXPECT_EQ(shadowed.pixel(32, 24), unshadowed.pixel(32, 24));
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
