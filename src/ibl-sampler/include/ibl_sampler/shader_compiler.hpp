#pragma once
// GLSL 450 to SPIR-V 1.0 for Vulkan 1.0 at run time, by glslang; includes
// are refused. One process-wide instance initialises glslang once.

#include <cstdint>
#include <string>
#include <vector>

namespace IBLLib {

enum class ShaderStage : int { Vertex = 0, Fragment = 4 };

class ShaderCompiler {
public:
    static ShaderCompiler& instance();
    // False on a parse or link failure, whose logs are printed.
    bool compile(const std::string& source, const char* entry_point, ShaderStage stage, std::vector<uint32_t>& spirv);

private:
    ShaderCompiler();
};

}  // namespace IBLLib
