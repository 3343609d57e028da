// Light probes: each instance lit by the smallest probe box that holds it,
// the others by the frame's environment, in the forward and deferred paths.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velor_pbr/outputs/batch_color.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/renderer.hpp"

namespace velor_pbr::testing {
namespace {

CubeTextureData uniform_cube(const std::array<float, 3>& c) {
    CubeTextureData cube{1, 1, {}};
    for (int face = 0; face < 6; ++face) cube.pixels.insert(cube.pixels.end(), {c[0], c[1], c[2], 1.0f});
    return cube;
}

class LightProbeTest : public GpuTest, public ::testing::WithParamInterface<bool> {
protected:
    EnvironmentLight sky(const std::array<float, 3>& colour) {
        const auto cube = renderer_->add_cube_texture(uniform_cube(colour));
        EXPECT_TRUE(cube);
        return EnvironmentLight{*cube, *cube, 1.0f};
    }
};

// Three smooth metal plates seen from above at x = -1.6, 0 and 1.6: a large
// green probe holds the first two, a small red one the middle one only, and
// the blue environment lights the third.
TEST_P(LightProbeTest, LightsEachInstanceByTheSmallestBoxThatHoldsIt) {
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto material = renderer_->add_material(Material{.metallic = 1.0f, .perceptual_roughness = 0.0f});
    ASSERT_TRUE(mesh && material);
    Frame frame;
    for (float x : {-1.6f, 0.0f, 1.6f}) {
        frame.instances.push_back({*mesh, *material, compose(Vec3{{x, 0.0f, 0.0f}}, Quat::identity())});
    }
    frame.environment = sky({0.0f, 0.0f, 0.8f});
    frame.probes.push_back({sky({0.0f, 0.8f, 0.0f}), Vec3{{-0.8f, 0.0f, 0.0f}}, Vec3{{2.0f, 2.0f, 2.0f}}});
    frame.probes.push_back({sky({0.8f, 0.0f, 0.0f}), Vec3::zero(), Vec3{{0.5f, 0.5f, 0.5f}}});
    View view;
    view.camera.position = Vec3{{0.0f, 0.0f, 4.0f}};
    view.tone_mapping = ToneMapping::None;
    view.deferred = GetParam();
    const RenderedImage image = render_one(frame, view);
    // Columns of the plates' centres: 64 pixels span 2 x 4 tan(pi / 8) x 4 / 3 scene units.
    const auto at = [&](float x) { return image.pixel(static_cast<uint32_t>(32.0f + x * 64.0f / 4.418f), 24); };
    const std::array<std::array<uint8_t, 4>, 3> seen{at(-1.6f), at(0.0f), at(1.6f)};
    const int lit[3] = {1, 0, 2};  // the channel each plate mirrors
    for (int plate = 0; plate < 3; ++plate) {
        for (int k = 0; k < 3; ++k) {
            if (k == lit[plate]) {
                EXPECT_GT(seen[plate][k], 150) << plate;
            } else {
                EXPECT_LT(seen[plate][k], 20) << plate << " " << k;
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Paths, LightProbeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Deferred" : "Forward"; });

// Two worlds, each with a smooth metal plate at its origin under a blue sky,
// and a green probe about the origin in `world`'s frame (every world's without one).
class WorldProbeTest : public GpuTest {
protected:
    struct Case {
        std::optional<uint32_t> world;
        bool lit[2];  // whether each world's plate mirrors the probe's green
    };
    Frame two_worlds(std::optional<uint32_t> world) {
        const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
        const auto material = renderer_->add_material(Material{.metallic = 1.0f, .perceptual_roughness = 0.0f});
        const auto blue = renderer_->add_cube_texture(uniform_cube({0.0f, 0.0f, 0.8f}));
        const auto green = renderer_->add_cube_texture(uniform_cube({0.0f, 0.8f, 0.0f}));
        EXPECT_TRUE(mesh && material && blue && green);
        Frame frame;
        for (uint32_t w = 0; w < 2; ++w) frame.instances.push_back({*mesh, *material, Mat4::identity(), w});
        frame.environment = EnvironmentLight{*blue, *blue, 1.0f};
        frame.probes.push_back({EnvironmentLight{*green, *green, 1.0f}, Vec3::zero(), Vec3{{1.0f, 1.0f, 1.0f}}, world});
        return frame;
    }
};

// Drawn side by side at their offsets: a probe of no world stands in each
// world, one of a world in that world only.
TEST_F(WorldProbeTest, AProbeStandsInItsWorldOrInEveryWorld) {
    for (const Case& c : {Case{std::nullopt, {true, true}}, Case{0u, {true, false}}, Case{1u, {false, true}}}) {
        Frame frame = two_worlds(c.world);
        frame.world_offsets = {Vec3{{-1.6f, 0.0f, 0.0f}}, Vec3{{1.6f, 0.0f, 0.0f}}};
        View view;
        view.camera.position = Vec3{{0.0f, 0.0f, 4.0f}};
        view.tone_mapping = ToneMapping::None;
        const RenderedImage image = render_one(frame, view);
        for (int w = 0; w < 2; ++w) {
            const auto seen = image.pixel(static_cast<uint32_t>(32.0f + (w == 0 ? -1.6f : 1.6f) * 64.0f / 4.418f), 24);
            const int channel = c.lit[w] ? 1 : 2;
            EXPECT_GT(seen[channel], 150) << "probe world " << c.world.value_or(99) << ", plate of world " << w;
            EXPECT_LT(seen[3 - channel], 20) << "probe world " << c.world.value_or(99) << ", plate of world " << w;
        }
    }
}

// Batched tiles draw each world in its own frame: a probe of no world
// lights every tile's plate, one of a world that world's tile only.
TEST_F(WorldProbeTest, BatchedTilesAreLitByTheProbesOfTheirWorlds) {
    for (const Case& c : {Case{std::nullopt, {true, true}}, Case{1u, {false, true}}}) {
        const auto batch = renderer_->render_batch(two_worlds(c.world), std::vector<Camera>(2, down_from(0, 0, 4)),
                                                   outputs::BatchColorRequest{32, 32, 2, outputs::BatchOutputMode::Rgba});
        ASSERT_TRUE(batch) << batch.error();
        const uint32_t t = batch->layout.tile_size;
        for (uint32_t w = 0; w < 2; ++w) {
            const float* centre = &batch->data[(size_t{w} * t * t + (t / 2) * t + t / 2) * 4];
            const bool green_seen = centre[1] > centre[2] + 0.3f;
            const bool blue_seen = centre[2] > centre[1] + 0.3f;
            EXPECT_TRUE(c.lit[w] ? green_seen : blue_seen)
                << "probe world " << c.world.value_or(99) << ", tile of world " << w << ": " << centre[1] << " "
                << centre[2];
        }
    }
}

TEST_F(GpuTest, RefusesMoreLightProbesThanItBinds) {
    const auto cube = renderer_->add_cube_texture(uniform_cube({1.0f, 1.0f, 1.0f}));
    const auto flat = renderer_->add_texture({1, 1, TextureFormat::Rgba8Srgb, {255, 255, 255, 255}});
    ASSERT_TRUE(cube && flat);
    Frame frame;
    frame.probes.assign(kMaxLightProbes + 1, LightProbe{EnvironmentLight{*cube, *cube}});
    View view;
    EXPECT_EQ(renderer_->render(frame, std::span(&view, 1)).error(), "5 light probes in one frame; at most 4");
    frame.probes.assign(1, LightProbe{EnvironmentLight{*cube, *flat}});
    EXPECT_EQ(renderer_->render(frame, std::span(&view, 1)).error(), "environment map 1 is not a cube texture");
}

}  // namespace
}  // namespace velor_pbr::testing
