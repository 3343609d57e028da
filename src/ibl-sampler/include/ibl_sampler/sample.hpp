#pragma once
// One prefiltering run: an equirectangular HDR panorama rendered into a cube
// map, its mip chain built, filtered with one distribution into an output
// cube map of one level per roughness step plus a BRDF lookup table, and
// written as KTX2 and PNG.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

#include "ibl_sampler/result.hpp"
#include "ibl_sampler/vk_helper.hpp"

namespace IBLLib {

enum class Distribution : uint32_t { Lambertian = 0, GGX = 1, Charlie = 2 };

struct SampleOptions {
    const char* input_path = nullptr;
    const char* output_cubemap_path = nullptr;
    const char* output_lut_path = nullptr;  // null: no lookup table
    uint32_t distribution = 1;
    uint32_t cubemap_resolution = 0;  // 0: half the panorama's height
    uint32_t mip_level_count = 0;     // 0: floor(log2(face size))
    uint32_t sample_count = 1024;
    uint32_t target_format = 97;
    float lod_bias = 0.0f;
    bool debug_output = false;
    bool pipeline_cache_enabled = false;
    const char* pipeline_cache_path = nullptr;
};

// The sizes a run derives from its options and the panorama's height.
struct RunSizes {
    uint32_t face = 0;          // s
    uint32_t levels = 0;        // m
    uint32_t input_levels = 0;  // c
    uint32_t output_levels = 0; // n
    bool valid = false;         // s >> (n - 1) is not 0
};
RunSizes run_sizes(const SampleOptions& options, uint32_t panorama_height);

Result sample(const SampleOptions& options);
// The same, with what went wrong in `message` when the code alone does not
// say it (a refused panorama).
Result sample(const SampleOptions& options, std::string& message);

Result compileShader(vkHelper& context, const char* source, const char* entry_point, VkShaderModule& out,
                     int stage);

}  // namespace IBLLib
