#pragma once
// The order of a view's SSGI passes in one frame: the depth pyramid, surface
// tags, reprojection, the mirror, glossy and diffuse chains (each a ray
// compaction, a tracer and its filters), the two history copies and the
// upsample, with each pass's pipeline, bind group and dispatch. The recorder
// walks this list; nothing here touches the GPU.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velor_pbr/ssgi/ssgi_settings.hpp"
#include "velor_pbr/ssgi/ssgi_sizes.hpp"

namespace velor_pbr::ssgi {

// The chain's 21 compute pipelines.
enum class SsgiPipeline : uint8_t {
    HiZ,
    HiZAdditional,
    SurfaceTags,
    Prepare,
    TileCompactMirror,
    TileCompactGlossy,
    TileCompactIndirect,
    IndirectArgs,
    SsrMirror,
    SsrGlossy,
    SsrMirrorSpatial,
    SsrMirrorTemporal,
    SsrMirrorDenoise,
    SsrGlossySpatial,
    SsrGlossyTemporal,
    SsrGlossyDenoise,
    Ssid,
    IndirectSpatial,
    Temporal,
    Denoise,
    Upsample,
};
inline constexpr uint32_t kSsgiPipelineCount = 21;

enum class SsgiStepKind : uint8_t { Compute, Copy };
enum class SsgiDispatch : uint8_t { Direct, Indirect };

// Byte offsets into the view's indirect-argument buffer.
inline constexpr uint32_t kTraceArgumentsOffset = 0;
inline constexpr uint32_t kFilterArgumentsOffset = 12;

struct SsgiStep {
    SsgiStepKind kind = SsgiStepKind::Compute;
    std::string_view label;       // compute passes only
    SsgiPipeline pipeline{};      // compute passes only
    std::string_view bind_group;  // group 0; "" for copies
    // Group 1 with the four common offsets: every compute pass but the indirect-argument one.
    bool binds_common_group = true;
    SsgiDispatch dispatch = SsgiDispatch::Direct;
    Extent groups;                          // direct dispatches
    uint32_t indirect_offset = 0;           // indirect dispatches
    std::optional<uint32_t> denoise_entry;  // bilateral passes: the `kDenoiseParams` entry bound at group 2
    bool clears_ray_counters = false;       // the buffer clear before a compaction pass
    std::string_view copy_source;           // copies
    std::string_view copy_destination;      // copies
};

// The frame's steps for one view, given its extracted (clamped) settings.
// Empty, with nothing recorded, while any pipeline is not ready or without
// a viewport size.
std::vector<SsgiStep> ssgi_pass_sequence(std::optional<Extent> viewport, const ScreenSpaceGlobalIllumination& settings,
                                         bool pipelines_ready);

}  // namespace velor_pbr::ssgi
