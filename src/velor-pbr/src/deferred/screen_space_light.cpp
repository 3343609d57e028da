/*
 * Builds the pipeline description of one full-screen pass that can compute screen-space
 * reflections, indirect light or both. Each optional that holds a value adds its own group of
 * defines to the same fragment shader, and an empty one adds nothing. The numbers pass through
 * literal or count first, so out-of-range settings reach the shader as bounded literals. Nothing
 * is recorded or allocated on the GPU here.
 */
#include "screen_space_light.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gbuffer.hpp"
#include "velor_pbr/scene.hpp"

namespace velor_pbr::deferred {

namespace {

// A float as a GLSL literal; settings out of range or not finite fall back to `fallback`.
std::string literal(float value, float low, float high, float fallback) {
    // Clamping comes only after the finite test, because std::clamp would hand NaN back unchanged.
    // An intensity of 20 becomes 16, while an infinite one becomes 1.
    const float v = std::isfinite(value) ? std::clamp(value, low, high) : fallback;
    // Fixed notation with six decimals keeps the lower distance bound of 1e-3 distinct from zero,
    // as "0.001000".
    return std::to_string(v);
}

// Keeps loop counts between 1 and 256 and writes them as unsigned GLSL literals: 0 gives "1u", 8
// gives "8u".
std::string count(uint32_t value) { return std::to_string(std::clamp(value, 1u, 256u)) + "u"; }

}  // namespace

velor_gpu::GraphicsPipelineDesc screen_space_light_desc(VkDescriptorSetLayout view_layout,
                                                        VkDescriptorSetLayout gbuffer_layout,
                                                        VkDescriptorSetLayout lit_layout, uint32_t draw_constant_bytes,
                                                        VkFormat hdr_format,
                                                        const std::optional<ScreenSpaceReflections>& reflections,
                                                        const std::optional<ScreenSpaceIndirectLight>& indirect) {
    // The settings fix the shader's loops and constants: one pipeline per set of them.
    std::vector<velor_gpu::ShaderDefine> defines;
    // The bare REFLECTIONS define switches the feature on and the four after it carry its values.
    // This group goes in before the indirect one, so equal settings produce the same list in the
    // same order.
    if (reflections) {
        defines.insert(defines.end(), {{"REFLECTIONS"},
                                       {"REFLECTION_STEPS", count(reflections->steps)},
                                       {"REFLECTION_DISTANCE", literal(reflections->max_distance, 1e-3f, 1e3f, 4.0f)},
                                       {"REFLECTION_THICKNESS", literal(reflections->thickness, 0.0f, 1e3f, 0.25f)},
                                       {"MAX_ROUGHNESS", literal(reflections->max_roughness, 0.0f, 1.0f, 0.3f)}});
    }
    // Independent of the reflections: with both present the list has eleven entries, with this one
    // alone six. The distance falls back to 1.5 here, not to the 4 used for reflections.
    if (indirect) {
        defines.insert(defines.end(), {{"INDIRECT"},
                                       {"INDIRECT_DIRECTIONS", count(indirect->directions)},
                                       {"INDIRECT_STEPS", count(indirect->steps)},
                                       {"INDIRECT_DISTANCE", literal(indirect->max_distance, 1e-3f, 1e3f, 1.5f)},
                                       {"INDIRECT_THICKNESS", literal(indirect->thickness, 0.0f, 1e3f, 0.25f)},
                                       {"INDIRECT_INTENSITY", literal(indirect->intensity, 0.0f, 16.0f, 1.0f)}});
    }
    // The set layouts are numbered by position, so the sets must be bound as view 0, G-buffer 1
    // and lit colour 2. Depth testing is off as the pass covers the whole view.
    return velor_gpu::GraphicsPipelineDesc{.vertex_shader = "fullscreen.vert",
                                           .fragment_shader = "screen_space_light.frag",
                                           .defines = std::move(defines),
                                           .set_layouts = {view_layout, gbuffer_layout, lit_layout},
                                           .push_constant_bytes = draw_constant_bytes,
                                           .color_targets = {{hdr_format}},
                                           .cull = VK_CULL_MODE_NONE,
                                           .depth_test = false,
                                           .depth_write = false};
}

}  // namespace velor_pbr::deferred
