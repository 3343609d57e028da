// Ambient occlusion of deferred views: a sphere resting on a floor under
// ambient light only, with and without occlusion, read back through PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

class AmbientOcclusionTest : public DeferredViewTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        if (HasFatalFailure()) return;
        const auto floor = renderer_->add_mesh(plane_mesh(4.0f, 4.0f));
        const auto ball = renderer_->add_mesh(sphere_mesh(0.5f, 64, 32));
        // Dark surfaces: the multi-bounce term then leaves the visibility as it is.
        const auto floor_material = renderer_->add_material(
            Material{.base_color = {0.1f, 0.1f, 0.1f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
        const auto ball_material = renderer_->add_material(
            Material{.base_color = {0.2f, 0.2f, 0.2f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
        ASSERT_TRUE(floor && ball && floor_material && ball_material);
        frame_.instances.push_back({*floor, *floor_material, Mat4::identity()});
        frame_.instances.push_back({*ball, *ball_material, compose(Vec3{{0.0f, 0.0f, 0.5f}}, Quat::identity())});
        frame_.ambient = {{1.0f, 1.0f, 1.0f}, 6.0f};
        view_.camera.position = Vec3{{0.0f, -3.0f, 2.0f}};
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, std::atan2(3.0f, 1.7f));
    }

    RenderedImage render(std::optional<AmbientOcclusion> occlusion, const std::string& name) {
        View view = view_;
        view.ambient_occlusion = occlusion;
        return through_png(render_one(frame_, view), name);
    }

    // Linear red of the occluded image over the open one at a scene point.
    static float ratio(const RenderedImage& occluded, const RenderedImage& open, std::pair<uint32_t, uint32_t> at) {
        EXPECT_TRUE(at.first < open.width && at.second < open.height) << at.first << ", " << at.second;
        if (at.first >= open.width || at.second >= open.height || open.rgba.size() != occluded.rgba.size()) return 0.0f;
        const float lit = srgb_to_linear(open.pixel(at.first, at.second)[0] / 255.0f);
        return srgb_to_linear(occluded.pixel(at.first, at.second)[0] / 255.0f) / lit;
    }

    // The darkest ratio in the 5 x 5 pixels about a point: the noise of few
    // slices spreads the occlusion over neighbouring pixels.
    float darkest_near(const RenderedImage& occluded, const RenderedImage& open, Vec3 point) const {
        const auto [x, y] = pixel_of(point);
        float darkest = 1.0f;
        for (uint32_t dy = 0; dy < 5; ++dy)
            for (uint32_t dx = 0; dx < 5; ++dx)
                darkest = std::min(darkest, ratio(occluded, open, {x + dx - 2, y + dy - 2}));
        return darkest;
    }
};

TEST_F(AmbientOcclusionTest, DarkensTheContactRingAndLeavesOpenFloorLit) {
    const RenderedImage open = render(std::nullopt, "ao_off");
    const RenderedImage occluded = render(AmbientOcclusion{}, "ao_on");
    // Floor points in the crease beside the ball, left, right and in front
    // (denoised, so the darkest pixel is less dark than a noisy one).
    for (const Vec3 crease : {Vec3{{0.52f, 0.0f, 0.0f}}, Vec3{{-0.52f, 0.0f, 0.0f}}, Vec3{{0.0f, -0.52f, 0.0f}}}) {
        EXPECT_LT(darkest_near(occluded, open, crease), 0.85f) << crease[0] << " " << crease[1];
        EXPECT_LT(ratio(occluded, open, pixel_of(crease)), 0.92f) << crease[0] << " " << crease[1];
    }
    // Far from the ball the floor sees the whole sky: the denoiser mixes in
    // neighbours that each lose at most a sector a slice side, 2 of 18.
    for (const Vec3 far : {Vec3{{1.3f, 0.8f, 0.0f}}, Vec3{{-1.2f, -0.8f, 0.0f}}, Vec3{{0.0f, 0.0f, 1.0f}}}) {
        EXPECT_GT(ratio(occluded, open, pixel_of(far)), 1.0f - 2.0f / 18.0f - 0.01f) << far[0] << " " << far[1];
    }
}

TEST_F(AmbientOcclusionTest, CountsOfZeroSampleOnceAndStillFindTheCrease) {
    const RenderedImage open = render(std::nullopt, "ao_off_counts");
    const RenderedImage occluded =
        render(AmbientOcclusion{.slice_count = 0, .samples_per_slice_side = 0}, "ao_zero_counts");
    const float crease = darkest_near(occluded, open, Vec3{{0.0f, -0.52f, 0.0f}});
    const float far = ratio(occluded, open, pixel_of(Vec3{{1.3f, 0.8f, 0.0f}}));
    EXPECT_TRUE(std::isfinite(crease));
    EXPECT_LT(crease, far);
    EXPECT_GT(far, 0.5f - 0.01f);
}

// Every quality level's own pipeline finds the crease and leaves the open
// floor lit, up to more than 16 samples a side, whose sectors beyond the
// 32nd are never marked.
TEST_F(AmbientOcclusionTest, EachQualityLevelFindsTheCrease) {
    const RenderedImage open = render(std::nullopt, "ao_levels_off");
    const std::pair<uint32_t, uint32_t> levels[] = {{1, 2}, {2, 2}, {9, 3}, {2, 20}};
    for (const auto& [slices, samples] : levels) {
        const RenderedImage occluded =
            render(AmbientOcclusion{.slice_count = slices, .samples_per_slice_side = samples}, "ao_level");
        const float crease = darkest_near(occluded, open, Vec3{{0.0f, -0.52f, 0.0f}});
        const float far = ratio(occluded, open, pixel_of(Vec3{{-1.2f, -0.8f, 0.0f}}));
        EXPECT_GT(far, 0.8f) << slices << " x " << samples;
        EXPECT_LT(crease, far - 0.1f) << slices << " x " << samples;
    }
}

// A view drawn again without occlusion is the image it was before; one drawn
// again with it, unchanged (no jitter), is the same occluded image.
TEST_F(AmbientOcclusionTest, SwitchingOffRestoresTheImageAndAStillViewIsStable) {
    const RenderedImage before = render(std::nullopt, "ao_before");
    const RenderedImage occluded = render(AmbientOcclusion{}, "ao_first");
    const RenderedImage again = render(AmbientOcclusion{}, "ao_again");
    const RenderedImage after = render(std::nullopt, "ao_after");
    EXPECT_NE(before.rgba, occluded.rgba);
    EXPECT_EQ(occluded.rgba, again.rgba);
    EXPECT_EQ(before.rgba, after.rgba);
}

// A larger radius reaches further from the ball: the floor a ball radius
// out loses more of its sky, in the frame the setting changes.
TEST_F(AmbientOcclusionTest, TheRadiusTakesEffectAtOnce) {
    const RenderedImage open = render(std::nullopt, "ao_radius_off");
    const Vec3 out{{0.0f, -0.9f, 0.0f}};
    const float small = darkest_near(render(AmbientOcclusion{.radius = 0.1f}, "ao_radius_small"), open, out);
    const float large = darkest_near(render(AmbientOcclusion{.radius = 1.5f}, "ao_radius_large"), open, out);
    EXPECT_GT(small, 0.9f);
    EXPECT_LT(large, small - 0.05f);
}

TEST_F(AmbientOcclusionTest, ForwardViewsIgnoreTheSettings) {
    view_.deferred = false;
    const RenderedImage open = render(std::nullopt, "ao_forward_off");
    const RenderedImage occluded = render(AmbientOcclusion{}, "ao_forward_on");
    EXPECT_EQ(open.rgba, occluded.rgba);
}

}  // namespace
}  // namespace velor_pbr::testing
