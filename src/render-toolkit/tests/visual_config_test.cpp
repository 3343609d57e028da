/*
 * Checks how set_render_effect turns a scene's SSGI settings into the values a VisualConfig
 * stores. Each test passes out-of-range or non-finite input and reads the result, either through
 * the returned reference or from the config, which are the same object.
 */
#include "render_toolkit/visual/visual_config.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace render_toolkit::visual {
namespace {

using korvane_scene_descriptor::visuals::SsgiSettings;

TEST(VisualConfig, ResolutionSnapsAndTheOverrideWins) {
    VisualConfig config;
    // 3 goes up to 4, and 100 is capped at 8.
    EXPECT_EQ(set_render_effect(config, false, SsgiSettings{.resolution_scale = 3}, false).ssgi_settings.resolution_scale,
              4u);
    EXPECT_EQ(set_render_effect(config, false, SsgiSettings{.resolution_scale = 100}, false)
                  .ssgi_settings.resolution_scale,
              8u);
    // The trailing 0 replaces the scene's 8 and is itself raised to the lowest scale, 1.
    EXPECT_EQ(set_render_effect(config, false, SsgiSettings{.resolution_scale = 8}, false, 0u)
                  .ssgi_settings.resolution_scale,
              1u);
}

TEST(VisualConfig, CountsAndFactorsAreClamped) {
    VisualConfig config;
    // Filled with non-zero values first, so that the zeroed target checked below can only come
    // from the call.
    config.ssgi_settings.target = {1.0f, 2.0f, 3.0f, 4.0f};
    const SsgiSettings scene{.active = false, .ray_count = 0, .step_count = 1000, .thickness = -2.0f,
                             .intensity = 20.0f, .gi_denoise_offset = 7, .r_ray_count = 0, .r_denoise_offset = 7};
    const VisualConfig& set = set_render_effect(config, true, scene, true);
    EXPECT_EQ(&set, &config);
    const ssgi::ScreenSpaceGlobalIllumination& s = config.ssgi_settings;
    EXPECT_EQ(s.num_ray, 1u);
    EXPECT_EQ(s.num_step, 64u);
    EXPECT_EQ(s.thickness, 0.0f);
    EXPECT_EQ(s.intensity, 16.0f);
    EXPECT_EQ(s.gi_denoise_offset, 3u);
    EXPECT_EQ(s.r_num_step, 1u);
    EXPECT_EQ(s.r_denoise_offset, 3u);
    EXPECT_EQ(s.target, (std::array<float, 4>{}));
    // Inactive settings are stored all the same.
    EXPECT_FALSE(config.ssgi_enabled);
    EXPECT_TRUE(config.ssao_enabled);
    EXPECT_TRUE(config.oit_enabled);
}

// Infinity and NaN give the defaults 0.25 and 1 here; plain clamping would have turned infinite
// thickness into an upper bound.
TEST(VisualConfig, NonFiniteFactorsTakeTheirDefaults) {
    VisualConfig config;
    const SsgiSettings scene{.active = true, .thickness = std::numeric_limits<float>::infinity(),
                             .intensity = std::numeric_limits<float>::quiet_NaN()};
    set_render_effect(config, false, scene, false);
    EXPECT_EQ(config.ssgi_settings.thickness, 0.25f);
    EXPECT_EQ(config.ssgi_settings.intensity, 1.0f);
    EXPECT_TRUE(config.ssgi_enabled);
}

}  // namespace
}  // namespace render_toolkit::visual
