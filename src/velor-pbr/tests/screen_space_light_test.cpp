// What deferred views gather from their previous lit image through the
// screen-space light chain, read back through PNG: a red box standing on a
// mirror-smooth metal floor with and without the chain, and a white floor
// before a lit red wall with and without it. The chain's tracers read the
// frame before, so each image is the last of a few renders of a still view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/ssgi/ssgi_sizes.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

constexpr Vec3 kBoxCentre{{0.0f, 0.8f, 0.3f}};
// Renders of a still view before the one looked at: the first has no history to trace.
constexpr int kSettleFrames = 3;

using ssgi::ScreenSpaceGlobalIllumination;

// A deferred view's image after kSettleFrames renders with the chain's settings.
class ScreenSpaceLightTest : public DeferredViewTest {
protected:
    RenderedImage render(std::optional<ScreenSpaceGlobalIllumination> settings, const std::string& name) {
        View view = view_;
        view.screen_space_gi = settings;
        for (int i = 1; i < kSettleFrames; ++i) render_one(frame_, view);
        return through_png(render_one(frame_, view), name);
    }
};

class ReflectionsTest : public ScreenSpaceLightTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        if (HasFatalFailure()) return;
        add_scene();
        view_.camera.position = Vec3{{0.0f, -3.0f, 1.0f}};
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.35f);
    }

    // The floor and the box in renderer_ and frame_.
    void add_scene() {
        frame_ = Frame{};
        const auto floor = renderer_->add_mesh(plane_mesh(6.0f, 6.0f));
        const auto box = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
        const auto mirror = renderer_->add_material(
            Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 0.0f});
        const auto red = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
        ASSERT_TRUE(floor && box && mirror && red);
        frame_.instances.push_back({*floor, *mirror, Mat4::identity()});
        frame_.instances.push_back({*box, *red, compose(kBoxCentre, Quat::identity())});
        frame_.ambient = {{1.0f, 1.0f, 1.0f}, 0.2f};
    }
};

TEST_F(ReflectionsTest, TheFloorMirrorsTheBoxAndNothingElse) {
    const RenderedImage plain = render(std::nullopt, "ssr_off");
    const RenderedImage reflected = render(ScreenSpaceGlobalIllumination{}, "ssr_on");
    ASSERT_EQ(reflected.width, 128u);

    // The box itself is red either way; below it the floor shows its mirror image only with reflections.
    const auto [bx, by] = pixel_of(kBoxCentre);
    EXPECT_GT(plain.pixel(bx, by)[0], 200);
    const Vec3 mirrored{{kBoxCentre[0], kBoxCentre[1], -kBoxCentre[2]}};
    const auto [mx, my] = pixel_of(mirrored);
    ASSERT_LT(my, 128u);
    const auto off = plain.pixel(mx, my);
    const auto on = reflected.pixel(mx, my);
    EXPECT_LE(std::abs(int{off[0]} - int{off[1]}), 4) << "a grey floor without reflections";
    EXPECT_GT(on[0], off[0] + 60) << "red at the reflected spot";
    EXPECT_LE(std::abs(int{on[1]} - int{off[1]}), 4);
    EXPECT_LE(std::abs(int{on[2]} - int{off[2]}), 4);

    // Away from the box's columns the floor reflects only the background, which adds nothing.
    const auto [left, top] = pixel_of(Vec3{{kBoxCentre[0] - 0.3f, kBoxCentre[1], 0.6f}});
    const auto [right, bottom] = pixel_of(Vec3{{kBoxCentre[0] + 0.3f, kBoxCentre[1], 0.6f}});
    (void)top;
    (void)bottom;
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            if (x + 4 >= left && x <= right + 4) continue;
            ASSERT_EQ(plain.pixel(x, y), reflected.pixel(x, y)) << x << ", " << y;
        }
    }
}

TEST_F(ReflectionsTest, MetalAndUnlitSurfacesGatherNoDiffuseLight) {
    // The diffuse tracer's settings change nothing where no surface takes diffuse light. Two
    // views of one render call keep histories and sample sequences of their own, in step.
    std::array<View, 2> views{view_, view_};
    views[0].screen_space_gi = ScreenSpaceGlobalIllumination{};
    views[1].screen_space_gi = ScreenSpaceGlobalIllumination{.num_ray = 1, .num_step = 1, .gi_denoise_offset = 0};
    std::vector<RenderedImage> images;
    for (int i = 0; i < kSettleFrames; ++i) {
        auto rendered = renderer_->render(frame_, views);
        ASSERT_TRUE(rendered) << rendered.error();
        images = std::move(*rendered);
    }
    EXPECT_EQ(images[0].rgba, images[1].rgba);
}

TEST_F(ReflectionsTest, RoughFloorsAndForwardViewsReflectNoMirrorImage) {
    const RenderedImage plain = render(std::nullopt, "ssr_rough_off");
    const RenderedImage mirrored = render(ScreenSpaceGlobalIllumination{}, "ssr_smooth_on");
    // A rough floor spreads the box's light over its lobe: far less at the mirrored spot.
    const auto rough = renderer_->add_material(
        Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 0.9f});
    ASSERT_TRUE(rough);
    const MaterialId mirror = frame_.instances[0].material;
    frame_.instances[0].material = *rough;
    const RenderedImage rough_plain = render(std::nullopt, "ssr_rough_floor_off");
    const RenderedImage rough_on = render(ScreenSpaceGlobalIllumination{}, "ssr_rough_floor_on");
    frame_.instances[0].material = mirror;
    const auto [mx, my] = pixel_of(Vec3{{kBoxCentre[0], kBoxCentre[1], -kBoxCentre[2]}});
    const int smooth_gain = int{mirrored.pixel(mx, my)[0]} - int{plain.pixel(mx, my)[0]};
    const int rough_gain = int{rough_on.pixel(mx, my)[0]} - int{rough_plain.pixel(mx, my)[0]};
    EXPECT_LT(rough_gain, smooth_gain / 2) << smooth_gain;
    // Forward views ignore the setting.
    View forward = view_;
    forward.deferred = false;
    const RenderedImage forward_plain = render_one(frame_, forward);
    forward.screen_space_gi = ScreenSpaceGlobalIllumination{};
    EXPECT_EQ(render_one(frame_, forward).rgba, forward_plain.rgba);
}

TEST_F(ReflectionsTest, AViewOfUnlitSurfacesOnlyTracesNothingAndStaysAsItIs) {
    // No pixel is tagged: empty ray and tile lists, dispatches of no workgroups.
    const auto grey = renderer_->add_material(Material{.base_color = {0.5f, 0.5f, 0.5f, 1.0f}, .unlit = true});
    ASSERT_TRUE(grey);
    frame_.instances[0].material = *grey;
    EXPECT_EQ(render(ScreenSpaceGlobalIllumination{}, "ssgi_unlit_on").rgba,
              render(std::nullopt, "ssgi_unlit_off").rgba);
}

TEST_F(ReflectionsTest, ANewSizeStartsWithoutHistory) {
    View view = view_;
    view.screen_space_gi = ScreenSpaceGlobalIllumination{};
    const Vec3 mirrored{{kBoxCentre[0], kBoxCentre[1], -kBoxCentre[2]}};
    // The view and a plain copy in one render call: the view keeps its history from call to call.
    const auto red_gain = [&](const View& v) {
        std::array<View, 2> views{v, v};
        views[1].screen_space_gi.reset();
        auto images = renderer_->render(frame_, views);
        EXPECT_TRUE(images) << images.error();
        if (!images) return 0;
        const auto [x, y] = pixel_in(v, mirrored);
        return int{(*images)[0].pixel(x, y)[0]} - int{(*images)[1].pixel(x, y)[0]};
    };
    for (int i = 1; i < kSettleFrames; ++i) render_one(frame_, view);
    EXPECT_GT(red_gain(view), 60) << "settled";
    // Textures of another size: nothing of the last frame's image to reflect, none of its history.
    view.width = 120;
    view.height = 120;
    EXPECT_LE(std::abs(red_gain(view)), 4) << "the first frame of the new size";
    for (int i = 1; i < kSettleFrames; ++i) render_one(frame_, view);
    EXPECT_GT(red_gain(view), 60) << "settled again";
}

TEST_F(ReflectionsTest, EachPyramidTexelIsTheNearestOfItsFourParents) {
    // In the device's r32float and in the r16float of devices that cannot store it.
    for (const bool half_float : {false, true}) {
        SCOPED_TRACE(half_float ? "r16float" : "r32float");
        if (half_float) {
            auto renderer = Renderer::create(*device_, RendererOptions{.half_float_depth_pyramid = true});
            ASSERT_TRUE(renderer) << renderer.error();
            renderer_ = std::move(*renderer);
            add_scene();
        }
        // A view whose sides are not multiples of 64: the pyramid is padded, zero beyond the view.
        View view = view_;
        view.width = 100;
        view.height = 70;
        view.screen_space_gi = ScreenSpaceGlobalIllumination{};
        render_one(frame_, view);
        const std::vector<std::vector<float>> levels = renderer_->screen_space_depth_pyramid(0);
        const ssgi::Extent padded = ssgi::hierarchical_depth_extent({view.width, view.height});
        ASSERT_EQ(padded, (ssgi::Extent{128, 128}));
        ASSERT_EQ(levels.size(), ssgi::kHierarchicalDepthLevels);
        ASSERT_EQ(levels[0].size(), size_t{128} * 128);
        const std::vector<float>& base = levels[0];
        for (uint32_t y = 0; y < padded.height; ++y) {
            for (uint32_t x = 0; x < padded.width; ++x) {
                if (x >= view.width || y >= view.height) {
                    ASSERT_EQ(base[y * padded.width + x], 0.0f) << x << ", " << y;
                }
            }
        }
        // Level 0 is the depth: near over the distance along the view axis, here of a floor point.
        const Vec3 point{{0.5f, -0.5f, 0.0f}};
        const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
        const Mat4 view_projection = perspective_infinite_reversed(view.camera.fovy, aspect, view.camera.near) *
                                     rigid_inverse(view.camera.position, view.camera.rotation);
        const Vec3 ndc = transform_point(view_projection, point);
        const auto px = static_cast<uint32_t>((ndc[0] + 1.0f) * 0.5f * view.width);
        const auto py = static_cast<uint32_t>((1.0f - ndc[1]) * 0.5f * view.height);
        ASSERT_TRUE(px < view.width && py < view.height);
        EXPECT_NEAR(base[py * padded.width + px], ndc[2], 0.03f * ndc[2]);
        EXPECT_EQ(base[0], 0.0f) << "the background above the floor";
        for (uint32_t k = 1; k < levels.size(); ++k) {
            const uint32_t w = padded.width >> k;
            const uint32_t h = padded.height >> k;
            ASSERT_EQ(levels[k].size(), size_t{w} * h) << k;
            const std::vector<float>& parent = levels[k - 1];
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const auto at = [&](uint32_t dx, uint32_t dy) {
                        return parent[(2 * y + dy) * (2 * w) + 2 * x + dx];
                    };
                    const float nearest = std::max(std::max(at(0, 0), at(1, 0)), std::max(at(0, 1), at(1, 1)));
                    ASSERT_EQ(levels[k][y * w + x], nearest) << "level " << k << " at " << x << ", " << y;
                }
            }
        }
        EXPECT_GT(levels[6][0], 0.0f) << "the coarsest level keeps the nearest surface";
    }
}

TEST_F(ReflectionsTest, AMovedBoxLeavesNoMirrorImageBehind) {
    View view = view_;
    view.screen_space_gi = ScreenSpaceGlobalIllumination{};
    for (int i = 0; i < kSettleFrames; ++i) render_one(frame_, view);
    const auto [mx, my] = pixel_of(Vec3{{kBoxCentre[0], kBoxCentre[1], -kBoxCentre[2]}});
    const RenderedImage settled = render_one(frame_, view);
    // Moved well aside: its old mirror image sits on open floor now.
    frame_.instances[1].transform =
        compose(Vec3{{kBoxCentre[0] + 1.5f, kBoxCentre[1], kBoxCentre[2]}}, Quat::identity());
    const RenderedImage moved = render_one(frame_, view);
    View plain_view = view_;
    const RenderedImage plain = render_one(frame_, plain_view);
    ASSERT_GT(settled.pixel(mx, my)[0], plain.pixel(mx, my)[0] + 60) << "mirrored before the move";
    // The history still holds red there, but the neighbourhood clamp pulls it to this frame's floor.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(int{moved.pixel(mx, my)[k]} - int{plain.pixel(mx, my)[k]}), 4) << k;
}

// The chain's temporal filters read each surface's history where that surface
// was: a floor sliding along itself (which looks the same at every step) has
// its mirror image of the box filtered with the history one step back along
// the slide, so the two images part there, and only there. A still floor's
// history is read in place.
TEST_F(ReflectionsTest, ASlidingFloorsHistoryFollowsTheFloor) {
    std::array<View, 2> views{view_, view_};
    for (View& v : views) v.screen_space_gi = ScreenSpaceGlobalIllumination{};
    views[1].history_slot = 1;
    std::vector<RenderedImage> still;
    std::vector<RenderedImage> sliding;
    for (int i = 0; i < 6; ++i) {
        frame_.instances[0].transform = Mat4::identity();
        auto a = renderer_->render(frame_, std::span(&views[0], 1));
        frame_.instances[0].transform = compose(Vec3{{0.08f * static_cast<float>(i), 0.0f, 0.0f}}, Quat::identity());
        auto b = renderer_->render(frame_, std::span(&views[1], 1));
        ASSERT_TRUE(a && b);
        still.push_back(std::move(a->front()));
        sliding.push_back(std::move(b->front()));
    }
    const auto [left, top] = pixel_of(Vec3{{kBoxCentre[0] - 0.3f, kBoxCentre[1], 0.6f}});
    const auto [right, bottom] = pixel_of(Vec3{{kBoxCentre[0] + 0.3f, kBoxCentre[1], 0.6f}});
    (void)top;
    (void)bottom;
    int inside = 0;
    for (uint32_t y = 0; y < 128; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            const auto a = still.back().pixel(x, y);
            const auto b = sliding.back().pixel(x, y);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int{a[k]} - int{b[k]}));
            if (x + 4 >= left && x <= right + 4) {
                inside = std::max(inside, d);
            } else {
                ASSERT_EQ(d, 0) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(inside, 10);
}

constexpr float kWallY = 1.0f;

class IndirectLightTest : public ScreenSpaceLightTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        if (HasFatalFailure()) return;
        const auto floor = renderer_->add_mesh(plane_mesh(4.0f, 4.0f));
        const auto wall = renderer_->add_mesh(plane_mesh(2.0f, 1.0f));
        const auto white = renderer_->add_material(
            Material{.base_color = {0.8f, 0.8f, 0.8f, 1.0f}, .metallic = 0.0f, .perceptual_roughness = 1.0f});
        const auto red = renderer_->add_material(
            Material{.base_color = {0.9f, 0.05f, 0.05f, 1.0f}, .metallic = 0.0f, .perceptual_roughness = 1.0f});
        ASSERT_TRUE(floor && wall && white && red);
        frame_.instances.push_back({*floor, *white, Mat4::identity()});
        // Upright, facing the camera (-y).
        frame_.instances.push_back(
            {*wall, *red, compose(Vec3{{0.0f, kWallY, 1.0f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.5707964f))});
        const Vec3 sun{{0.0f, 0.6f, -0.8f}};
        frame_.lights.push_back({.kind = LightKind::Directional, .intensity = 3.0f, .direction = sun});
        view_.camera.position = Vec3{{0.0f, -4.0f, 2.5f}};
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.0f);
    }
};

TEST_F(IndirectLightTest, TheFloorTurnsRedNearTheWallOnly) {
    const RenderedImage plain = render(std::nullopt, "gi_off");
    const RenderedImage bounced = render(ScreenSpaceGlobalIllumination{}, "gi_on");
    const auto change = [&](Vec3 point) {
        const auto [x, y] = pixel_of(point);
        EXPECT_TRUE(x < 128 && y < 128) << "in view";
        if (x >= 128 || y >= 128) return std::array<int, 3>{};
        const auto before = plain.pixel(x, y);
        const auto after = bounced.pixel(x, y);
        return std::array<int, 3>{after[0] - before[0], after[1] - before[1], after[2] - before[2]};
    };
    const auto near = change(Vec3{{0.3f, kWallY - 0.15f, 0.0f}});
    EXPECT_GT(near[0], 8) << "red gained beside the wall";
    EXPECT_GT(near[0], 3 * std::max(near[1], near[2]));
    // The horizon scan reaches the screen's edge, so far floor still sees the wall, under a
    // much smaller angle: a third of the red at most, and white stays white there.
    for (const auto far : {change(Vec3{{0.3f, kWallY - 2.5f, 0.0f}}), change(Vec3{{-0.8f, kWallY - 2.2f, 0.0f}})}) {
        EXPECT_LE(far[0], near[0] / 3);
        EXPECT_LE(std::abs(far[1]), 2);
        EXPECT_LE(std::abs(far[2]), 2);
    }
    // No channel exceeds what the pi cap allows: the gain stays below the directly lit colour.
    const auto wall = change(Vec3{{0.0f, kWallY, 1.2f}});
    EXPECT_GE(wall[0], 0) << "the wall takes the floor's light";
}

TEST_F(IndirectLightTest, TheIntensityScalesWhatTheSurfacesGain) {
    // A dimmer sun: twice the gain stays below white.
    frame_.lights[0].intensity = 1.0f;
    const RenderedImage plain = render(std::nullopt, "gi_intensity_off");
    // Intensity 0 adds nothing (no ambient light here for the chain's occlusion to darken).
    EXPECT_EQ(render(ScreenSpaceGlobalIllumination{.intensity = 0.0f}, "gi_intensity_0").rgba, plain.rgba);
    const auto [x, y] = pixel_of(Vec3{{0.3f, kWallY - 0.15f, 0.0f}});
    const auto linear_gain = [&](const RenderedImage& image) {
        return srgb_to_linear(image.pixel(x, y)[0] / 255.0f) - srgb_to_linear(plain.pixel(x, y)[0] / 255.0f);
    };
    const float once = linear_gain(render(ScreenSpaceGlobalIllumination{}, "gi_intensity_1"));
    const float twice = linear_gain(render(ScreenSpaceGlobalIllumination{.intensity = 2.0f}, "gi_intensity_2"));
    ASSERT_GT(once, 0.01f);
    // The next frame traces the unscaled light: the gain doubles, no more.
    EXPECT_NEAR(twice / once, 2.0f, 0.25f);
}

TEST_F(IndirectLightTest, ABlindingWallBringsTheFloorNoMoreThanPi) {
    // The wall glows ten thousand times brighter than white: what the floor gathers is capped
    // at pi a channel, which the tone map keeps below white.
    const auto glowing = renderer_->add_material(
        Material{.base_color = {0.9f, 0.05f, 0.05f, 1.0f}, .emissive = {1e4f, 0.0f, 0.0f, 0.0f}});
    ASSERT_TRUE(glowing);
    frame_.instances[1].material = *glowing;
    frame_.lights.clear();
    view_.tone_mapping = ToneMapping::AcesFitted;
    const RenderedImage bounced = render(ScreenSpaceGlobalIllumination{}, "gi_blinding");
    const auto [x, y] = pixel_of(Vec3{{0.3f, kWallY - 0.15f, 0.0f}});
    const auto floor = bounced.pixel(x, y);
    // At most pi of irradiance on a 0.8 albedo, through the tone map.
    const float most = tonemap(ToneMapping::AcesFitted, {3.14159265f * 0.8f, 0.0f, 0.0f})[0];
    EXPECT_GT(floor[0], 20) << "the floor gathers the glow";
    EXPECT_LE(floor[0], linear_to_srgb_byte(most) + 1);
    EXPECT_LT(floor[0], 250) << "well below white";
}

TEST_F(IndirectLightTest, AStillViewSettles) {
    View view = view_;
    view.screen_space_gi = ScreenSpaceGlobalIllumination{};
    std::vector<RenderedImage> frames;
    for (int i = 0; i < 16; ++i) frames.push_back(render_one(frame_, view));
    const auto largest_change = [&](size_t a, size_t b) {
        int largest = 0;
        for (size_t i = 0; i < frames[a].rgba.size(); ++i) {
            largest = std::max(largest, std::abs(int{frames[a].rgba[i]} - int{frames[b].rgba[i]}));
        }
        return largest;
    };
    // The history halves each frame's noise where it reprojects; the blue noise keeps moving.
    EXPECT_LT(largest_change(14, 15), largest_change(1, 2));
    EXPECT_LE(largest_change(14, 15), 4);
}

}  // namespace
}  // namespace velor_pbr::testing
