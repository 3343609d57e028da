/*
 * Describes a sampling run to C++ callers with typed options and hands failure back as a value.
 * The options go to sample, whose Error holds either a result code with its text or the path that
 * could not become a C text; display turns either kind into a message.
 */
#pragma once
// The binding over the C door: options with their defaults, paths as C
// texts, and the outcome as an error value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "velor_utils/result.hpp"

namespace gltf_ibl_sampler_sys {

// The numbers run from 0 to 9 in the order of IBLLib::Result, so a code keeps its meaning when it
// crosses over as an integer.
enum class ResultCode : uint32_t {
    Success = 0,
    VulkanInitializationFailed,
    VulkanError,
    InputPanoramaFileNotFound,
    ShaderFileNotFound,
    ShaderCompilationFailed,
    FileNotFound,
    InvalidArgument,
    KtxError,
    StbError,
};

struct SampleOptions {
    std::filesystem::path input;
    std::filesystem::path output_cubemap = "outputCubeMap.ktx2";
    std::filesystem::path output_lut = "outputLUT.png";
    std::optional<std::filesystem::path> pipeline_cache_path;
    uint32_t distribution = 1;    // 0 Lambertian, 1 GGX, 2 Charlie
    uint32_t target_format = 97;  // VK_FORMAT_R16G16B16A16_SFLOAT
    uint32_t cubemap_resolution = 0;
    uint32_t mip_level_count = 0;
    uint32_t sample_count = 1024;
    float lod_bias = 0.0f;
    bool debug_output = false;

    static SampleOptions create(std::filesystem::path input) {
        SampleOptions options;
        options.input = std::move(input);
        return options;
    }
};

struct SamplerError {
    ResultCode code;
    std::string message;
};
// A C text ends at its first zero byte, so a path with one inside would be cut short there.
struct NulByte {
    std::filesystem::path path;
};
struct Error {
    std::variant<SamplerError, NulByte> kind;
};
std::string display(const Error& error);

velor_utils::Result<std::string, Error> path_to_cstring(const std::filesystem::path& path);
velor_utils::Result<void, Error> sample(const SampleOptions& options);

}  // namespace gltf_ibl_sampler_sys
