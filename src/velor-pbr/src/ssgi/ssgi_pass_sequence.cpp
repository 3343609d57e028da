/*
 * Builds the ordered list of compute dispatches and texture copies for one frame of screen-space
 * reflections and indirect light. A constant table fixes the order: depth pyramid, surface tags
 * and preparation first, then a mirror, a glossy and a diffuse chain, each of which compacts
 * tiles, traces, and filters spatially, temporally and bilaterally. ssgi_pass_sequence walks the
 * table and expands each row by its rule into zero, one or two steps, then appends the upsampling.
 * The result depends only on the arguments, and nothing is recorded or dispatched here.
 */
#include "velor_pbr/ssgi/ssgi_pass_sequence.hpp"

#include <algorithm>
#include <array>

namespace velor_pbr::ssgi {

namespace {

// How a row of the sequence is dispatched.
enum class Rule : uint8_t {
    PyramidGroups,      // direct, 16-pixel groups over the depth pyramid
    PyramidAdditional,  // direct, 128-pixel groups over the depth pyramid
    FullResolution,     // direct, 8 x 8 groups over the viewport
    // Expands into two steps, because the indirect arguments have to be rewritten after each
    // compaction and before the trace and filter rows that consume them.
    Compaction,         // counter clear, compaction over the viewport, indirect arguments
    Trace,              // indirect from the trace arguments
    Filter,             // indirect from the filter arguments
    MirrorBilateral,    // fixed entries 6 and 7
    // With k = 2 these are entries 2 and 3; level 0 yields no step at all.
    GlossyBilateral,    // entries 2k - 2 and 2k - 1 of the reflection level, if any
    DiffuseBilateral,   // the same for the diffuse level
    Copy,
};

// One step of the table; `pipeline` means nothing for copies.
struct Row {
    // The views in a row refer to string literals, so they stay valid for the whole run of the
    // program.
    std::string_view label;
    SsgiPipeline pipeline;
    std::string_view bind_group;
    Rule rule;
    std::string_view copy_source = {};
    std::string_view copy_destination = {};
};

using P = SsgiPipeline;
// Steps come out in the order of these rows, so moving a row moves its work in the frame. In the
// glossy and diffuse chains the copy stands between the temporal and the bilateral row: the
// texture kept under the "prev" name is taken before the bilateral passes run, and their blur does
// not build up in it from frame to frame. The mirror chain has no copy.
constexpr std::array<Row, 21> kRows{{
    {"ssgi_hi_z_depth", P::HiZ, "hi_z_bind_group", Rule::PyramidGroups},
    {"ssgi_hi_z_depth", P::HiZAdditional, "hi_z_additional_bind_group", Rule::PyramidAdditional},
    {"surface_tags", P::SurfaceTags, "surface_tags_bind_group", Rule::FullResolution},
    {"prepare", P::Prepare, "prepare_bind_group", Rule::FullResolution},
    {"tile_compact", P::TileCompactMirror, "tile_compact_bind_group", Rule::Compaction},
    {"ssr", P::SsrMirror, "ssr_bind_group", Rule::Trace},
    {"denoise_spatial", P::SsrMirrorSpatial, "ssr_spatial_bind_group", Rule::Filter},
    {"denoise_temporal", P::SsrMirrorTemporal, "ssr_temporal_bind_group", Rule::Filter},
    {"denoise_bilateral", P::SsrMirrorDenoise, "ssr_denoise_bind_group", Rule::MirrorBilateral},
    {"tile_compact", P::TileCompactGlossy, "tile_compact_bind_group", Rule::Compaction},
    {"ssr", P::SsrGlossy, "ssr_bind_group", Rule::Trace},
    {"denoise_spatial", P::SsrGlossySpatial, "ssr_spatial_bind_group", Rule::Filter},
    {"denoise_temporal", P::SsrGlossyTemporal, "ssr_temporal_bind_group", Rule::Filter},
    {"", P::HiZ, "", Rule::Copy, "ssgi_reflection_texture", "ssgi_prev_reflection_texture"},
    {"denoise_bilateral", P::SsrGlossyDenoise, "ssr_denoise_bind_group", Rule::GlossyBilateral},
    {"tile_compact", P::TileCompactIndirect, "tile_compact_bind_group", Rule::Compaction},
    {"ssid", P::Ssid, "ssid_bind_group", Rule::Trace},
    {"denoise_spatial", P::IndirectSpatial, "indirect_spatial_bind_group", Rule::Filter},
    {"denoise_temporal", P::Temporal, "temporal_bind_group", Rule::Filter},
    {"", P::HiZ, "", Rule::Copy, "ssgi_radiance_texture", "ssgi_prev_indirect_texture"},
    {"denoise_bilateral", P::Denoise, "denoise_bind_group", Rule::DiffuseBilateral},
}};

// Level 3 ends at entry 2 * 3 - 1 = 5, which leaves entries 6 and 7 to the mirror pair. A higher
// limit would run into them.
constexpr uint32_t kMaxDenoiseLevel = 3;

// The second bilateral pass of each pair writes back through the second bind group.
constexpr std::array<std::string_view, 2> kSsrDenoiseGroups = {"ssr_denoise_bind_group1", "ssr_denoise_bind_group2"};
constexpr std::array<std::string_view, 2> kDenoiseGroups = {"denoise_bind_group1", "denoise_bind_group2"};

}  // namespace

// With both denoise levels at 0 the list has 24 steps; each level above 0 adds a pair, up to 28.
// Levels above 3 are accepted and act as 3, so the settings need not have gone through clamped()
// for this purpose.
std::vector<SsgiStep> ssgi_pass_sequence(std::optional<Extent> viewport, const ScreenSpaceGlobalIllumination& settings,
                                         bool pipelines_ready) {
    std::vector<SsgiStep> steps;
    // An empty list means there is nothing to run this frame. This check also has to precede the
    // first dereference of the optional viewport.
    if (!pipelines_ready || !viewport || viewport->width == 0 || viewport->height == 0) return steps;
    const Extent full = full_resolution_groups(*viewport);

    // Label and bind groups of the bilateral steps are set here, and a row contributes only its
    // pipeline. The two passes use the same pipeline and the same indirect arguments, and differ
    // in bind group and denoise entry.
    const auto bilateral_pair = [&](SsgiPipeline pipeline, const std::array<std::string_view, 2>& groups,
                                    uint32_t first_entry) {
        // The order matters: the second pass takes up what the first one wrote.
        for (uint32_t i = 0; i < 2; ++i) {
            steps.push_back({.label = "denoise_bilateral",
                             .pipeline = pipeline,
                             .bind_group = groups[i],
                             .dispatch = SsgiDispatch::Indirect,
                             .indirect_offset = kFilterArgumentsOffset,
                             .denoise_entry = first_entry + i});
        }
    };
    // Level k of 1 to 3 filters with entries 2k - 2 and 2k - 1; level 0 adds nothing.
    const auto level_pair = [&](SsgiPipeline pipeline, const std::array<std::string_view, 2>& groups, uint32_t level) {
        // The test for 0 also guards the unsigned arithmetic, where 2 * 0 - 2 would wrap around to
        // a huge entry. Level 1 gives first entry 0, level 3 gives 4, and level 7 is cut to 3 and
        // gives 4 too.
        if (level > 0) bilateral_pair(pipeline, groups, 2 * std::min(level, kMaxDenoiseLevel) - 2);
    };

    for (const Row& row : kRows) {
        switch (row.rule) {
            case Rule::PyramidGroups:
            case Rule::PyramidAdditional:
            case Rule::FullResolution: {
                // The pyramid counts come from the padded depth extent and the third from the
                // viewport itself, so the three can't share one value.
                const Extent groups = row.rule == Rule::PyramidGroups ? hierarchical_depth_groups(*viewport)
                                      : row.rule == Rule::PyramidAdditional
                                          ? hierarchical_depth_additional_groups(*viewport)
                                          : full;
                steps.push_back(
                    {.label = row.label, .pipeline = row.pipeline, .bind_group = row.bind_group, .groups = groups});
                break;
            }
            case Rule::Compaction:
                // The counters must start from zero for each of the three compactions, or the
                // counts of the previous chain would carry over into this one.
                steps.push_back({.label = row.label,
                                 .pipeline = row.pipeline,
                                 .bind_group = row.bind_group,
                                 .groups = full,
                                 .clears_ray_counters = true});
                // One group is enough, as this step only turns counters into dispatch arguments.
                // It does without the common bind group.
                steps.push_back({.label = "prepare_indirect_args",
                                 .pipeline = P::IndirectArgs,
                                 .bind_group = "prepare_indirect_args_bind_group",
                                 .binds_common_group = false,
                                 .groups = {1, 1}});
                break;
            case Rule::Trace:
            case Rule::Filter:
                // Both rules read arguments prepared by the latest compaction and differ only in
                // the offset at which they find them.
                steps.push_back(
                    {.label = row.label,
                     .pipeline = row.pipeline,
                     .bind_group = row.bind_group,
                     .dispatch = SsgiDispatch::Indirect,
                     .indirect_offset = row.rule == Rule::Trace ? kTraceArgumentsOffset : kFilterArgumentsOffset});
                break;
            case Rule::MirrorBilateral:
                // The mirror pair ignores the settings: it is present at both denoise levels 0 and
                // uses fixed entries.
                bilateral_pair(row.pipeline, kSsrDenoiseGroups, 6);
                break;
            case Rule::GlossyBilateral:
                level_pair(row.pipeline, kSsrDenoiseGroups, settings.r_denoise_offset);
                break;
            case Rule::DiffuseBilateral:
                level_pair(row.pipeline, kDenoiseGroups, settings.gi_denoise_offset);
                break;
            case Rule::Copy:
                // Pipeline, bind group and group counts keep their defaults here, so a consumer
                // has to look at the kind before it reads them.
                steps.push_back({.kind = SsgiStepKind::Copy,
                                 .binds_common_group = false,
                                 .copy_source = row.copy_source,
                                 .copy_destination = row.copy_destination});
                break;
        }
    }
    // Upsampling belongs to no chain and needs the finished output of them, so it is added after
    // the table.
    steps.push_back(
        {.label = "upsample", .pipeline = P::Upsample, .bind_group = "upsample_bind_group", .groups = full});
    return steps;
}

}  // namespace velor_pbr::ssgi
