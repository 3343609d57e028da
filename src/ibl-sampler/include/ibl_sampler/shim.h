#pragma once
// The C door to the prefiltering kit: options checked, the run made, every
// outcome (exceptions included) turned into a code and a message the caller
// frees with gltf_ibl_sampler_free_error_message.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GltfIblSamplerOptions {
    const char* input_path;
    const char* output_cubemap_path;
    const char* output_lut_path;
    uint32_t distribution;
    uint32_t cubemap_resolution;
    uint32_t mip_level_count;
    uint32_t sample_count;
    uint32_t target_format;
    float lod_bias;
    uint8_t debug_output;
    uint8_t pipeline_cache_enabled;
    const char* pipeline_cache_path;
} GltfIblSamplerOptions;

typedef struct GltfIblSamplerOutcome {
    uint32_t result;  // a GltfIblSamplerResult code
    char* message;    // null on success
} GltfIblSamplerOutcome;

GltfIblSamplerOutcome gltf_ibl_sampler_sample_safe(const GltfIblSamplerOptions* options);
void gltf_ibl_sampler_free_error_message(char* message);

#ifdef __cplusplus
}
#endif
