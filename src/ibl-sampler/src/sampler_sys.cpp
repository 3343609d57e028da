/*
 * Turns sampling options that hold filesystem paths into the C struct of the shim, runs the native
 * sampler and turns its outcome into a Result. sample sends each path through path_to_cstring
 * first and returns on the first bad one, so the native call starts only with strings that C can
 * read whole. display makes readable text from either kind of Error.
 */
#include "ibl_sampler/sampler_sys.hpp"

#include <fmt/format.h>

#include "ibl_sampler/result.hpp"
#include "ibl_sampler/shim.h"
#include "velor_utils/utf8.hpp"

namespace gltf_ibl_sampler_sys {

std::string display(const Error& error) {
    if (const auto* e = std::get_if<NulByte>(&error.kind))
        return fmt::format("path contains an interior NUL byte: {}", velor_utils::utf8::to_lossy(e->path.native()));
    const auto& e = std::get<SamplerError>(error.kind);
    return fmt::format("{}: {}", IBLLib::result_name(uint32_t(e.code)), e.message);
}

velor_utils::Result<std::string, Error> path_to_cstring(const std::filesystem::path& path) {
    std::string text = velor_utils::utf8::to_lossy(path.native());
    // C reads a string up to its first NUL, so a path like "a\0b" would silently become "a"; it is
    // refused instead.
    if (text.find('\0') != std::string::npos) return velor_utils::error(Error{NulByte{path}});
    return text;
}

velor_utils::Result<void, Error> sample(const SampleOptions& options) {
    auto input = path_to_cstring(options.input);
    if (!input) return velor_utils::error(input.error());
    auto cubemap = path_to_cstring(options.output_cubemap);
    if (!cubemap) return velor_utils::error(cubemap.error());
    auto lut = path_to_cstring(options.output_lut);
    if (!lut) return velor_utils::error(lut.error());
    std::optional<std::string> cache;
    if (options.pipeline_cache_path) {
        auto text = path_to_cstring(*options.pipeline_cache_path);
        if (!text) return velor_utils::error(text.error());
        cache = std::move(*text);
    }
    GltfIblSamplerOptions c{};
    // The struct only borrows these pointers. input, cubemap, lut and cache are locals of this
    // function, so they outlive the call.
    c.input_path = input->c_str();
    c.output_cubemap_path = cubemap->c_str();
    c.output_lut_path = lut->c_str();
    c.distribution = options.distribution;
    c.cubemap_resolution = options.cubemap_resolution;
    c.mip_level_count = options.mip_level_count;
    c.sample_count = options.sample_count;
    c.target_format = options.target_format;
    c.lod_bias = options.lod_bias;
    c.debug_output = options.debug_output;
    c.pipeline_cache_enabled = cache.has_value();
    c.pipeline_cache_path = cache ? cache->c_str() : nullptr;
    const GltfIblSamplerOutcome outcome = gltf_ibl_sampler_sample_safe(&c);
    if (outcome.result == 0) return {};
    // Keeps the cast to ResultCode within range: a code above kLastResult is folded into 7.
    const uint32_t code = outcome.result <= IBLLib::kLastResult && outcome.result != 7 ? outcome.result : 7;
    std::string message = outcome.message != nullptr ? velor_utils::utf8::to_lossy(outcome.message)
                                                     : "native sampler returned an error without a message";
    // The text has been copied into the local string above, so the native buffer can go now;
    // reading outcome.message after this would be a use after free.
    gltf_ibl_sampler_free_error_message(outcome.message);
    return velor_utils::error(Error{SamplerError{ResultCode(code), std::move(message)}});
}

}  // namespace gltf_ibl_sampler_sys
