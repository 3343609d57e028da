#pragma once
// The raw Vulkan objects behind the renderer's device, borrowed for one
// export build: the export creates its buffers and memory on them through
// the device layer (velor_gpu::export_buffers_by_step), which is the only
// external-memory code there is.

#include <memory>
#include <string_view>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_utils/result.hpp"

namespace gpu_ext::extension {

// Render world: the device the renderer draws with. The shared pointer keeps
// it alive for the exported buffers made on it.
struct RenderDevice {
    std::shared_ptr<velor_gpu::Device> device;
};

// Borrowed: nothing to release.
struct RawVulkanHandles {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
};

struct BackendAccessError {
    enum class Kind { InstanceNotVulkan, DeviceNotVulkan, AdapterNotVulkan, VulkanBufferCreate };
    Kind kind = Kind::DeviceNotVulkan;
    VkResult result = VK_SUCCESS;  // VulkanBufferCreate only

    std::string_view text() const;
    // The variant's name, with the result code for VulkanBufferCreate.
    std::string debug() const;
};

// Fails, asking instance, device and adapter in that order, when the render
// world has no Vulkan device or it lacks one of them.
velor_utils::Result<RawVulkanHandles, BackendAccessError> get_raw(const RenderDevice* device);

}  // namespace gpu_ext::extension
