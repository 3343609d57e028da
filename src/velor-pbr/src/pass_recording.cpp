/*
 * Wraps the Vulkan calls that the drawing code repeats: checking and uploading meshes, describing
 * attachments, and recording draws, full-screen passes and copies. check_mesh() belongs before
 * upload_mesh(), which does not look at the index values itself. The recording helpers keep no
 * state of their own; viewport, pipeline and descriptor bindings live in the command buffer they
 * are given.
 */
#include "pass_recording.hpp"

#include <fmt/format.h>

#include "velor_pbr/renderer.hpp"
#include "descriptor_writes.hpp"

namespace velor_pbr {

velor_utils::Result<void> check_mesh(const MeshData& mesh) {
    if (mesh.indices.size() < 3 || mesh.vertices.empty()) return velor_utils::error(std::string(kMeshEmpty));
    // An index past the vertices would make the device read outside the vertex buffer, so the
    // first bad one ends the check with its value in the message.
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size()) {
            return velor_utils::error(fmt::format(fmt::runtime(kMeshIndexOutOfRange), index, mesh.vertices.size()));
        }
    }
    return {};
}

MeshBuffers upload_mesh(velor_gpu::Device& device, std::span<const Vertex> vertices,
                        std::span<const uint32_t> indices) {
    // Integer division drops the rest: 8 indices give 8 / 3 * 3 = 6, two whole triangles.
    const size_t index_count = indices.size() / 3 * 3;
    MeshBuffers gpu;
    gpu.vertices = velor_gpu::Buffer(device, vertices.size() * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true);
    gpu.vertices.write(0, std::as_bytes(vertices));
    gpu.indices = velor_gpu::Buffer(device, index_count * sizeof(uint32_t), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, true);
    gpu.indices.write(0, std::as_bytes(indices.first(index_count)));
    gpu.index_count = static_cast<uint32_t>(index_count);
    return gpu;
}

void record_mesh(VkCommandBuffer commands, const MeshBuffers& mesh) {
    const VkDeviceSize zero = 0;
    const VkBuffer vertex_buffer = mesh.vertices.handle();
    vkCmdBindVertexBuffers(commands, 0, 1, &vertex_buffer, &zero);
    vkCmdBindIndexBuffer(commands, mesh.indices.handle(), 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(commands, mesh.index_count, 1, 0, 0, 0);
}

VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                     VkClearValue clear) {
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view;
    info.imageLayout = layout;
    info.loadOp = load;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.clearValue = clear;
    return info;
}

void begin_rendering(VkCommandBuffer commands, uint32_t width, uint32_t height,
                     std::span<const VkRenderingAttachmentInfo> colors, const VkRenderingAttachmentInfo* depth) {
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    // The area starts at the origin even when the viewport set later covers just a tile of it.
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = static_cast<uint32_t>(colors.size());
    rendering.pColorAttachments = colors.data();
    rendering.pDepthAttachment = depth;
    vkCmdBeginRendering(commands, &rendering);
}

void set_viewport(VkCommandBuffer commands, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    // The origin sits at the bottom edge and the height is negative: for y = 0 and height = 100
    // the viewport starts at 100 and runs to 0, so clip y = +1 lands on row 0. The scissor keeps
    // the plain top-left rectangle.
    const VkViewport viewport{static_cast<float>(x), static_cast<float>(y + height), static_cast<float>(width),
                              -static_cast<float>(height), 0.0f, 1.0f};
    const VkRect2D scissor{{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {width, height}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
}

void draw_fullscreen(VkCommandBuffer commands, const velor_gpu::Pipeline& pipeline, VkDescriptorSet set,
                     std::span<const std::byte> constants) {
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1, &set, 0, nullptr);
    // Vulkan forbids a push of zero bytes, so a pass without constants skips the call.
    if (!constants.empty()) {
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           static_cast<uint32_t>(constants.size()), constants.data());
    }
    // Three vertices without a vertex buffer: the vertex shader has only the vertex index to build
    // its triangle from.
    vkCmdDraw(commands, 3, 1, 0, 0);
}

void copy_to_buffer(VkCommandBuffer commands, const velor_gpu::Image& image, VkImageLayout layout, VkBuffer buffer) {
    // The zeroed row length and image height mean tightly packed rows, so the buffer needs width *
    // height * texel size bytes.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {image.aspect(), 0, 0, 1};
    copy.imageExtent = {image.desc().width, image.desc().height, 1};
    vkCmdCopyImageToBuffer(commands, image.handle(), layout, buffer, 1, &copy);
}

void write_dynamic_uniform(VkDevice device, VkDescriptorSet set, VkBuffer buffer, uint64_t range) {
    // The range covers one record, not the buffer, because the dynamic offset given at bind time
    // is added to it.
    write_buffer_descriptor(device, set, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, {buffer, 0, range});
}

}  // namespace velor_pbr
