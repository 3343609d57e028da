// What deferred views gather from their lit image, read back through PNG:
// a red box standing on a mirror-smooth metal floor with and without
// reflections, and a white floor before a lit red wall with and without one
// bounce of diffuse light.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

constexpr Vec3 kBoxCentre{{0.0f, 0.8f, 0.3f}};

class ReflectionsTest : public DeferredViewTest {
protected:
    void SetUp() override {
        DeferredViewTest::SetUp();
        if (HasFatalFailure()) return;
        const auto floor = renderer_->add_mesh(plane_mesh(6.0f, 6.0f));
        const auto box = renderer_->add_mesh(box_mesh(0.3f, 0.3f, 0.3f));
        const auto mirror = renderer_->add_material(
            Material{.base_color = {0.9f, 0.9f, 0.9f, 1.0f}, .metallic = 1.0f, .perceptual_roughness = 0.05f});
        const auto red = renderer_->add_material(Material{.base_color = {1.0f, 0.0f, 0.0f, 1.0f}, .unlit = true});
        ASSERT_TRUE(floor && box && mirror && red);
        frame_.instances.push_back({*floor, *mirror, Mat4::identity()});
        frame_.instances.push_back({*box, *red, compose(kBoxCentre, Quat::identity())});
        frame_.ambient = {{1.0f, 1.0f, 1.0f}, 0.2f};
        view_.camera.position = Vec3{{0.0f, -3.0f, 1.0f}};
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.35f);
    }

    RenderedImage render(std::optional<ScreenSpaceReflections> reflections, const std::string& name) {
        View view = view_;
        view.screen_space_reflections = reflections;
        return through_png(render_one(frame_, view), name);
    }
};

TEST_F(ReflectionsTest, TheFloorMirrorsTheBoxAndNothingElse) {
    const RenderedImage plain = render(std::nullopt, "ssr_off");
    const RenderedImage reflected = render(ScreenSpaceReflections{}, "ssr_on");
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
    const RenderedImage reflected = render(ScreenSpaceReflections{}, "ssr_only");
    View both = view_;
    both.screen_space_reflections = ScreenSpaceReflections{};
    both.screen_space_indirect_light = ScreenSpaceIndirectLight{};
    EXPECT_EQ(render_one(frame_, both).rgba, reflected.rgba);
}

TEST_F(ReflectionsTest, RoughFloorsAndForwardViewsReflectNothing) {
    const RenderedImage plain = render(std::nullopt, "ssr_rough_off");
    // Only surfaces up to the roughness limit reflect.
    EXPECT_EQ(render(ScreenSpaceReflections{.max_roughness = 0.01f}, "ssr_rough_on").rgba, plain.rgba);
    // Forward views ignore the setting.
    View forward = view_;
    forward.deferred = false;
    const RenderedImage forward_plain = render_one(frame_, forward);
    forward.screen_space_reflections = ScreenSpaceReflections{};
    EXPECT_EQ(render_one(frame_, forward).rgba, forward_plain.rgba);
}

constexpr float kWallY = 1.0f;

class IndirectLightTest : public DeferredViewTest {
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

    RenderedImage render(std::optional<ScreenSpaceIndirectLight> indirect, const std::string& name) {
        View view = view_;
        view.screen_space_indirect_light = indirect;
        return through_png(render_one(frame_, view), name);
    }
};

TEST_F(IndirectLightTest, TheFloorTurnsRedNearTheWallOnly) {
    const RenderedImage plain = render(std::nullopt, "gi_off");
    const RenderedImage bounced = render(ScreenSpaceIndirectLight{}, "gi_on");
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
    // Beyond the gathering distance the floor sees no wall.
    for (const auto far : {change(Vec3{{0.3f, kWallY - 2.5f, 0.0f}}), change(Vec3{{-0.8f, kWallY - 2.2f, 0.0f}})}) {
        for (int d : far) EXPECT_LE(std::abs(d), 2);
    }
    // The background gathers nothing.
    EXPECT_EQ(plain.pixel(64, 0), bounced.pixel(64, 0));
}

}  // namespace
}  // namespace velor_pbr::testing
