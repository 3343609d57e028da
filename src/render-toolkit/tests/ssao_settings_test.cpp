#include "render_toolkit/ssao/ssao_settings.hpp"

#include <gtest/gtest.h>

namespace render_toolkit::ssao {
namespace {

TEST(SsaoSettings, DefaultIsHighWithTheUsualRadius) {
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

TEST(SsaoSettings, CustomCountsOfZeroAreRaisedToOne) {
    const velor_pbr::AmbientOcclusion drawn =
        renderer_settings({.quality_level = {QualityKind::Custom, 0, 0}, .radius = 2.0f});
    EXPECT_EQ(drawn.slice_count, 1u);
    EXPECT_EQ(drawn.samples_per_slice_side, 1u);
    EXPECT_EQ(drawn.radius, 2.0f);
}

}  // namespace
}  // namespace render_toolkit::ssao
