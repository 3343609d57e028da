/*
 * Keeps named GLSL sources in memory and compiles them to SPIR-V with glslang, targeting Vulkan
 * 1.3 and SPIR-V 1.6. compile() looks up the main source by name, puts the defines in a preamble,
 * then parses, links and translates. Includes are resolved from the same library, not from disk.
 * An unknown name or a parse or link failure comes back as an error result, the latter two with
 * glslang's log.
 */
#include "velor_gpu/shader_compiler.hpp"

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace velor_gpu {
namespace {

// glslang's process state is set up once and lives until exit: finalising it
// while another thread compiles is unsafe.
void initialize_glslang() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Quoted and angle-bracket includes behave alike: the header text is looked up as it stands, never
// relative to the including source. A null result tells glslang that the header was not found.
class LibraryIncluder final : public glslang::TShader::Includer {
public:
    explicit LibraryIncluder(const ShaderLibrary& library) : library_(library) {}

    IncludeResult* includeLocal(const char* header, const char*, size_t) override { return resolve(header); }
    IncludeResult* includeSystem(const char* header, const char*, size_t) override { return resolve(header); }
    void releaseInclude(IncludeResult* result) override { delete result; }

private:
    IncludeResult* resolve(const char* header) {
        const std::string* source = library_.find(header);
        if (source == nullptr) return nullptr;
        // The result points into the library's string without copying it, so the library must not
        // change during a compile. releaseInclude() therefore frees only the result object.
        return new IncludeResult(header, source->data(), source->size(), nullptr);
    }

    const ShaderLibrary& library_;
};

EShLanguage language(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::Vertex: return EShLangVertex;
        case ShaderStage::Fragment: return EShLangFragment;
        case ShaderStage::Compute: return EShLangCompute;
    }
    return EShLangVertex;
}

}  // namespace

// Adding a name again replaces its earlier source.
void ShaderLibrary::add(std::string name, std::string source) { sources_[std::move(name)] = std::move(source); }

const std::string* ShaderLibrary::find(std::string_view name) const {
    auto it = sources_.find(name);
    return it == sources_.end() ? nullptr : &it->second;
}

velor_utils::Result<std::vector<uint32_t>> ShaderLibrary::compile(ShaderStage stage, std::string_view name,
                                                                  const std::vector<ShaderDefine>& defines) const {
    const std::string* source = find(name);
    if (source == nullptr) return velor_utils::error(fmt::format(fmt::runtime(kShaderNotFound), name));
    initialize_glslang();

    std::string preamble;
    // A define named COUNT with value 4 becomes the line "#define COUNT 4", which the source and
    // its includes then see.
    for (const ShaderDefine& define : defines) preamble += fmt::format("#define {} {}\n", define.name, define.value);
    const std::string file_name(name);
    const char* text = source->c_str();
    const char* names = file_name.c_str();
    const int length = static_cast<int>(source->size());

    const EShLanguage lang = language(stage);
    glslang::TShader shader(lang);
    // glslang keeps these pointers rather than copying the text, so the source, length, name and
    // preamble must stay alive until parsing is done.
    shader.setStringsWithLengthsAndNames(&text, &length, &names, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_3);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
    LibraryIncluder includer(*this);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
    const auto failed = [&](std::string_view log) {
        return velor_utils::error(fmt::format(fmt::runtime(kShaderCompileFailed), name, log));
    };
    // 450 is the GLSL version assumed when the source has no #version line.
    if (!shader.parse(GetDefaultResources(), 450, false, messages, includer)) return failed(shader.getInfoLog());
    // Declared after the shader so that it is destroyed first, as glslang requires.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) return failed(program.getInfoLog());
    std::vector<uint32_t> spirv;
    glslang::SpvOptions options;
    options.disableOptimizer = false;
    glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &options);
    return spirv;
}

}  // namespace velor_gpu
