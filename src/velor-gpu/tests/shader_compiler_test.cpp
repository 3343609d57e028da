/*
 * Compiles small GLSL sources held in memory and checks both outcomes: SPIR-V words on success,
 * and an error text that names the shader or the faulty symbol on failure.
 */
#include "velor_gpu/shader_compiler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velor_gpu {
namespace {

// TINT is left undefined on purpose: tint.frag compiles only if the caller defines it, and the
// definition has to reach the included file as well.
ShaderLibrary library() {
    ShaderLibrary shaders;
    shaders.add("common.glsl", "vec4 tint() { return vec4(TINT, 0.0, 0.0, 1.0); }\n");
    shaders.add("tint.frag",
                "#version 450\n#extension GL_GOOGLE_include_directive : require\n#include \"common.glsl\"\n"
                "layout(location = 0) out vec4 color;\nvoid main() { color = tint(); }\n");
    shaders.add("broken.frag", "#version 450\nvoid main() { undefined_call(); }\n");
    return shaders;
}

TEST(ShaderLibrary, CompilesWithIncludesAndDefinitionsToSpirv) {
    const auto spirv = library().compile(ShaderStage::Fragment, "tint.frag", {{"TINT", "0.5"}});
    ASSERT_TRUE(spirv) << spirv.error();
    // A SPIR-V header takes five words, so more than that means instructions follow.
    ASSERT_GT(spirv->size(), 5u);
    EXPECT_EQ((*spirv)[0], 0x07230203u);  // the SPIR-V magic number
}

TEST(ShaderLibrary, NamesTheShaderInEveryFailure) {
    const ShaderLibrary shaders = library();
    // A missing name is reported through the result, like a compile error.
    EXPECT_EQ(shaders.compile(ShaderStage::Fragment, "missing.frag").error(), "shader missing.frag not found");
    // Without the definition the included text does not compile.
    const auto undefined = shaders.compile(ShaderStage::Fragment, "tint.frag");
    ASSERT_FALSE(undefined);
    EXPECT_THAT(undefined.error(), testing::StartsWith("shader tint.frag failed to compile: "));
    const auto broken = shaders.compile(ShaderStage::Fragment, "broken.frag");
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error(), testing::HasSubstr("undefined_call"));
}

}  // namespace
}  // namespace velor_gpu
