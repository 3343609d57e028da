#pragma once
// What the renderer and its outputs record alike: meshes in device buffers,
// attachments, the flipped viewport, indexed draws and full-screen passes.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr {

struct MeshBuffers {
    velor_gpu::Buffer vertices;
    velor_gpu::Buffer indices;
    uint32_t index_count = 0;
};

// A mesh has triangles and every index names one of its vertices.
velor_utils::Result<void> check_mesh(const MeshData& mesh);
// The vertices and the whole triangles of the indices; a trailing partial triangle is dropped.
MeshBuffers upload_mesh(velor_gpu::Device& device, std::span<const Vertex> vertices,
                        std::span<const uint32_t> indices);
// Binds the mesh's buffers and draws all its triangles.
void record_mesh(VkCommandBuffer commands, const MeshBuffers& mesh);

// Stored at the end of the pass.
VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                     VkClearValue clear);
// One layer over width x height from the origin.
void begin_rendering(VkCommandBuffer commands, uint32_t width, uint32_t height,
                     std::span<const VkRenderingAttachmentInfo> colors, const VkRenderingAttachmentInfo* depth);
// Viewport and scissor on a rectangle of the target. Negative height: y up in
// clip space, rows top first in the image.
void set_viewport(VkCommandBuffer commands, uint32_t width, uint32_t height, uint32_t x = 0, uint32_t y = 0);

// The full-screen triangle through `pipeline` (fullscreen.vert) with its one
// set and push constants seen by both stages, inside the rendering begun.
void draw_fullscreen(VkCommandBuffer commands, const velor_gpu::Pipeline& pipeline, VkDescriptorSet set,
                     std::span<const std::byte> constants);

// Copies the image's first level and layer, rows tightly packed, to the start of the buffer.
void copy_to_buffer(VkCommandBuffer commands, const velor_gpu::Image& image, VkImageLayout layout, VkBuffer buffer);

// Binding 0 of the set: a dynamic uniform buffer, one record of range bytes
// (a draw picks the record by its offset).
void write_dynamic_uniform(VkDevice device, VkDescriptorSet set, VkBuffer buffer, uint64_t range);

}  // namespace velor_pbr
