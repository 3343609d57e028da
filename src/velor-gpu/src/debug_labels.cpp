/*
 * Opens a debug label in a command buffer when constructed and closes it when destroyed, so labels
 * nest like C++ scopes; without the label functions both steps are skipped.
 */
#include "velor_gpu/debug_labels.hpp"

#include <algorithm>
#include <cstring>

#include "velor_gpu/device.hpp"

namespace velor_gpu {

LabelScope::LabelScope(const Device& device, VkCommandBuffer commands, std::string_view name)
    : calls_(device.debug_labels()), commands_(commands) {
    if (!calls_.available()) return;
    // A string_view need not end in a null, which Vulkan requires, so the name is copied and cut
    // at kMaxName bytes.
    char text[kMaxName + 1];
    const size_t length = std::min(name.size(), kMaxName);
    std::memcpy(text, name.data(), length);
    text[length] = '\0';
    VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
    label.pLabelName = text;
    calls_.begin(commands_, &label);
}

LabelScope::~LabelScope() {
    if (calls_.available()) calls_.end(commands_);
}

}  // namespace velor_gpu
