#pragma once
// Device buffers as the tests look at them: their values copied back to the
// host, and a fill that shows whether the device wrote them since.

#include <cstdint>
#include <cstring>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"

namespace render_toolkit::testing {

inline constexpr uint32_t kUnwritten = 0xFFFFFFFFu;  // a NaN as a float

// The buffer's first `count` values of T (all of them when 0), copied into a host-visible buffer.
template <class T>
std::vector<T> device_values(velor_gpu::Device& device, const velor_gpu::Buffer& buffer, size_t count = 0) {
    const uint64_t bytes = count == 0 ? buffer.size() : count * sizeof(T);
    velor_gpu::Buffer host(device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    device.submit_and_wait([&](VkCommandBuffer commands) {
        const VkBufferCopy region{0, 0, bytes};
        vkCmdCopyBuffer(commands, buffer.handle(), host.handle(), 1, &region);
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                             nullptr, 0, nullptr);
    });
    std::vector<T> values(bytes / sizeof(T));
    std::memcpy(values.data(), host.data(), bytes);
    return values;
}

// Every word of the buffer set to kUnwritten.
inline void fill_unwritten(velor_gpu::Device& device, const velor_gpu::Buffer& buffer) {
    device.submit_and_wait([&](VkCommandBuffer commands) {
        vkCmdFillBuffer(commands, buffer.handle(), 0, VK_WHOLE_SIZE, kUnwritten);
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    });
}

// Whether every word still holds kUnwritten.
inline bool unwritten(const std::vector<uint32_t>& words) {
    for (const uint32_t w : words) {
        if (w != kUnwritten) return false;
    }
    return !words.empty();
}

}  // namespace render_toolkit::testing
