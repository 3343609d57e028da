// Ambient occlusion of deferred views: a sphere resting on a floor under
// ambient light only, with and without occlusion, read back through PNG;
// and how the lighting pass darkens the diffuse and the specular part of an
// environment's light with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/ssgi/ssgi_settings.hpp"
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

// The lighting pass's occlusion of an environment light, surface by surface,
// against the visibility a dark rough floor shows in the crease: the diffuse
// light by the multi-bounce visibility of the base colour, the specular light
// by the specular occlusion of the view angle and the roughness (for a metal
// it is all its light, for a black dielectric too). With screen-space light
// the chain's own visibility counts, and metals take none.
float multibounce(float x, float c) {
    const float a = 2.0404f * c - 0.3324f;
    const float b = -4.7951f * c + 0.6417f;
    const float d = 2.7552f * c + 0.6903f;
    return std::max(x, ((x * a + b) * x + d) * x);
}
float specular_occlusion(float NoV, float visibility, float roughness) {
    return std::clamp(std::pow(NoV + visibility, std::exp2(-16.0f * roughness - 1.0f)) - 1.0f + visibility, 0.0f, 1.0f);
}
// The split-sum environment response of the lighting code.
float environment_brdf(float f0, float perceptual_roughness, float NoV) {
    const float r[4] = {perceptual_roughness * -1.0f + 1.0f, perceptual_roughness * -0.0275f + 0.0425f,
                        perceptual_roughness * -0.572f + 1.04f, perceptual_roughness * 0.022f - 0.04f};
    const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * NoV)) * r[0] + r[1];
    return f0 * (-1.04f * a004 + r[2]) + (1.04f * a004 + r[3]);
}

class OcclusionShadingTest : public AmbientOcclusionTest {
protected:
    void SetUp() override {
        AmbientOcclusionTest::SetUp();
        if (HasFatalFailure()) return;
        CubeTextureData sky{1, 1, {}};
        for (int face = 0; face < 6; ++face) sky.pixels.insert(sky.pixels.end(), {2.0f, 2.0f, 2.0f, 1.0f});
        const auto cube = renderer_->add_cube_texture(sky);
        ASSERT_TRUE(cube);
        frame_.environment = EnvironmentLight{*cube, *cube, 1.0f};
        frame_.ambient = {};
    }

    // The floor in `material`, drawn in history slot `slot` (a slot of its own keeps a chain's samples in step).
    RenderedImage floor_in(const Material& material, const View& view, uint32_t slot) {
        const auto id = renderer_->add_material(material);
        EXPECT_TRUE(id);
        frame_.instances[0].material = *id;
        View drawn = view;
        drawn.history_slot = slot;
        RenderedImage image;
        for (int i = 0; i < (view.screen_space_gi ? 3 : 1); ++i) image = render_one(frame_, drawn);
        return through_png(image, "occlusion_shading");
    }
};

TEST_F(OcclusionShadingTest, DiffuseAndSpecularLightDarkenEachByItsOwnOcclusion) {
    const Material grey{.base_color = {0.3f, 0.3f, 0.3f, 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f};
    const Material rough_metal{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 1.0f};
    const Material glossy_black{
        .base_color = {0.0f, 0.0f, 0.0f, 1.0f}, .perceptual_roughness = 0.25f, .reflectance = 1.0f};
    struct Variant {
        const char* name;
        bool screen_space;
    };
    for (const Variant variant : {Variant{"ssao", false}, Variant{"ssgi", true}}) {
        SCOPED_TRACE(variant.name);
        View occluded = view_;
        if (variant.screen_space) {
            // Without its intensity the chain adds no light, and its reflections leave the specular light whole.
            occluded.screen_space_gi = ssgi::ScreenSpaceGlobalIllumination{.intensity = 0.0f};
        } else {
            occluded.ambient_occlusion = AmbientOcclusion{};
        }
        const uint32_t first = variant.screen_space ? 10 : 0;
        const RenderedImage grey_open = floor_in(grey, view_, first);
        const RenderedImage grey_occluded = floor_in(grey, occluded, first + 1);
        // The crease's darkest pixel, and the visibility that gives its diffuse light.
        const auto [cx, cy] = pixel_of(Vec3{{0.0f, -0.52f, 0.0f}});
        std::pair<uint32_t, uint32_t> at{cx, cy};
        for (uint32_t y = cy - 2; y <= cy + 2; ++y)
            for (uint32_t x = cx - 2; x <= cx + 2; ++x)
                if (ratio(grey_occluded, grey_open, {x, y}) < ratio(grey_occluded, grey_open, at)) at = {x, y};
        const Vec3 to_eye = view_.camera.position - Vec3{{0.0f, -0.52f, 0.0f}};
        const float NoV = to_eye[2] / korvane_math::norm(to_eye);
        const float grey_ratio = ratio(grey_occluded, grey_open, at);
        // grey light = 0.3 x irradiance x multibounce + (its small negative specular response) x occlusion.
        const float response = environment_brdf(0.0f, 1.0f, NoV);
        float low = 0.0f;
        float high = 1.0f;
        for (int i = 0; i < 40; ++i) {
            const float v = 0.5f * (low + high);
            const float r =
                (0.3f * multibounce(v, 0.3f) + response * specular_occlusion(NoV, v, 1.0f)) / (0.3f + response);
            (r < grey_ratio ? low : high) = v;
        }
        const float visibility = 0.5f * (low + high);
        ASSERT_LT(visibility, 0.85f) << "the crease is occluded";

        const float metal_ratio =
            ratio(floor_in(rough_metal, occluded, first + 2), floor_in(rough_metal, view_, first + 3), at);
        const float black_ratio =
            ratio(floor_in(glossy_black, occluded, first + 4), floor_in(glossy_black, view_, first + 5), at);
        if (variant.screen_space) {
            EXPECT_NEAR(metal_ratio, 1.0f, 0.02f) << "metals take no occlusion";
        } else {
            // A rough metal's light is all specular: the occlusion of its roughness, not the
            // multi-bounce visibility of its bright base colour.
            EXPECT_NEAR(metal_ratio, specular_occlusion(NoV, visibility, 1.0f), 0.03f) << visibility;
            EXPECT_LT(metal_ratio, multibounce(visibility, 0.9f) - 0.1f);
        }
        // A glossy black dielectric's light is its specular light too: less occluded than a rough one.
        const float glossy = specular_occlusion(NoV, visibility, 0.25f * 0.25f);
        EXPECT_NEAR(black_ratio, glossy, 0.03f) << visibility;
        EXPECT_GT(glossy, visibility + 0.04f);
    }
}

}  // namespace
}  // namespace velor_pbr::testing
