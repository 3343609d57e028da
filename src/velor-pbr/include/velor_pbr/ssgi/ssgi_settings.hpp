#pragma once
// Screen-space global illumination settings of a camera, the divisor chosen
// from the window size, the clamped copy the render world gets, the
// per-frame sampling sequence and the fixed bilateral-filter table. The
// structs are laid out as the compute passes read them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velor_pbr::ssgi {

struct ScreenSpaceGlobalIllumination {
    uint32_t resolution_scale = 2;
    uint32_t num_ray = 2;
    uint32_t num_step = 8;
    float thickness = 0.25f;
    float intensity = 1.0f;
    uint32_t gi_denoise_offset = 3;
    uint32_t r_num_step = 32;
    uint32_t r_denoise_offset = 3;
    // Written in the render world every frame: width, height, 1/width, 1/height.
    std::array<float, 4> target{};
    std::array<float, 4> viewport{};
};
static_assert(sizeof(ScreenSpaceGlobalIllumination) == 64);

// Named divisors; the value is the divisor, the variant index its base-2 log.
enum class ScreenSpaceGlobalIlluminationResolution : uint8_t { Full = 1, Half = 2, Quarter = 4, Eighth = 8 };

std::optional<ScreenSpaceGlobalIlluminationResolution> resolution_from_name(std::string_view name);
std::string_view resolution_name(ScreenSpaceGlobalIlluminationResolution resolution);

// A request rounded up to 1, 2, 4 or 8.
uint32_t rounded_resolution_scale(uint32_t requested);

// The divisor for a window of `pixel_count` physical pixels: large windows
// force coarser tracing whatever was asked for.
uint32_t effective_resolution_scale(uint64_t pixel_count, uint32_t requested);

// The copy the render world gets: counts and levels into range, non-finite
// floats back to their defaults.
ScreenSpaceGlobalIllumination clamped(const ScreenSpaceGlobalIllumination& settings);

// Fills `target` and `viewport` from physical sizes in pixels.
void set_view_sizes(ScreenSpaceGlobalIllumination& settings, uint32_t target_width, uint32_t target_height,
                    uint32_t viewport_width, uint32_t viewport_height);

struct SampleData {
    uint32_t index = 0;
    uint32_t subframe = 0;
    std::array<float, 2> offset{};
    std::array<float, 2> subframe_offset{};
};
static_assert(sizeof(SampleData) == 24);

// Digits of k in `base` read in reverse behind the point.
float radical_inverse(uint32_t k, uint32_t base);

// One frame of a view's sampling state for divisor r (rounded to 1, 2, 4 or 8): the
// offsets come from the state before it advances.
void advance_sample_data(SampleData& data, uint32_t resolution_scale);

struct DenoiseParams {
    std::array<int32_t, 2> radius{};
    int32_t range = 0;
    int32_t padding = 0;
};
static_assert(sizeof(DenoiseParams) == 16);

// Levels 1 to 3 horizontal then vertical, then the mirror-reflection filter.
inline constexpr std::array<DenoiseParams, 8> kDenoiseParams{{
    {{4, 0}, 8, 0},
    {{0, 4}, 8, 0},
    {{4, 0}, 16, 0},
    {{0, 4}, 16, 0},
    {{4, 0}, 32, 0},
    {{0, 4}, 32, 0},
    {{1, 0}, 4, 0},
    {{0, 1}, 4, 0},
}};

// Entries of the dynamic uniform buffers sit this far apart.
inline constexpr uint32_t kUniformEntryStride = 256;

}  // namespace velor_pbr::ssgi
