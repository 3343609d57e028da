/*
 * Compiles GLSL text to SPIR-V words with glslang. instance sets up the glslang process state
 * once, on first use, and compile then runs parse, link and code generation in that order, each
 * working on the result of the step before. Failures are printed and returned as false rather than
 * thrown.
 */
#include "ibl_sampler/shader_compiler.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstdio>
#include <cstdlib>

namespace IBLLib {

ShaderCompiler::ShaderCompiler() {
    glslang::InitializeProcess();
    std::atexit([] { glslang::FinalizeProcess(); });
}

ShaderCompiler& ShaderCompiler::instance() {
    static ShaderCompiler compiler;  // thread-safe one-time initialisation
    return compiler;
}

bool ShaderCompiler::compile(const std::string& source, const char* entry_point, ShaderStage stage,
                             std::vector<uint32_t>& spirv) {
    // Cleared first, so a failed compile leaves an empty vector and not the words of an earlier
    // shader.
    spirv.clear();
    const EShLanguage language = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    // With the source name and the module name equal, one text can hold several entry points, as
    // kFilter does, and the pipeline later asks for the same name.
    shader.setEntryPoint(entry_point);
    shader.setSourceEntryPoint(entry_point);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    glslang::TShader::ForbidIncluder no_includes;
    if (!shader.parse(GetDefaultResources(), 450, false, EShMsgDefault, no_includes)) {
        std::printf("%s\n%s\n", shader.getInfoDebugLog(), shader.getInfoLog());
        return false;
    }
    // Declared after shader so that it is destroyed first: the program refers to the shader and
    // owns the intermediate tree used below.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(EShMsgDefault)) {
        std::printf("%s\n", program.getInfoLog());
        return false;
    }
    glslang::TIntermediate* intermediate = program.getIntermediate(language);
    if (intermediate == nullptr) {
        std::printf("failed to get intermediate representation ");
        return false;
    }
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*intermediate, spirv, &logger);
    const std::string messages = logger.getAllMessages();
    if (!messages.empty()) std::printf("%s", messages.c_str());
    return true;
}

}  // namespace IBLLib
