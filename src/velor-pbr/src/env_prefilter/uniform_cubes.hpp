#pragma once
// The simple environment light's two cubes, filled on the device with one
// linear colour: every face of the diffuse cube (32 x 32) and every face and
// level of the specular cube (64 x 64, five levels), each in a render pass of
// its own, cleared and then drawn with the full-screen triangle. The cubes
// are rgba16float and readable by fragment shaders once the job's recorded
// work has run.

#include <array>

#include "prefilter_passes.hpp"

namespace velor_pbr::env_prefilter {

inline constexpr uint32_t kUniformDiffuseSize = 32;
inline constexpr uint32_t kUniformSpecularSize = 64;
inline constexpr uint32_t kUniformSpecularLevels = 5;

// Fails when the device cannot render to rgba16float images or the pipeline does not build.
velor_utils::Result<CubeJob> uniform_cubes_job(velor_gpu::Device& device, velor_gpu::PipelineCache& pipelines,
                                                const std::array<float, 4>& color);

}  // namespace velor_pbr::env_prefilter
