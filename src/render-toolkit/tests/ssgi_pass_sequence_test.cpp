/*
 * Checks the ordered list of compute and copy steps that ssgi_pass_sequence builds from a
 * viewport, the denoise levels and a flag telling whether the pipelines are ready. The levels
 * helper fills in the two denoise settings, and labels flattens a sequence into one string so that
 * a whole frame's order can be compared at once. Order carries meaning here: the tile and argument
 * steps come before the trace and filter steps that dispatch indirectly, and the history copies
 * sit between the temporal and the optional bilateral passes.
 */
#include "render_toolkit/ssgi/ssgi_pass_sequence.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace render_toolkit::ssgi {
namespace {

ScreenSpaceGlobalIllumination levels(uint32_t reflection, uint32_t diffuse) {
    ScreenSpaceGlobalIllumination settings;
    settings.r_denoise_offset = reflection;
    settings.gi_denoise_offset = diffuse;
    return settings;
}

size_t count(const std::vector<SsgiStep>& steps, SsgiStepKind kind) {
    size_t n = 0;
    for (const SsgiStep& step : steps) n += step.kind == kind ? 1 : 0;
    return n;
}

// Each step ends with a space, the last one included, so expected strings need the trailing space
// too. This also lets a test compute where the step after a copy starts: the copy's position plus
// five characters.
std::string labels(const std::vector<SsgiStep>& steps) {
    std::ostringstream out;
    for (const SsgiStep& step : steps) {
        out << (step.kind == SsgiStepKind::Copy ? std::string_view("copy") : step.label);
        if (step.denoise_entry) out << '(' << *step.denoise_entry << ')';
        out << ' ';
    }
    return out.str();
}

TEST(SsgiPassSequence, DenoiseLevelsAddTheirBilateralPairs) {
    const Extent view{1920, 1080};
    // Level 0 adds no bilateral pair after either copy. The pair 6 and 7 in the first ssr chain is
    // there whatever the levels are.
    const auto plain = ssgi_pass_sequence(view, levels(0, 0), true);
    EXPECT_EQ(count(plain, SsgiStepKind::Compute), 22u);
    EXPECT_EQ(count(plain, SsgiStepKind::Copy), 2u);
    EXPECT_EQ(labels(plain),
              "ssgi_hi_z_depth ssgi_hi_z_depth surface_tags prepare tile_compact prepare_indirect_args ssr "
              "denoise_spatial denoise_temporal denoise_bilateral(6) denoise_bilateral(7) tile_compact "
              "prepare_indirect_args ssr denoise_spatial denoise_temporal copy tile_compact prepare_indirect_args "
              "ssid denoise_spatial denoise_temporal copy upsample ");

    // Two levels of 3 add one pair each, so 22 compute steps become 26 and the copies stay at 2.
    // Level 3 selects entries 4 and 5, level 1 entries 0 and 1.
    const auto filtered = ssgi_pass_sequence(view, levels(3, 3), true);
    EXPECT_EQ(count(filtered, SsgiStepKind::Compute), 26u);
    EXPECT_EQ(labels(filtered),
              "ssgi_hi_z_depth ssgi_hi_z_depth surface_tags prepare tile_compact prepare_indirect_args ssr "
              "denoise_spatial denoise_temporal denoise_bilateral(6) denoise_bilateral(7) tile_compact "
              "prepare_indirect_args ssr denoise_spatial denoise_temporal copy denoise_bilateral(4) "
              "denoise_bilateral(5) tile_compact prepare_indirect_args ssid denoise_spatial denoise_temporal copy "
              "denoise_bilateral(4) denoise_bilateral(5) upsample ");
    // The copies keep the temporally filtered result, before the chain's own bilateral passes.
    EXPECT_EQ(filtered[16].copy_source, "ssgi_reflection_texture");
    // The fixed indices follow the label string above, counted from 0: the reflection copy is step
    // 16 with its pair at 17 and 18, the diffuse copy is step 24 with its pair at 25 and 26. A
    // step inserted earlier shifts them all.
    EXPECT_EQ(filtered[16].copy_destination, "ssgi_prev_reflection_texture");
    EXPECT_EQ(filtered[24].copy_source, "ssgi_radiance_texture");
    EXPECT_EQ(filtered[24].copy_destination, "ssgi_prev_indirect_texture");
    // Each pair goes out through group 1 and back through group 2.
    EXPECT_EQ(filtered[17].bind_group, "ssr_denoise_bind_group1");
    EXPECT_EQ(filtered[18].bind_group, "ssr_denoise_bind_group2");
    EXPECT_EQ(filtered[25].bind_group, "denoise_bind_group1");
    EXPECT_EQ(filtered[26].bind_group, "denoise_bind_group2");

    // Level 1 uses the first pair; the two levels are independent.
    EXPECT_EQ(labels(ssgi_pass_sequence(view, levels(1, 0), true)).find("denoise_bilateral(0) denoise_bilateral(1)"),
              labels(plain).find("copy") + std::string("copy ").size());

    // Every one of the 21 pipelines is used.
    std::set<SsgiPipeline> used;
    // Copies are left out because they run no compute pipeline. The set removes repeats, as the 26
    // compute steps share 21 pipelines.
    for (const SsgiStep& step : filtered)
        if (step.kind == SsgiStepKind::Compute) used.insert(step.pipeline);
    EXPECT_EQ(used.size(), kSsgiPipelineCount);
}

TEST(SsgiPassSequence, FullHdDispatches) {
    const auto steps = ssgi_pass_sequence(Extent{1920, 1080}, levels(3, 3), true);
    // The indexing below needs these steps to exist, so a short sequence ends the test here.
    ASSERT_GT(steps.size(), 4u);
    // The depth pyramid is 1920 x 1088. The first step covers 16 pixels per group, giving 120 x
    // 68; the second covers 128, giving 15 x 9, since 1088 / 128 = 8.5 rounds up.
    EXPECT_EQ(steps[0].groups, (Extent{120, 68}));
    EXPECT_EQ(steps[1].groups, (Extent{15, 9}));
    for (const SsgiStep& step : steps) {
        if (step.kind == SsgiStepKind::Copy) continue;
        SCOPED_TRACE(std::string(step.label));
        const bool traced = step.label == "ssr" || step.label == "ssid";
        // The prefix takes in the spatial, temporal and bilateral passes alike.
        const bool filtered = step.label.starts_with("denoise_");
        if (traced || filtered) {
            EXPECT_EQ(step.dispatch, SsgiDispatch::Indirect);
            EXPECT_EQ(step.indirect_offset, traced ? kTraceArgumentsOffset : kFilterArgumentsOffset);
        } else if (step.label == "prepare_indirect_args") {
            EXPECT_EQ(step.groups, (Extent{1, 1}));
        } else if (step.label != "ssgi_hi_z_depth") {
            EXPECT_EQ(step.dispatch, SsgiDispatch::Direct);
            // One group covers 8 x 8 pixels of the full view: 1920 / 8 = 240 and 1080 / 8 = 135.
            EXPECT_EQ(step.groups, (Extent{240, 135}));
        }
        // Tiles are compacted three times in a frame, and each time the counters start again from
        // a cleared state.
        EXPECT_EQ(step.clears_ray_counters, step.label == "tile_compact");
        EXPECT_EQ(step.binds_common_group, step.label != "prepare_indirect_args");
    }
}

TEST(SsgiPassSequence, NothingWhileAPipelineCompilesOrWithoutAViewport) {
    EXPECT_TRUE(ssgi_pass_sequence(Extent{1920, 1080}, levels(3, 3), false).empty());
    EXPECT_TRUE(ssgi_pass_sequence(std::nullopt, levels(3, 3), true).empty());
    // A single zero side is treated like a missing viewport.
    EXPECT_TRUE(ssgi_pass_sequence(Extent{0, 1080}, levels(3, 3), true).empty());
}

}  // namespace
}  // namespace render_toolkit::ssgi
