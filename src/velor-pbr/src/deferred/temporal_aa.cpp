/*
 * Describes, feeds and records one full-screen pass that samples five images and writes two colour
 * targets. The layout, the set writer and the pipeline description have to agree: five
 * fragment-stage samplers at bindings 0 to 4, and one push constant block. The set must be written
 * before record_temporal binds it, and both targets end in the layout that write_temporal_set
 * declares for its inputs.
 */
#include "temporal_aa.hpp"

#include "gbuffer.hpp"
#include "../pass_recording.hpp"

namespace velor_pbr::deferred {

std::vector<velor_gpu::SetLayoutBinding> temporal_set_layout() {
    std::vector<velor_gpu::SetLayoutBinding> bindings;
    for (uint32_t i = 0; i < 5; ++i)
        bindings.push_back({i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT});
    return bindings;
}

// The target order is fixed by record_temporal, which attaches the resolved image at 0 and the
// history at 1. TemporalConstants is pushed whole: 64 + 16 + 16 = 96 bytes, within the 128 that
// Vulkan guarantees.
velor_gpu::GraphicsPipelineDesc temporal_pipeline_desc(VkDescriptorSetLayout layout, VkFormat hdr_format) {
    return velor_gpu::GraphicsPipelineDesc{
        .vertex_shader = "fullscreen.vert", .fragment_shader = "temporal_aa.frag", .set_layouts = {layout},
        .push_constant_bytes = sizeof(TemporalConstants), .color_targets = {{hdr_format}, {hdr_format}},
        .cull = VK_CULL_MODE_NONE, .depth_test = false, .depth_write = false};
}

void write_temporal_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkSampler linear,
                        const std::array<VkImageView, 5>& views) {
    // Each write points into infos, so both arrays must stay alive and in place until
    // vkUpdateDescriptorSets returns.
    std::array<VkDescriptorImageInfo, 5> infos{};
    std::array<VkWriteDescriptorSet, 5> writes{};
    for (uint32_t i = 0; i < 5; ++i) {
        // Only the history is read between texels.
        infos[i] = {i == 1 ? linear : nearest, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &infos[i];
    }
    vkUpdateDescriptorSets(device, 5, writes.data(), 0, nullptr);
}

void record_temporal(VkCommandBuffer commands, const velor_gpu::Image& resolved, const velor_gpu::Image& history,
                     const velor_gpu::Pipeline& pipeline, VkDescriptorSet set, const TemporalConstants& constants,
                     uint32_t width, uint32_t height) {
    // An undefined old layout lets the old contents be discarded, so the history written here must
    // be another image than the one the set reads at binding 1.
    for (const velor_gpu::Image* target : {&resolved, &history}) {
        velor_gpu::transition(commands, target->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    const VkRenderingAttachmentInfo colors[] = {cleared(resolved.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
                                                cleared(history.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 2;
    rendering.pColorAttachments = colors;
    vkCmdBeginRendering(commands, &rendering);
    draw_fullscreen(commands, pipeline, set, std::as_bytes(std::span(&constants, 1)));
    vkCmdEndRendering(commands);
    for (const velor_gpu::Image* target : {&resolved, &history}) {
        velor_gpu::transition(commands, target->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

}  // namespace velor_pbr::deferred
