#pragma once
// One Vulkan 1.3 device with one graphics-and-compute queue, for headless
// rendering: the instance, the chosen physical device, its memory
// sub-allocator and the one-shot command submission that uploads, clears and
// read-backs use. Nothing here touches a window or a surface.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

#include "velor_gpu/allocator.hpp"
#include "velor_gpu/debug_labels.hpp"
#include "velor_gpu/time_spans.hpp"
#include "velor_utils/result.hpp"

namespace velor_gpu {

inline constexpr std::string_view kNoVulkanDevice = "no Vulkan device: {}";
inline constexpr std::string_view kVulkanCallFailed = "Vulkan call {} failed: {}";

struct DeviceOptions {
    std::string application_name = "velorin";
    bool validation = false;  // the Khronos validation layer, when installed
    // VK_KHR_external_memory_fd, for memory shared with other devices and
    // processes through file descriptors (external_memory); refused where missing.
    bool external_memory = false;
};

class Device {
public:
    // Fails with kNoVulkanDevice naming what is missing (no loader, no
    // driver, no device of Vulkan 1.3 with a graphics queue).
    static velor_utils::Result<std::unique_ptr<Device>> create(const DeviceOptions& options = {});

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkInstance instance() const { return instance_; }
    VkPhysicalDevice physical() const { return physical_; }
    VkDevice handle() const { return device_; }
    VkQueue queue() const { return queue_; }
    uint32_t queue_family() const { return queue_family_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    std::string_view name() const { return properties_.deviceName; }
    Allocator& allocator() { return *allocator_; }
    bool external_memory() const { return external_memory_; }
    // Whether blending may weigh the target by a second colour of the fragment (Blend::Transmit).
    bool dual_source_blend() const { return dual_source_blend_; }
    // The label entry points of VK_EXT_debug_utils where the instance offers
    // it (the mutable form lets a test watch the labels on their way).
    const DebugLabelCalls& debug_labels() const { return labels_; }
    DebugLabelCalls& debug_labels() { return labels_; }
    TimeSpans& time_spans() { return *time_spans_; }

    // Records into a fresh primary command buffer, submits it and waits; the
    // time spans it recorded join the frame's totals.
    void submit_and_wait(const std::function<void(VkCommandBuffer)>& record);

private:
    Device() = default;

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    bool external_memory_ = false;
    bool dual_source_blend_ = false;
    VkPhysicalDeviceProperties properties_{};
    std::unique_ptr<Allocator> allocator_;
    DebugLabelCalls labels_;
    std::unique_ptr<TimeSpans> time_spans_;
};

// Fatal with kVulkanCallFailed unless result is VK_SUCCESS: a failure after
// start-up (out of device memory, a lost device) leaves no sound state.
void check(VkResult result, std::string_view call);

std::string_view result_text(VkResult result);

}  // namespace velor_gpu
