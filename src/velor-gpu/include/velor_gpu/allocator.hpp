#pragma once
// Device memory sub-allocation: large blocks per memory type, carved into
// aligned ranges. A request takes the first memory type that its resource
// allows and that holds all requested property flags. Host-visible blocks stay
// mapped for their lifetime.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "velor_gpu/block_ranges.hpp"

namespace velor_gpu {

struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    void* mapped = nullptr;  // at offset; null unless host-visible
    uint32_t block = 0;
    uint32_t memory_type = 0;

    explicit operator bool() const { return memory != VK_NULL_HANDLE; }
};

// The first memory type that `allowed` (a requirements bit mask) admits and
// that has every `wanted` property flag.
std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed,
                                         VkMemoryPropertyFlags wanted);

class Allocator {
public:
    static constexpr uint64_t kBlockSize = 64ull << 20;

    Allocator(VkPhysicalDevice physical, VkDevice device);
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Fatal when no memory type fits or the device is out of memory.
    Allocation allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags);
    void release(Allocation& allocation);

    uint32_t block_count() const;

private:
    struct Block {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
        uint32_t memory_type = 0;
        std::unique_ptr<BlockRanges> ranges;
    };

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties memory_{};
    uint64_t granularity_ = 1;
    std::vector<Block> blocks_;
};

}  // namespace velor_gpu
