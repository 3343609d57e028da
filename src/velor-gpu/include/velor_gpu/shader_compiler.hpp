#pragma once
// GLSL 450 to SPIR-V at run time. Sources live in a library of named texts
// (embedded in the program); `#include "name"` resolves within the library,
// and definitions become `#define` lines ahead of the source, so that one
// file serves every variant of a pass.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velor_utils/result.hpp"

namespace velor_gpu {

inline constexpr std::string_view kShaderNotFound = "shader {} not found";
inline constexpr std::string_view kShaderCompileFailed = "shader {} failed to compile: {}";

enum class ShaderStage { Vertex, Fragment, Compute };

struct ShaderDefine {
    std::string name;
    std::string value = "1";
    auto operator<=>(const ShaderDefine&) const = default;
};

class ShaderLibrary {
public:
    void add(std::string name, std::string source);
    const std::string* find(std::string_view name) const;

    // Fails with kShaderNotFound or kShaderCompileFailed (the compiler's log).
    velor_utils::Result<std::vector<uint32_t>> compile(ShaderStage stage, std::string_view name,
                                                       const std::vector<ShaderDefine>& defines = {}) const;

private:
    std::map<std::string, std::string, std::less<>> sources_;
};

}  // namespace velor_gpu
