/*
 * Brings the settings of the screen-space pass into the ranges the rest of the code expects and
 * steps its sampling pattern from frame to frame. Resolution scales are reduced to 1, 2, 4 or 8 by
 * one function, on which the clamping, the pixel-count limit and the sample sequence all rely. The
 * only state that lasts is the SampleData the caller hands to advance_sample_data.
 */
#include "velor_pbr/ssgi/ssgi_settings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velor_pbr::ssgi {

namespace {

struct ResolutionName {
    std::string_view name;
    ScreenSpaceGlobalIlluminationResolution value;
};

// Both lookups search this table, so a name and its value can't drift apart. The match is exact,
// including upper and lower case.
constexpr std::array<ResolutionName, 4> kResolutionNames{{
    {"Full", ScreenSpaceGlobalIlluminationResolution::Full},
    {"Half", ScreenSpaceGlobalIlluminationResolution::Half},
    {"Quarter", ScreenSpaceGlobalIlluminationResolution::Quarter},
    {"Eighth", ScreenSpaceGlobalIlluminationResolution::Eighth},
}};

// The test comes first because std::clamp lets a NaN through. An infinity also yields the
// fallback, not the nearer bound.
float finite_clamp(float value, float fallback, float low, float high) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, low, high);
}

// Zero becomes 1, so that counts used as loop bounds or divisors stay positive.
uint32_t count_clamp(uint32_t value, uint32_t high) { return std::clamp<uint32_t>(value, 1, high); }

// Both sides must be nonzero for the reciprocals to be finite.
std::array<float, 4> size_record(uint32_t width, uint32_t height) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return {w, h, 1.0f / w, 1.0f / h};
}

}  // namespace

std::optional<ScreenSpaceGlobalIlluminationResolution> resolution_from_name(std::string_view name) {
    for (const ResolutionName& entry : kResolutionNames)
        if (entry.name == name) return entry.value;
    return std::nullopt;
}

std::string_view resolution_name(ScreenSpaceGlobalIlluminationResolution resolution) {
    for (const ResolutionName& entry : kResolutionNames)
        if (entry.value == resolution) return entry.name;
    return {};
}

// Rounds up to the next supported scale: 0 gives 1, 3 gives 4, and 5 or more gives 8.
uint32_t rounded_resolution_scale(uint32_t requested) {
    if (requested < 2) return 1;
    if (requested == 2) return 2;
    if (requested <= 4) return 4;
    return 8;
}

// The limits are exclusive. 1920 x 1080 keeps the request, while 3840 x 2160 has 8294400 pixels
// and raises a request of 1 to 4. A coarser request survives, as max only ever raises it.
uint32_t effective_resolution_scale(uint64_t pixel_count, uint32_t requested) {
    const uint32_t rounded = rounded_resolution_scale(requested);
    if (pixel_count > 7680ull * 4320ull) return 8;
    if (pixel_count > 2560ull * 1440ull) return std::max(rounded, 4u);
    if (pixel_count > 1920ull * 1080ull) return std::max(rounded, 2u);
    return rounded;
}

ScreenSpaceGlobalIllumination clamped(const ScreenSpaceGlobalIllumination& settings) {
    ScreenSpaceGlobalIllumination out = settings;
    out.resolution_scale = rounded_resolution_scale(settings.resolution_scale);
    out.num_ray = count_clamp(settings.num_ray, 16);
    out.num_step = count_clamp(settings.num_step, 64);
    out.thickness = finite_clamp(settings.thickness, 0.25f, 0.0f, 10.0f);
    out.intensity = finite_clamp(settings.intensity, 1.0f, 0.0f, 16.0f);
    out.gi_denoise_offset = std::min(settings.gi_denoise_offset, 3u);
    out.r_denoise_offset = std::min(settings.r_denoise_offset, 3u);
    out.r_num_step = count_clamp(settings.r_num_step, 512);
    return out;
}

void set_view_sizes(ScreenSpaceGlobalIllumination& settings, uint32_t target_width, uint32_t target_height,
                    uint32_t viewport_width, uint32_t viewport_height) {
    settings.target = size_record(target_width, target_height);
    settings.viewport = size_record(viewport_width, viewport_height);
}

// Mirrors the digits of k about the point: 6 is 110 in base 2 and gives 0.011, or 0.375. The base
// must be at least 2, since with 1 the loop would not end.
float radical_inverse(uint32_t k, uint32_t base) {
    double result = 0.0;
    double scale = 1.0 / base;
    while (k > 0) {
        result += static_cast<double>(k % base) * scale;
        k /= base;
        scale /= base;
    }
    return static_cast<float>(result);
}

void advance_sample_data(SampleData& data, uint32_t resolution_scale) {
    const uint32_t r = rounded_resolution_scale(resolution_scale);
    // The offset holds still for r calls while the subframes move on; the index wraps after 64
    // points of r calls each.
    const uint32_t k = data.index / r;
    data.offset = {radical_inverse(k, 2), radical_inverse(k, 3)};
    data.index = (data.index + 1) % (64 * r);
    if (r == 1) {
        data.subframe_offset = {0.0f, 0.0f};
        return;
    }
    // Nested 2x2 order (0,0), (1,1), (1,0), (0,1), coarsest digit first.
    const auto n = static_cast<uint32_t>(std::countr_zero(r));
    const uint32_t s = data.subframe;
    uint32_t x = 0;
    uint32_t y = 0;
    // With r = 4, s = 1 gives (2, 2), s = 4 gives (1, 1) and s = 5 gives (3, 3). The lowest digit
    // of s moves the farthest, so early subframes spread over the whole block, and r * r calls
    // visit each cell once.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b0 = (s >> (2 * j)) & 1u;
        const uint32_t b1 = (s >> (2 * j + 1)) & 1u;
        x |= (b0 ^ b1) << (n - 1 - j);
        y |= b0 << (n - 1 - j);
    }
    data.subframe_offset = {static_cast<float>(x), static_cast<float>(y)};
    data.subframe = (s + 1) % (r * r);
}

}  // namespace velor_pbr::ssgi
