/*
 * Checks that the renderer's device has the Vulkan objects an export needs and hands out their raw
 * handles, or says which one is missing. On failure the build system puts text() in the status and
 * debug() in the log.
 */
#include "gpu_ext/extension/raw_vulkan.hpp"

#include <fmt/format.h>

#include <string>

namespace gpu_ext::extension {

std::string_view BackendAccessError::text() const {
    switch (kind) {
        case Kind::InstanceNotVulkan:
            return "taking the Vulkan instance of the GPU abstraction's instance failed.";
        case Kind::DeviceNotVulkan:
            return "taking the Vulkan device of the GPU abstraction's device failed.";
        case Kind::AdapterNotVulkan:
            return "taking the Vulkan physical device of the GPU abstraction's adapter failed.";
        case Kind::VulkanBufferCreate:
            return "vulkan buffer creation failed.";
    }
    return {};
}

std::string BackendAccessError::debug() const {
    switch (kind) {
        case Kind::InstanceNotVulkan:
            return "InstanceNotVulkan";
        case Kind::DeviceNotVulkan:
            return "DeviceNotVulkan";
        case Kind::AdapterNotVulkan:
            return "AdapterNotVulkan";
        case Kind::VulkanBufferCreate:
            return fmt::format("VulkanBufferCreate({})", static_cast<int32_t>(result));
    }
    return {};
}

velor_utils::Result<RawVulkanHandles, BackendAccessError> get_raw(const RenderDevice* device) {
    using Kind = BackendAccessError::Kind;
    // A render world without a device is reported as a missing instance, the first object asked
    // for, so the caller needs no null check of its own.
    if (device == nullptr || device->device == nullptr)
        return velor_utils::error(BackendAccessError{Kind::InstanceNotVulkan});
    const velor_gpu::Device& d = *device->device;
    if (d.instance() == VK_NULL_HANDLE) return velor_utils::error(BackendAccessError{Kind::InstanceNotVulkan});
    if (d.handle() == VK_NULL_HANDLE) return velor_utils::error(BackendAccessError{Kind::DeviceNotVulkan});
    if (d.physical() == VK_NULL_HANDLE) return velor_utils::error(BackendAccessError{Kind::AdapterNotVulkan});
    // Plain copies of the handles: they do not keep the device alive, so whoever stores them needs
    // a share of the device too, as GpuData has.
    return RawVulkanHandles{d.instance(), d.physical(), d.handle()};
}

}  // namespace gpu_ext::extension
