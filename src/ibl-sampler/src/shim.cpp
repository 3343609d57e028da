/*
 * Puts a C interface around IBLLib::sample. The entry function checks the options, copies them
 * into an IBLLib::SampleOptions, runs the sampler and reports a code with a message; exceptions
 * thrown by the sampler become error outcomes, since they must not unwind into C callers. An error
 * message belongs to the caller, who hands it back to gltf_ibl_sampler_free_error_message, while
 * success carries a null message.
 */
#include "ibl_sampler/shim.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ibl_sampler/sample.hpp"

namespace {

char kAllocationFailed[] = "failed to allocate glTF IBL Sampler error message";

// Copies the text, because callers pass temporaries that are gone when the outcome is read. If
// malloc fails, the static array is returned, so there is still a readable message.
char* message(const char* text) {
    if (text == nullptr) text = "unknown glTF IBL Sampler error";
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return kAllocationFailed;
    std::memcpy(copy, text, length + 1);
    return copy;
}

GltfIblSamplerOutcome refused(const char* text) { return {uint32_t(IBLLib::Result::InvalidArgument), message(text)}; }

}  // namespace

extern "C" GltfIblSamplerOutcome gltf_ibl_sampler_sample_safe(const GltfIblSamplerOptions* options) {
    if (options == nullptr) return refused("options must not be null");
    if (options->input_path == nullptr) return refused("input_path must not be null");
    if (options->output_cubemap_path == nullptr) return refused("output_cubemap_path must not be null");
    if (options->output_lut_path == nullptr) return refused("output_lut_path must not be null");
    // The accepted values 0, 1 and 2 are LAMBERTIAN, GGX and CHARLIE in the filter shader.
    if (options->distribution > 2) return refused("invalid distribution");
    if (options->target_format != 37 && options->target_format != 97 && options->target_format != 109)
        return refused("invalid target_format");
    if (options->pipeline_cache_enabled && options->pipeline_cache_path == nullptr)
        return refused("pipeline_cache_path must not be null when enabled");
    // No samples would divide by zero in the filter: maps of NaN.
    if (options->sample_count == 0) return refused("sample_count must be positive");
    IBLLib::SampleOptions run;
    run.input_path = options->input_path;
    run.output_cubemap_path = options->output_cubemap_path;
    run.output_lut_path = options->output_lut_path;
    run.distribution = options->distribution;
    run.cubemap_resolution = options->cubemap_resolution;
    run.mip_level_count = options->mip_level_count;
    run.sample_count = options->sample_count;
    run.target_format = options->target_format;
    run.lod_bias = options->lod_bias;
    run.debug_output = options->debug_output != 0;
    run.pipeline_cache_enabled = options->pipeline_cache_enabled != 0;
    run.pipeline_cache_path = options->pipeline_cache_path;
    try {
        std::string detail;
        const uint32_t code = uint32_t(IBLLib::sample(run, detail));
        if (code == 0) return {0, nullptr};
        // The sampler's own detail wins over the bare name of the code. The temporary string lives
        // until message has copied it.
        if (code <= IBLLib::kLastResult)
            return {code, message(detail.empty() ? std::string(IBLLib::result_name(code)).c_str() : detail.c_str())};
        return refused("Unknown");
    } catch (const std::exception& error) {
        return refused(error.what());
    } catch (...) {
        return refused("unknown C++ exception in glTF IBL Sampler");
    }
}

extern "C" void gltf_ibl_sampler_free_error_message(char* text) {
    // The static fallback text did not come from malloc, so free must not get it; it is recognised
    // by its address.
    if (text == nullptr || text == kAllocationFailed) return;
    std::free(text);
}
