/*
 * Checks how a camera's ambient occlusion settings are resolved, extracted for drawing and handed
 * out by the scene's switch. The first tests feed settings straight into renderer_settings and
 * slice_counts, with no world involved. The later ones build a world through spawn_camera, which
 * leaves the occlusion component off, so the test itself decides which cameras start with one.
 * extract_ssao_settings returns settings keyed by camera, while follow_ssao_switch changes the
 * components themselves and is called again after the config or the cameras change.
 */
#include "render_toolkit/ssao/ssao_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "render_toolkit/app/render_components.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/ssao/extract_ssao.hpp"
#include "render_toolkit/visual/ssao_switch.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "support/log_capture.hpp"

namespace render_toolkit::ssao {
namespace {

TEST(SsaoSettings, DefaultIsHighWithTheUsualRadius) {
    // EXPECT_EQ gives floats no tolerance, so radius and thickness have to come through unscaled.
    const velor_pbr::AmbientOcclusion drawn = renderer_settings({});
    EXPECT_EQ(drawn.slice_count, 3u);
    EXPECT_EQ(drawn.samples_per_slice_side, 3u);
    EXPECT_EQ(drawn.radius, 0.7285f);
    EXPECT_EQ(drawn.thickness, 0.25f);
    // The renderer's own default is the same.
    EXPECT_EQ(velor_pbr::AmbientOcclusion{}.radius, drawn.radius);
}

TEST(SsaoSettings, QualityLevelsAndCustomCounts) {
    struct Case {
        ScreenSpaceAmbientOcclusionQualityLevel level;
        SliceCounts counts;
        std::string_view name;
    };
    // The named levels have fixed counts, while Custom carries its counts in the level itself:
    // {Custom, 5, 4} must come back as 5 and 4.
    const Case cases[] = {
        {{QualityKind::Low}, {1, 2}, "Low"},       {{QualityKind::Medium}, {2, 2}, "Medium"},
        {{QualityKind::High}, {3, 3}, "High"},     {{QualityKind::Ultra}, {9, 3}, "Ultra"},
        {{QualityKind::Custom, 5, 4}, {5, 4}, "Custom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slice_counts(c.level), c.counts) << c.name;
        EXPECT_EQ(quality_name(c.level.kind), c.name);
    }
    // Custom 3 x 3 draws like High but is its own level.
    const ScreenSpaceAmbientOcclusionQualityLevel custom{QualityKind::Custom, 3, 3};
    EXPECT_EQ(slice_counts(custom), slice_counts({QualityKind::High}));
    EXPECT_NE(custom, (ScreenSpaceAmbientOcclusionQualityLevel{QualityKind::High}));
}

// The raise applies to the counts alone; the radius of 2.0 given alongside them passes through
// unchanged.
TEST(SsaoSettings, CustomCountsOfZeroAreRaisedToOne) {
    const velor_pbr::AmbientOcclusion drawn =
        renderer_settings({.quality_level = {QualityKind::Custom, 0, 0}, .radius = 2.0f});
    EXPECT_EQ(drawn.slice_count, 1u);
    EXPECT_EQ(drawn.samples_per_slice_side, 1u);
    EXPECT_EQ(drawn.radius, 2.0f);
}

// The camera comes without ScreenSpaceAmbientOcclusion, so a test can tell settings it inserted
// from settings the code under test added. The sample count travels in ViewSettings, not in
// Camera.
velor_app::Entity spawn_camera(velor_app::World& world, bool active = true, uint32_t msaa = 1) {
    app::ViewSettings view;
    view.msaa = msaa;
    return world.spawn_with(Camera{active, RenderTargetInfo{64, 48, 1.0f, std::nullopt}}, Transform{},
                            Projection{PerspectiveProjection{}}, view);
}

// The settings drawn are the active cameras' own; a multisampled camera gets
// none and says why once a frame, and the cameras after it keep theirs.
TEST(SsaoSettings, ActiveSingleSampledCamerasAreExtractedAndMultisampledOnesLogged) {
    // The capture has to exist before the first extraction, or that frame's message would be
    // missed.
    velor_log_test::LogCapture log{std::string(kSsaoTarget)};
    velor_app::World world;
    const velor_app::Entity plain = spawn_camera(world);
    const velor_app::Entity wide = spawn_camera(world);
    const velor_app::Entity inactive = spawn_camera(world, false);
    const velor_app::Entity first_msaa = spawn_camera(world, true, 4);
    const velor_app::Entity second_msaa = spawn_camera(world, true, 4);
    const velor_app::Entity after = spawn_camera(world);
    // The camera called plain is left out on purpose. The radius 2.0 differs from the default
    // 0.7285, so finding it later proves that the component's own value was extracted.
    for (const velor_app::Entity e : {wide, inactive, first_msaa, second_msaa, after}) {
        world.insert(e, ScreenSpaceAmbientOcclusion{.radius = 2.0f});
    }
    // Of the six cameras two qualify, wide and after: plain has no component, inactive is switched
    // off and two are multisampled. The second round shows that the message is repeated per frame,
    // not given once per run.
    for (int frame = 0; frame < 2; ++frame) {
        const auto settings = extract_ssao_settings(world);
        EXPECT_EQ(settings.size(), 2u);
        EXPECT_FALSE(settings.count(plain)) << "no component, no occlusion";
        // This is an ASSERT because at() below throws for a missing key.
        ASSERT_TRUE(settings.count(wide) && settings.count(after));
        EXPECT_EQ(settings.at(wide).radius, 2.0f);
    }
    EXPECT_EQ(msaa_name(1), "Off");
    EXPECT_EQ(msaa_name(8), "Sample8");
    // Without an active capture the message checks are skipped; the checks on the settings have
    // run regardless.
    if (log.active()) {
        const auto messages = log.messages();
        const std::string line =
            "SSAO is being used which requires Msaa::Off, but Msaa is currently set to Msaa::Sample4";
        // Two frames with two multisampled cameras each could give four messages. Two are
        // expected, because the second such camera in a frame stays silent.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 2) << "once a frame";
        EXPECT_EQ(messages.size(), 2u);
    }
}

// The scene's switch gives every 3-D camera without settings the scene's
// quality and thickness, once; a camera that drops them stays without, a
// camera's own settings stay its own, and switching off takes what it gave.
TEST(SsaoSettings, TheScenesSwitchGivesAndTakesBackTheCamerasSettings) {
    velor_app::World world;
    auto& config = world.init_resource<visual::VisualConfig>();
    // Low and 0.5 both differ from the defaults, High and 0.25, so the values found on the cameras
    // later must have come from this config.
    config.ssao_quality = {QualityKind::Low};
    config.ssao_thickness = 0.5f;
    const velor_app::Entity given = spawn_camera(world);
    const velor_app::Entity dropped = spawn_camera(world);
    const velor_app::Entity own = spawn_camera(world);
    world.insert(own, ScreenSpaceAmbientOcclusion{.radius = 0.3f});
    const velor_app::Entity not_a_camera = world.spawn_with(Transform{});
    visual::follow_ssao_switch(world);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(given), nullptr) << "the switch is off";

    world.resource_mut<visual::VisualConfig>()->ssao_enabled = true;
    visual::follow_ssao_switch(world);
    // Quality and thickness come from the config, while the radius keeps the component's default
    // of 0.7285.
    for (const velor_app::Entity e : {given, dropped}) {
        const auto* settings = world.get<ScreenSpaceAmbientOcclusion>(e);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->quality_level.kind, QualityKind::Low);
        EXPECT_EQ(settings->constant_object_thickness, 0.5f);
        EXPECT_EQ(settings->radius, 0.7285f);
    }
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(own)->radius, 0.3f);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(not_a_camera), nullptr);
    // Removing the component by hand while the switch stays on must not lead to a second gift, yet
    // a camera spawned after the first call still has to get its own.
    world.remove<ScreenSpaceAmbientOcclusion>(dropped);
    const velor_app::Entity later = spawn_camera(world);
    visual::follow_ssao_switch(world);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(dropped), nullptr) << "given once";
    EXPECT_NE(world.get<ScreenSpaceAmbientOcclusion>(later), nullptr) << "a camera spawned meanwhile";

    // Only settings the switch gave are taken back: given and later lose theirs, while own keeps
    // the component inserted by hand.
    world.resource_mut<visual::VisualConfig>()->ssao_enabled = false;
    visual::follow_ssao_switch(world);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(given), nullptr);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(later), nullptr);
    ASSERT_NE(world.get<ScreenSpaceAmbientOcclusion>(own), nullptr);
    EXPECT_EQ(world.get<ScreenSpaceAmbientOcclusion>(own)->radius, 0.3f);
    // On again: the switch gives afresh.
    world.resource_mut<visual::VisualConfig>()->ssao_enabled = true;
    // Switching off also ends the memory of who was served, so dropped, passed over while the
    // switch stayed on, receives settings again.
    visual::follow_ssao_switch(world);
    EXPECT_NE(world.get<ScreenSpaceAmbientOcclusion>(dropped), nullptr);
}

}  // namespace
}  // namespace render_toolkit::ssao
