/*
 * Sets up and records the G-buffer passes and the full-screen pass that reads their targets. One
 * format table drives the pipeline's colour targets and the images taken from the cache, so their
 * order must match the shader's outputs. A frame acquires its targets, begins a pass, draws, and
 * ends it, which turns the targets readable for the descriptor set that write_gbuffer_set fills.
 * The motion pass goes through the same begin and end code with a subset of the targets.
 * record_gbuffer_pass then draws the full-screen triangle into the HDR view.
 */
#include "gbuffer.hpp"

#include <algorithm>
#include <string>

#include "../descriptor_writes.hpp"

namespace velor_pbr::deferred {

VkRenderingAttachmentInfo cleared(VkImageView view, VkImageLayout layout) {
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view;
    info.imageLayout = layout;
    info.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // All-zero bits read as 0 in both float and unsigned formats, so this one clear value also
    // suits the R32G32_UINT target.
    info.clearValue = VkClearValue{.color = {{0.0f, 0.0f, 0.0f, 0.0f}}};
    return info;
}

namespace {

// Full float precision: the lighting reads back what the forward pass computes in place.
constexpr std::array<VkFormat, kGBufferTargets> kFormats = {
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32A32_SFLOAT};

}  // namespace

std::vector<velor_gpu::ColorTarget> gbuffer_color_targets() {
    std::vector<velor_gpu::ColorTarget> targets;
    // Blending stays off because the targets hold surface data that must arrive unmixed, and
    // integer formats cannot blend at all.
    for (VkFormat format : kFormats) targets.push_back({format, velor_gpu::Blend::None});
    return targets;
}

// Binding i is target i, the numbering write_gbuffer_set relies on; the two must change together.
std::vector<velor_gpu::SetLayoutBinding> gbuffer_set_layout() {
    std::vector<velor_gpu::SetLayoutBinding> bindings;
    for (uint32_t i = 0; i < kGBufferTargets; ++i)
        bindings.push_back({i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT});
    return bindings;
}

namespace {

velor_gpu::Image& acquire_target(velor_gpu::TextureCache& cache, uint32_t width, uint32_t height, size_t i) {
    // Targets of one format are told apart by their position in the frame.
    uint32_t same_format_before = 0;
    // Counts the earlier targets of this format: indices 0 to 3 give 0 to 3, index 4 is the only
    // R32G32_UINT one and gives 0, and index 5 gives 4. The count goes by the full table, so the
    // motion targets 0, 2 and 5 ask for the same cache entries (0, 2 and 4) as a full G-buffer
    // does.
    for (size_t j = 0; j < i; ++j) same_format_before += kFormats[j] == kFormats[i] ? 1 : 0;
    return cache.get(velor_gpu::ImageDesc{.width = width, .height = height, .format = kFormats[i],
                                          .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                          .initial_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                     same_format_before);
}

}  // namespace

GBuffer acquire_gbuffer(velor_gpu::TextureCache& cache, uint32_t width, uint32_t height) {
    GBuffer gbuffer;
    for (size_t i = 0; i < kGBufferTargets; ++i) gbuffer.targets[i] = &acquire_target(cache, width, height, i);
    return gbuffer;
}

// The result suits only the motion pass functions: begin_gbuffer_pass, end_gbuffer_pass and
// write_gbuffer_set dereference all six pointers, and three of them are null here.
GBuffer acquire_motion_targets(velor_gpu::TextureCache& cache, uint32_t width, uint32_t height) {
    GBuffer gbuffer;
    for (size_t i : kMotionTargets) gbuffer.targets[i] = &acquire_target(cache, width, height, i);
    return gbuffer;
}

// Needs a G-buffer with every target set. The set must not be in use by pending commands while it
// is rewritten.
void write_gbuffer_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, const GBuffer& gbuffer) {
    std::array<VkDescriptorImageInfo, kGBufferTargets> infos{};
    std::array<VkWriteDescriptorSet, kGBufferTargets> writes{};
    for (uint32_t i = 0; i < kGBufferTargets; ++i) {
        infos[i] = {nearest, gbuffer.targets[i]->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // The write points into `infos`, so that array has to keep its place until
        // vkUpdateDescriptorSets has returned; a fixed-size array does.
        writes[i].pImageInfo = &infos[i];
    }
    vkUpdateDescriptorSets(device, kGBufferTargets, writes.data(), 0, nullptr);
}

namespace {

// A pass into the given G-buffer targets (cleared to zero, no surface) with `depth` as given.
template <size_t N>
void begin_targets_pass(VkCommandBuffer commands, const std::array<velor_gpu::Image*, N>& targets,
                        const VkRenderingAttachmentInfo& depth, uint32_t width, uint32_t height) {
    std::array<VkRenderingAttachmentInfo, N> colors{};
    for (size_t i = 0; i < N; ++i) {
        // Coming from UNDEFINED lets the driver drop the old contents, which costs nothing as the
        // attachment is cleared anyway. The transitions are recorded before rendering begins,
        // since layout changes are not allowed inside it.
        velor_gpu::transition(commands, targets[i]->handle(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        colors[i] = cleared(targets[i]->view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = static_cast<uint32_t>(N);
    rendering.pColorAttachments = colors.data();
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(commands, &rendering);
}

template <size_t N>
void end_targets_pass(VkCommandBuffer commands, const std::array<velor_gpu::Image*, N>& targets) {
    // Rendering must end before the layout transitions below can be recorded.
    vkCmdEndRendering(commands);
    for (velor_gpu::Image* target : targets) {
        velor_gpu::transition(commands, target->handle(), VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

// Packs the sparse motion targets into consecutive attachments: fragment outputs 0, 1 and 2 write
// G-buffer targets 0, 2 and 5. motion_color_targets lists its formats in the same order, as the
// pipeline must match the attachments.
std::array<velor_gpu::Image*, kMotionTargets.size()> motion_targets(const GBuffer& gbuffer) {
    std::array<velor_gpu::Image*, kMotionTargets.size()> targets{};
    for (size_t i = 0; i < kMotionTargets.size(); ++i) targets[i] = gbuffer.targets[kMotionTargets[i]];
    return targets;
}

}  // namespace

void begin_gbuffer_pass(VkCommandBuffer commands, const GBuffer& gbuffer,
                        const VkRenderingAttachmentInfo& depth, uint32_t width, uint32_t height) {
    begin_targets_pass(commands, gbuffer.targets, depth, width, height);
}

void end_gbuffer_pass(VkCommandBuffer commands, const GBuffer& gbuffer) { end_targets_pass(commands, gbuffer.targets); }

std::vector<velor_gpu::ColorTarget> motion_color_targets() {
    std::vector<velor_gpu::ColorTarget> targets;
    for (size_t i : kMotionTargets) targets.push_back({kFormats[i], velor_gpu::Blend::None});
    return targets;
}

void begin_motion_pass(VkCommandBuffer commands, const GBuffer& gbuffer, const VkRenderingAttachmentInfo& depth,
                       uint32_t width, uint32_t height) {
    begin_targets_pass(commands, motion_targets(gbuffer), depth, width, height);
}

void end_motion_pass(VkCommandBuffer commands, const GBuffer& gbuffer) {
    end_targets_pass(commands, motion_targets(gbuffer));
}

// Expects `hdr` to be in the colour attachment layout already, and the G-buffer targets to have
// been turned readable by end_gbuffer_pass. With `light`, the pipeline must have been made for two
// colour targets and four sets.
void record_gbuffer_pass(VkCommandBuffer commands, VkImageView hdr, const velor_gpu::Pipeline& pipeline,
                         VkDescriptorSet view_set, uint32_t view_offset, VkDescriptorSet gbuffer_set,
                         VkDescriptorSet input_set, uint32_t width, uint32_t height, const ScreenSpaceLight* light) {
    const VkRenderingAttachmentInfo colors[] = {
        cleared(hdr, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
        cleared(light != nullptr ? light->radiance : VK_NULL_HANDLE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    // Without `light` the second entry of `colors` holds a null view, and the count of 1 keeps
    // Vulkan from reading it. The same goes for the fourth set below.
    rendering.colorAttachmentCount = light != nullptr ? 2 : 1;
    rendering.pColorAttachments = colors;
    vkCmdBeginRendering(commands, &rendering);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    const VkDescriptorSet sets[] = {view_set, gbuffer_set, input_set, light != nullptr ? light->set : VK_NULL_HANDLE};
    // The single dynamic offset belongs to the view set, so none of the other sets may hold a
    // dynamic buffer.
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, light != nullptr ? 4 : 3,
                            sets, 1, &view_offset);
    // Three vertices from no vertex buffer: the vertex shader has to derive their positions from
    // the vertex index.
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdEndRendering(commands);
}

std::vector<velor_gpu::SetLayoutBinding> screen_space_light_set_layout() {
    return {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
            {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}};
}

void write_screen_space_light_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkImageView light,
                                  VkBuffer settings) {
    const VkDescriptorImageInfo image{nearest, light, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // Binds 64 bytes from offset 0, so the buffer must hold at least that much and the shader's
    // block must fit within it.
    const VkDescriptorBufferInfo buffer{settings, 0, 64};
    VkWriteDescriptorSet writes[2]{};
    for (uint32_t b = 0; b < 2; ++b) {
        writes[b] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[b].dstSet = set;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
    }
    // The loop filled what both writes share; type and payload differ and follow the bindings of
    // screen_space_light_set_layout, 0 the image and 1 the buffer.
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[0].pImageInfo = &image;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1].pBufferInfo = &buffer;
    vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
}

std::vector<velor_gpu::SetLayoutBinding> occlusion_set_layout() {
    return {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}};
}

// The descriptor records the read-only layout, so the visibility image must be in it by the time
// the lighting pass draws.
void write_occlusion_set(VkDevice device, VkDescriptorSet set, VkSampler nearest, VkImageView visibility) {
    write_image_descriptor(device, set, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                           {nearest, visibility, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
}

}  // namespace velor_pbr::deferred
