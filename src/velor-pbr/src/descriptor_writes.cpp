/*
 * Fills a single-descriptor write and submits it immediately, so the caller's buffer or image info
 * is needed only for the duration of the call.
 */
#include "descriptor_writes.hpp"

namespace velor_pbr {
namespace {

// Leaves the info pointers null; the caller must set the one that fits the type before updating.
VkWriteDescriptorSet one_descriptor(VkDescriptorSet set, uint32_t binding, VkDescriptorType type) {
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    return write;
}

}  // namespace

void write_buffer_descriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                             const VkDescriptorBufferInfo& buffer) {
    VkWriteDescriptorSet write = one_descriptor(set, binding, type);
    // Points at the caller's struct, which Vulkan reads during the update below.
    write.pBufferInfo = &buffer;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void write_image_descriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                            const VkDescriptorImageInfo& image) {
    VkWriteDescriptorSet write = one_descriptor(set, binding, type);
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace velor_pbr
