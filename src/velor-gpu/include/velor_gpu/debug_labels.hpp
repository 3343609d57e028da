#pragma once
// Debug labels around recorded work (VK_EXT_debug_utils): GPU debuggers and
// capture tools show each pass and each group of passes by its name. A device
// whose instance lacks the extension records no labels.

#include <cstddef>
#include <string_view>

#include <vulkan/vulkan.h>

namespace velor_gpu {

class Device;

// The extension's command entry points; both null without it.
struct DebugLabelCalls {
    PFN_vkCmdBeginDebugUtilsLabelEXT begin = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end = nullptr;
    bool available() const { return begin != nullptr && end != nullptr; }
};

// A label region on the command buffer for the scope's life. A longer name
// is cut to kMaxName bytes (labels are copied, nothing is allocated).
class LabelScope {
public:
    static constexpr size_t kMaxName = 63;

    LabelScope(const Device& device, VkCommandBuffer commands, std::string_view name);
    ~LabelScope();
    LabelScope(const LabelScope&) = delete;
    LabelScope& operator=(const LabelScope&) = delete;

private:
    const DebugLabelCalls& calls_;
    VkCommandBuffer commands_;
};

}  // namespace velor_gpu
