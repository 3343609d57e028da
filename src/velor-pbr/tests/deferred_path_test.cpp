// The deferred path against the forward renderer: the same scene through a
// G-buffer and one lighting pass gives the forward image, written as PNG and
// read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gpu_fixture.hpp"
#include "velor_pbr/png_file.hpp"
#include "velor_pbr/primitives.hpp"

namespace velor_pbr::testing {
namespace {

Vec3 unit(Vec3 v) { return (1.0f / korvane_math::norm(v)) * v; }

class DeferredPath : public GpuTest {
protected:
    // A shadowed sphere on a textured floor under a sun, a spot and a point
    // light; a metal box the point light skips (light layers), an unlit and an
    // emissive box, a double-sided sheet seen from behind, and a blended pane
    // in front that the deferred path draws forward.
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        TextureData texture{8, 8, TextureFormat::Rgba8Srgb, {}};
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                texture.pixels.insert(texture.pixels.end(), {static_cast<uint8_t>(90 + 20 * x),
                                                             static_cast<uint8_t>(200 - 15 * y), 120, 255});
        const auto floor_texture = renderer_->add_texture(texture);
        ASSERT_TRUE(floor_texture) << floor_texture.error();
        const auto add = [&](const MeshData& mesh, const Material& material, const Mat4& transform,
                             uint32_t group = 0) {
            const auto m = renderer_->add_mesh(mesh);
            const auto mat = renderer_->add_material(material);
            ASSERT_TRUE(m && mat);
            frame_.instances.push_back({*m, *mat, transform, 0, group});
        };
        add(plane_mesh(3.0f, 3.0f), Material{.perceptual_roughness = 0.8f, .base_color_texture = *floor_texture},
            Mat4::identity());
        add(sphere_mesh(0.6f), Material{.base_color = {0.8f, 0.3f, 0.2f, 1.0f}, .metallic = 0.3f,
                                        .perceptual_roughness = 0.35f},
            compose(Vec3{{0.0f, 0.0f, 0.6f}}, Quat::identity()));
        add(box_mesh(0.3f, 0.3f, 0.3f), Material{.base_color = {0.9f, 0.9f, 0.95f, 1.0f}, .metallic = 1.0f,
                                                 .perceptual_roughness = 0.2f},
            compose(Vec3{{1.3f, 0.6f, 0.3f}}, Quat::from_axis_angle(Vec3{{0, 0, 1}}, 0.5f)), 1);
        add(box_mesh(0.25f, 0.25f, 0.25f), Material{.base_color = {0.1f, 0.2f, 0.9f, 1.0f}, .unlit = true},
            compose(Vec3{{-1.3f, 0.7f, 0.25f}}, Quat::identity()));
        add(box_mesh(0.2f, 0.2f, 0.2f), Material{.base_color = {0.2f, 0.2f, 0.2f, 1.0f},
                                                 .emissive = {2.0f, 1.5f, 0.2f, 0.0f}},
            compose(Vec3{{-1.2f, -0.9f, 0.2f}}, Quat::identity()));
        add(plane_mesh(0.4f, 0.4f), Material{.base_color = {0.3f, 0.9f, 0.3f, 1.0f}, .double_sided = true},
            compose(Vec3{{1.2f, -0.9f, 0.5f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 2.2f)));
        add(plane_mesh(0.5f, 0.3f), Material{.base_color = {1.0f, 1.0f, 1.0f, 0.4f}, .alpha_mode = AlphaMode::Blend},
            compose(Vec3{{0.4f, -1.2f, 0.9f}}, Quat::from_axis_angle(Vec3{{1, 0, 0}}, 1.3f)));
        frame_.lights.push_back({.kind = LightKind::Directional, .intensity = 4.0f,
                                 .direction = unit(Vec3{{0.4f, 0.3f, -1.0f}}), .shadows = true});
        frame_.lights.push_back({.kind = LightKind::Spot, .color = {1.0f, 0.7f, 0.5f}, .intensity = 400.0f,
                                 .position = Vec3{{-1.5f, -1.5f, 2.5f}},
                                 .direction = unit(Vec3{{0.5f, 0.5f, -1.0f}}), .range = 10.0f,
                                 .outer_angle = 0.6f, .inner_angle = 0.4f, .shadows = true});
        frame_.lights.push_back({.kind = LightKind::Point, .color = {0.5f, 0.6f, 1.0f}, .intensity = 200.0f,
                                 .position = Vec3{{1.5f, 1.5f, 1.2f}}, .range = 8.0f,
                                 .layers = render_layers_for_mesh(0, 0)});
        frame_.ambient = {{1.0f, 1.0f, 1.0f}, 0.15f};
        view_.camera.position = Vec3{{0.0f, -4.0f, 3.0f}};
        view_.camera.rotation = Quat::from_axis_angle(Vec3{{1, 0, 0}}, 0.9f);
        view_.width = 128;
        view_.height = 128;
        view_.clear_color = {20, 40, 60};
    }

    RenderedImage render_as(bool deferred, bool prepass, uint32_t msaa, const std::string& name) {
        View view = view_;
        view.deferred = deferred;
        view.depth_prepass = prepass;
        view.msaa = msaa;
        return through_png(render_one(frame_, view), name);
    }

    Frame frame_;
    View view_;
};

TEST_F(DeferredPath, MatchesTheForwardImage) {
    for (const bool prepass : {false, true}) {
        const std::string suffix = prepass ? "_prepass" : "";
        const RenderedImage forward = render_as(false, prepass, 1, "forward" + suffix);
        const RenderedImage deferred = render_as(true, prepass, 1, "deferred" + suffix);
        ASSERT_EQ(deferred.width, 128u);
        EXPECT_LE(largest_difference(forward, deferred), 2) << "prepass " << prepass;
        // The scene fills the view: most pixels are lit surfaces, not the background.
        size_t covered = 0;
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x)
                covered += deferred.pixel(x, y) != std::array<uint8_t, 4>{20, 40, 60, 255} ? 1 : 0;
        EXPECT_GT(covered, 128u * 128u / 2);
    }
}

TEST_F(DeferredPath, MultisampledViewsRenderForward) {
    const RenderedImage forward = render_as(false, false, 4, "forward_msaa");
    const RenderedImage deferred = render_as(true, false, 4, "deferred_msaa");
    EXPECT_EQ(largest_difference(forward, deferred), 0);
}

TEST_F(DeferredPath, LightingFollowsTheFrameAfterSurfacesChange) {
    // A second frame through the cached G-buffer with the sun gone: the image is the forward one of that frame.
    (void)render_as(true, false, 1, "deferred_first");
    frame_.lights.erase(frame_.lights.begin());
    const RenderedImage forward = render_as(false, false, 1, "forward_no_sun");
    const RenderedImage deferred = render_as(true, false, 1, "deferred_no_sun");
    EXPECT_LE(largest_difference(forward, deferred), 2);
}

// A surface whose material asks for another lighting pass than the deferred
// view's (1) is left unlit there and shows the background, a lit sphere or an
// unlit box alike; forward views light it.
TEST_F(DeferredPath, OnlyTheLightingPassesOwnSurfacesAreLit) {
    const std::array<uint8_t, 4> background{20, 40, 60, 255};
    frame_.instances.pop_back();  // the blended pane, which would show over either
    const RenderedImage deferred = render_as(true, false, 1, "deferred_pass_1");
    const RenderedImage forward = render_as(false, false, 1, "forward_pass_1");
    for (const auto& [instance, pass] : {std::pair<size_t, uint8_t>{1, 0}, {3, 2}}) {
        SCOPED_TRACE(instance);
        const MaterialId own = frame_.instances[instance].material;
        Material material = Material{.base_color = {0.5f, 0.5f, 0.5f, 1.0f}, .unlit = instance == 3};
        material.lighting_pass_id = pass;
        const auto other = renderer_->add_material(material);
        ASSERT_TRUE(other);
        frame_.instances[instance].material = *other;
        const RenderedImage left = render_as(true, false, 1, "deferred_pass_other");
        size_t background_now = 0;
        for (uint32_t y = 0; y < 128; ++y) {
            for (uint32_t x = 0; x < 128; ++x) {
                if (left.pixel(x, y) == deferred.pixel(x, y)) continue;
                ASSERT_EQ(left.pixel(x, y), background) << x << ", " << y;
                ++background_now;
            }
        }
        EXPECT_GT(background_now, 100u) << "the surface's pixels";
        // Forward views light every surface: the stand-in shows, not the background.
        const RenderedImage lit = render_as(false, false, 1, "forward_pass_other");
        size_t lit_changed = 0;
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x)
                lit_changed += lit.pixel(x, y) != forward.pixel(x, y) && lit.pixel(x, y) != background ? 1 : 0;
        EXPECT_GT(lit_changed, 100u);
        frame_.instances[instance].material = own;
    }
}

}  // namespace
}  // namespace velor_pbr::testing
