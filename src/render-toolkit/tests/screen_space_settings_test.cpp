/*
 * Pins the arithmetic behind screen-space global illumination, ambient occlusion and temporal
 * anti-aliasing through direct calls, with no app or frame rendered. The expected numbers are
 * written out by hand, so a changed constant, threshold or sequence order shows up here as a plain
 * value mismatch. Tests share no state. Most calls depend on their arguments alone, but the sample
 * sequence lives in a SampleData that successive calls advance, so those loops must call once per
 * frame, in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render_toolkit/ssao/hilbert_index.hpp"
#include "render_toolkit/ssao/ssao_utils.hpp"
#include "render_toolkit/ssgi/ssgi_settings.hpp"
#include "render_toolkit/taa/taa_jitter.hpp"

namespace render_toolkit {
namespace {

// The result is 1, 2, 4 or 8, and a large window can push it above the request. The size limit is
// inclusive: 1920x1080 (2,073,600 pixels) keeps a request of 1, and one more pixel makes it 2. In
// a tiny window only the request counts: 3 goes up to 4, 0 becomes 1 and 9 is held at 8.
TEST(SsgiSettings, EffectiveResolutionScaleFollowsWindowSize) {
    struct Case {
        uint64_t pixels;
        uint32_t requested;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {1920ull * 1080, 1, 1}, {1920ull * 1080 + 1, 1, 2}, {2560ull * 1440 + 1, 2, 4},
        {7680ull * 4320 + 1, 1, 8}, {100, 3, 4}, {100, 0, 1}, {100, 9, 8}, {2560ull * 1440 + 1, 8, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ssgi::effective_resolution_scale(c.pixels, c.requested), c.expected)
            << c.pixels << " px, request " << c.requested;
}

TEST(SsgiSettings, ClampingBringsEveryFieldIntoRange) {
    ssgi::ScreenSpaceGlobalIllumination s;
    s.num_ray = 0;
    s.num_step = 1000;
    // NaN fails ordered comparisons, so a plain min/max clamp could let it through; it has to come
    // back as 0.25 instead.
    s.thickness = std::numeric_limits<float>::quiet_NaN();
    s.intensity = -1.0f;
    s.r_num_step = 0;
    s.gi_denoise_offset = 7;
    s.resolution_scale = 3;
    s.target = {5.0f, 6.0f, 7.0f, 8.0f};
    const ssgi::ScreenSpaceGlobalIllumination c = ssgi::clamped(s);
    EXPECT_EQ(c.num_ray, 1u);
    EXPECT_EQ(c.num_step, 64u);
    EXPECT_EQ(c.thickness, 0.25f);
    EXPECT_EQ(c.intensity, 0.0f);
    EXPECT_EQ(c.r_num_step, 1u);
    EXPECT_EQ(c.gi_denoise_offset, 3u);
    EXPECT_EQ(c.resolution_scale, 4u);
    // The target is passed through as it is, since it holds view sizes rather than a user setting
    // with a range.
    EXPECT_EQ(c.target, s.target);

    s.resolution_scale = 0;
    // Infinity is replaced by 1.0 rather than pinned to an upper bound, unlike the finite 20.0
    // thickness, which is cut to 10.0.
    s.intensity = std::numeric_limits<float>::infinity();
    s.thickness = 20.0f;
    s.num_ray = 40;
    s.r_num_step = 10000;
    const ssgi::ScreenSpaceGlobalIllumination d = ssgi::clamped(s);
    EXPECT_EQ(d.resolution_scale, 1u);
    EXPECT_EQ(d.intensity, 1.0f);
    EXPECT_EQ(d.thickness, 10.0f);
    EXPECT_EQ(d.num_ray, 16u);
    EXPECT_EQ(d.r_num_step, 512u);
}

// Both vectors hold width, height and their reciprocals, so 200x100 gives 1/200 = 0.005 and 1/100
// = 0.01. Name lookup is case-sensitive and yields an empty optional for an unknown name.
TEST(SsgiSettings, ViewSizesAndResolutionNames) {
    ssgi::ScreenSpaceGlobalIllumination s;
    ssgi::set_view_sizes(s, 200, 100, 50, 25);
    EXPECT_EQ(s.target, (std::array<float, 4>{200.0f, 100.0f, 0.005f, 0.01f}));
    EXPECT_EQ(s.viewport, (std::array<float, 4>{50.0f, 25.0f, 0.02f, 0.04f}));
    EXPECT_EQ(ssgi::resolution_from_name("Quarter"), ssgi::ScreenSpaceGlobalIlluminationResolution::Quarter);
    EXPECT_FALSE(ssgi::resolution_from_name("quarter").has_value());
    EXPECT_EQ(ssgi::resolution_name(ssgi::ScreenSpaceGlobalIlluminationResolution::Eighth), "Eighth");
}

TEST(SsgiSettings, SampleSequenceAtHalfResolution) {
    const std::vector<std::array<float, 2>> offsets = {
        {0.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 1.0f / 3.0f}, {0.5f, 1.0f / 3.0f}, {0.25f, 2.0f / 3.0f}};
    // Four frames visit the whole 2x2 block, diagonal first, and the fifth starts again at (0, 0).
    // The offsets above change only every second frame, so two neighbouring subframes share one.
    const std::vector<std::array<float, 2>> subframes = {
        {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};
    ssgi::SampleData data;
    for (size_t frame = 0; frame < offsets.size(); ++frame) {
        ssgi::advance_sample_data(data, 2);
        EXPECT_NEAR(data.offset[0], offsets[frame][0], 1e-6f) << "frame " << frame;
        EXPECT_NEAR(data.offset[1], offsets[frame][1], 1e-6f) << "frame " << frame;
        EXPECT_EQ(data.subframe_offset, subframes[frame]) << "frame " << frame;
    }
    // Each of the 4x4 positions of a quarter-resolution block is traced once in 16 frames.
    ssgi::SampleData quarter;
    std::vector<int> seen(16, 0);
    for (int frame = 0; frame < 16; ++frame) {
        ssgi::advance_sample_data(quarter, 4);
        // Flattens the position row by row: x = 3, y = 2 lands in slot 2 * 4 + 3 = 11.
        ++seen[static_cast<size_t>(quarter.subframe_offset[1] * 4 + quarter.subframe_offset[0])];
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

TEST(SsgiSettings, FullResolutionKeepsSubframeAndCyclesIndex) {
    ssgi::SampleData data;
    for (int frame = 0; frame < 130; ++frame) {
        ssgi::advance_sample_data(data, 1);
        EXPECT_EQ(data.subframe, 0u);
        EXPECT_EQ(data.subframe_offset, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_LT(data.index, 64u);
    }
    // 130 calls go round the 64 indices twice and stop at 2.
    EXPECT_EQ(data.index, 130u % 64u);
}

// Even entries blur along x only and the odd entry after them along y only. Both halves need the
// same range to act as one two-dimensional pass, and reading i + 1 relies on an even table length.
TEST(SsgiSettings, DenoiseTableIsSeparablePairs) {
    for (size_t i = 0; i < ssgi::kDenoiseParams.size(); i += 2) {
        EXPECT_EQ(ssgi::kDenoiseParams[i].radius[1], 0);
        EXPECT_EQ(ssgi::kDenoiseParams[i + 1].radius[0], 0);
        EXPECT_EQ(ssgi::kDenoiseParams[i].range, ssgi::kDenoiseParams[i + 1].range);
    }
    EXPECT_EQ(ssgi::kDenoiseParams[4].range, 32);
    EXPECT_EQ(ssgi::kDenoiseParams[7].radius, (std::array<int32_t, 2>{0, 1}));
}

TEST(SsaoHilbert, KnownIndicesAndPermutation) {
    EXPECT_EQ(ssao::hilbert_index(0, 0), 0);
    EXPECT_EQ(ssao::hilbert_index(0, 1), 3);
    EXPECT_EQ(ssao::hilbert_index(1, 0), 1);
    EXPECT_EQ(ssao::hilbert_index(0, 63), 1365);
    EXPECT_EQ(ssao::hilbert_index(63, 0), 4095);
    EXPECT_EQ(ssao::hilbert_index(63, 63), 2730);
    auto table = ssao::hilbert_index_table();
    // The first argument picks the run of 64, so this slot is hilbert_index(63, 0). With the
    // arguments swapped it would hold 1365.
    EXPECT_EQ(table[63 * 64], 4095);
    std::sort(table.begin(), table.end());
    // After sorting, value equals position only if no index is missing or repeated. ASSERT stops
    // at the first mismatch, as one gap would shift all later entries.
    for (size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], i);
}

// A depth 0.8 away from the rest gets no weight, while one 0.1 away counts fully: (3 * 0.5 + 0.6)
// / 4 = 0.525.
TEST(SsaoUtils, DepthChainAverageDropsFarOutliers) {
    EXPECT_FLOAT_EQ(ssao::weighted_average_depth({0.3f, 0.3f, 0.3f, 0.3f}), 0.3f);
    EXPECT_FLOAT_EQ(ssao::weighted_average_depth({0.1f, 0.1f, 0.1f, 0.9f}), 0.1f);
    EXPECT_FLOAT_EQ(ssao::weighted_average_depth({0.5f, 0.5f, 0.5f, 0.6f}), 0.525f);
    // Half way down the falloff the far depth counts half.
    const float far = 0.1f + (0.210354375f + 0.546375f) / 2.0f;
    EXPECT_NEAR(ssao::weighted_average_depth({0.1f, 0.1f, 0.1f, far}), (0.3f + 0.5f * far) / 3.5f, 1e-5f);
}

// Light bounced off a bright surface softens occlusion, so white lifts 0.5 to about 0.898 while
// black leaves it alone. Full visibility must not darken for any of these colours, though it may
// overshoot 1 very slightly.
TEST(SsaoUtils, MultibounceBrightensByBaseColour) {
    const auto white = ssao::ssao_multibounce(0.5f, {1.0f, 1.0f, 1.0f});
    for (const float v : white) EXPECT_NEAR(v, 0.898f, 1e-3f);
    const auto black = ssao::ssao_multibounce(0.5f, {0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(black[0], 0.5f);
    const auto open = ssao::ssao_multibounce(1.0f, {1.0f, 0.5f, 0.0f});
    for (const float v : open) {
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 1.0001f);
    }
}

// The sequence repeats after eight frames, even at frame 8000. Slot 0 has no jitter, though a
// shifted Halton value for index 0 would be -0.5. Slot 3 is 0.75 - 0.5 and 1/9 - 0.5.
TEST(TaaJitter, EightFrameSequence) {
    for (const uint32_t k : {0u, 1u, 1000u}) {
        EXPECT_EQ(taa::jitter_offset(8 * k), (std::array<float, 2>{0.0f, 0.0f}));
        const auto third = taa::jitter_offset(8 * k + 3);
        EXPECT_FLOAT_EQ(third[0], 0.25f);
        EXPECT_FLOAT_EQ(third[1], -0.3888889f);
    }
    // Halton (2, 3) shifted to the pixel centre.
    EXPECT_NEAR(taa::jitter_offset(5)[0], 0.125f, 1e-6f);
    EXPECT_NEAR(taa::jitter_offset(5)[1], 7.0f / 9.0f - 0.5f, 1e-6f);
}

// Confidence grows by 10 on a still pixel, 1 to 11, and the current frame's weight is its
// reciprocal, with a floor so that new frames keep contributing.
TEST(TaaJitter, HistoryConfidenceAndWeight) {
    const taa::HistoryBlend still = taa::history_blend(1.0f, true, true);
    EXPECT_FLOAT_EQ(still.confidence, 11.0f);
    EXPECT_FLOAT_EQ(still.current_weight, 1.0f / 11.0f);
    const taa::HistoryBlend settled = taa::history_blend(taa::kResetConfidence, true, true);
    EXPECT_FLOAT_EQ(settled.current_weight, taa::kMinHistoryBlendRate);
    EXPECT_NEAR(taa::kResetConfidence, 66.67f, 0.01f);
    // Motion drops confidence to 1, but the weight is held at 0.1 instead of 1/1, so history still
    // smooths the pixel. Off screen there is no usable history, and the current frame takes the
    // full weight.
    const taa::HistoryBlend moving = taa::history_blend(50.0f, false, true);
    EXPECT_FLOAT_EQ(moving.confidence, 1.0f);
    EXPECT_FLOAT_EQ(moving.current_weight, 0.1f);
    const taa::HistoryBlend off_screen = taa::history_blend(50.0f, true, false);
    EXPECT_FLOAT_EQ(off_screen.confidence, 1.0f);
    EXPECT_FLOAT_EQ(off_screen.current_weight, 1.0f);
}

}  // namespace
}  // namespace render_toolkit
