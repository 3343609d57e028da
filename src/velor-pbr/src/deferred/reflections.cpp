/*
 * Describes and records the full-screen pass for screen-space reflections. The settings are baked
 * into the pipeline as shader defines, so changing one means another pipeline, not another
 * constant. record_reflections then binds the view, G-buffer and lit colour sets in the order the
 * description lists their layouts, and draws a single triangle.
 */
#include "reflections.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gbuffer.hpp"
#include "velor_pbr/scene.hpp"

namespace velor_pbr::deferred {

namespace {

// A float as a GLSL literal; settings out of range or not finite fall back to `fallback`.
std::string literal(float value, float low, float high, float fallback) {
    // Finite values are clamped to the nearer bound, and only NaN or infinity takes the fallback:
    // for the distance, 5000 becomes 1000 and NaN becomes 4.
    const float v = std::isfinite(value) ? std::clamp(value, low, high) : fallback;
    // std::to_string writes six decimals, so 4 becomes "4.000000", which GLSL reads as a float and
    // not as an integer.
    return std::to_string(v);
}

}  // namespace

velor_gpu::GraphicsPipelineDesc reflection_pipeline_desc(VkDescriptorSetLayout view_layout,
                                                         VkDescriptorSetLayout gbuffer_layout,
                                                         VkDescriptorSetLayout lit_layout, uint32_t draw_constant_bytes,
                                                         VkFormat hdr_format, const ScreenSpaceReflections& settings) {
    // The settings fix the shader's loop and constants: one pipeline per set of them.
    return velor_gpu::GraphicsPipelineDesc{
        .vertex_shader = "fullscreen.vert",
        .fragment_shader = "screen_space_reflections.frag",
        .defines = {{"STEPS", std::to_string(std::clamp(settings.steps, 1u, 256u)) + "u"},
                    {"MAX_DISTANCE", literal(settings.max_distance, 1e-3f, 1e3f, 4.0f)},
                    {"THICKNESS", literal(settings.thickness, 0.0f, 1e3f, 0.25f)},
                    {"MAX_ROUGHNESS", literal(settings.max_roughness, 0.0f, 1.0f, 0.3f)}},
        .set_layouts = {view_layout, gbuffer_layout, lit_layout},
        .push_constant_bytes = draw_constant_bytes,
        .color_targets = {{hdr_format}},
        .cull = VK_CULL_MODE_NONE,
        .depth_test = false,
        .depth_write = false};
}

// The lit colour must be another image than `hdr`, which is cleared and written while the shader
// samples the former.
void record_reflections(VkCommandBuffer commands, VkImageView hdr, const velor_gpu::Pipeline& pipeline,
                        VkDescriptorSet view_set, uint32_t view_offset, VkDescriptorSet gbuffer_set,
                        VkDescriptorSet lit_set, uint32_t width, uint32_t height) {
    const VkRenderingAttachmentInfo color = cleared(hdr, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    // Array position is set number, in step with set_layouts above; the one dynamic offset goes to
    // the view set.
    const VkDescriptorSet sets[] = {view_set, gbuffer_set, lit_set};
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 3, sets, 1, &view_offset);
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdEndRendering(commands);
}

}  // namespace velor_pbr::deferred
