#pragma once
// The renderer's GLSL sources, embedded in the program at build time (the
// build also checks every pass with glslangValidator).

#include "velor_gpu/shader_compiler.hpp"

namespace velor_pbr {

void add_embedded_shaders(velor_gpu::ShaderLibrary& library);

}  // namespace velor_pbr
