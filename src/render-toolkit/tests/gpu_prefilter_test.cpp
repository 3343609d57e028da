// The panorama prefilter passes on the device against the same plan run on
// the CPU: spheres lit by either pair of cubes look the same (needs a Vulkan
// device; lavapipe on CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_fixture.hpp"
#include "render_toolkit/app/cpu_prefilter.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace render_toolkit {
namespace {

using velor_pbr::TextureData;
using velor_pbr::TextureFormat;

// A sky that changes with azimuth and height, with a small bright sun.
std::vector<float> panorama(uint32_t width, uint32_t height) {
    std::vector<float> rgba;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
            const bool sun = u > 0.30f && u < 0.36f && v > 0.20f && v < 0.27f;
            rgba.insert(rgba.end(), {sun ? 2.0f : 0.1f + 0.6f * u, sun ? 1.8f : 0.15f + 0.5f * (1.0f - v),
                                     sun ? 1.5f : 0.7f * v, 1.0f});
        }
    }
    return rgba;
}

TextureData as_texture(const std::vector<float>& rgba, uint32_t width, uint32_t height) {
    TextureData texture{width, height, TextureFormat::Rgba32Float, std::vector<uint8_t>(rgba.size() * sizeof(float))};
    std::memcpy(texture.pixels.data(), rgba.data(), texture.pixels.size());
    return texture;
}

class GpuPrefilterTest : public velor_pbr::testing::GpuTest {
protected:
    // A mirror, a half-rough metal and a diffuse sphere under the environment, from above.
    velor_pbr::RenderedImage spheres(velor_pbr::TextureId diffuse, velor_pbr::TextureId specular) {
        const auto mesh = renderer_->add_mesh(velor_pbr::sphere_mesh(1.0f));
        EXPECT_TRUE(mesh);
        velor_pbr::Frame frame;
        const velor_pbr::Material materials[] = {
            {.metallic = 1.0f, .perceptual_roughness = 0.0f},
            {.metallic = 1.0f, .perceptual_roughness = 0.5f},
            {.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f}};
        for (int i = 0; i < 3; ++i) {
            const auto material = renderer_->add_material(materials[i]);
            EXPECT_TRUE(material);
            velor_pbr::Instance instance{*mesh, *material};
            instance.transform = velor_pbr::compose(velor_pbr::Vec3{{2.5f * float(i - 1), 0.0f, 0.0f}},
                                                    velor_pbr::Quat::identity(), velor_pbr::Vec3{{1.0f, 1.0f, 1.0f}});
            frame.instances.push_back(instance);
        }
        frame.environment = velor_pbr::EnvironmentLight{diffuse, specular, 1.0f};
        velor_pbr::View view;
        view.width = 128;
        view.height = 64;
        view.camera.position = velor_pbr::Vec3{{0.0f, 0.0f, 8.0f}};
        view.camera.fovy = 2.0f * std::atan(0.5f);
        view.tone_mapping = velor_pbr::ToneMapping::None;
        return render_one(frame, view);
    }
};

TEST_F(GpuPrefilterTest, SpheresLitByTheDevicesCubesMatchTheCpuReference) {
    constexpr uint32_t kWidth = 128, kHeight = 64;
    const std::vector<float> sky = panorama(kWidth, kHeight);
    const auto on_device = renderer_->prefilter_environment(as_texture(sky, kWidth, kHeight));
    ASSERT_TRUE(on_device) << on_device.error();
    const app::PrefilteredCubes reference = app::prefilter_panorama(sky, kWidth, kHeight);
    const auto diffuse = renderer_->add_cube_texture(reference.diffuse);
    const auto specular = renderer_->add_cube_texture(reference.specular);
    ASSERT_TRUE(diffuse && specular);

    const auto gpu = spheres(on_device->diffuse, on_device->specular);
    const auto cpu = spheres(*diffuse, *specular);
    ASSERT_EQ(gpu.rgba.size(), cpu.rgba.size());
    // Half floats on the device, full floats on the CPU, and the cube's seamless filtering across face
    // edges keep them a level or so apart; a face, level or direction gone wrong is off by tens.
    size_t lit = 0;
    for (const uint8_t value : cpu.rgba) lit += value > 20;
    EXPECT_GT(lit, 3000u);  // the spheres are drawn and lit
    EXPECT_LE(velor_pbr::testing::largest_difference(gpu, cpu), 3);
}

// The same sky as sRGB bytes (the sun clipped to white): the device reads
// the bytes decoded, as the CPU reference reads their decoded floats.
TEST_F(GpuPrefilterTest, AnSrgbBytePanoramaIsPrefilteredAsItsDecodedFloats) {
    constexpr uint32_t kWidth = 128, kHeight = 64;
    const std::vector<float> sky = panorama(kWidth, kHeight);
    TextureData bytes{kWidth, kHeight, TextureFormat::Rgba8Srgb, std::vector<uint8_t>(sky.size())};
    for (size_t i = 0; i < sky.size(); ++i) {
        const float value = std::min(sky[i], 1.0f);
        bytes.pixels[i] =
            i % 4 == 3 ? static_cast<uint8_t>(std::lround(255.0f * value)) : velor_pbr::linear_to_srgb_byte(value);
    }
    const auto decoded = app::panorama_texels(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), sky.size());
    EXPECT_NEAR((*decoded)[0], std::min(sky[0], 1.0f), 0.005f);
    EXPECT_EQ((*decoded)[3], 1.0f);
    const auto on_device = renderer_->prefilter_environment(bytes);
    ASSERT_TRUE(on_device) << on_device.error();
    const app::PrefilteredCubes reference = app::prefilter_panorama(*decoded, kWidth, kHeight);
    const auto diffuse = renderer_->add_cube_texture(reference.diffuse);
    const auto specular = renderer_->add_cube_texture(reference.specular);
    ASSERT_TRUE(diffuse && specular);
    EXPECT_LE(velor_pbr::testing::largest_difference(spheres(on_device->diffuse, on_device->specular),
                                                     spheres(*diffuse, *specular)),
              3);
    // Block-compressed texels are the device's to decode; short data is no panorama.
    EXPECT_FALSE(app::panorama_texels(TextureData{8, 4, TextureFormat::Bc3Srgb, std::vector<uint8_t>(32)}));
    EXPECT_FALSE(app::panorama_texels(TextureData{8, 4, TextureFormat::Rgba8Linear, std::vector<uint8_t>(100)}));
}

}  // namespace
}  // namespace render_toolkit
