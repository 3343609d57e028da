#pragma once
// One binding of a descriptor set written on its own: a single buffer or
// image descriptor, updated at once (no copies).

#include <vulkan/vulkan.h>

#include <cstdint>

namespace velor_pbr {

void write_buffer_descriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                             const VkDescriptorBufferInfo& buffer);
void write_image_descriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                            const VkDescriptorImageInfo& image);

}  // namespace velor_pbr
