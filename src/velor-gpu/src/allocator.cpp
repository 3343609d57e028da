/*
 * Carves buffer and image memory out of large Vulkan allocations, so that most requests need no
 * vkAllocateMemory call of their own. A request is matched to a memory type, then placed in the
 * first block of that type with room, and a new block is made when none has any. BlockRanges does
 * the offset bookkeeping, while the slot index stored in each Allocation leads release back to the
 * owning block. Slots are therefore emptied and refilled, never erased.
 */
#include "velor_gpu/allocator.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "velor_gpu/device.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_gpu {

Allocator::Allocator(VkPhysicalDevice physical, VkDevice device) : device_(device) {
    vkGetPhysicalDeviceMemoryProperties(physical, &memory_);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    // Linear buffers and optimal images may share a block; keeping every range
    // on this granularity keeps them on separate pages.
    granularity_ = std::max<uint64_t>(properties.limits.bufferImageGranularity, 1);
}

Allocator::~Allocator() {
    for (Block& block : blocks_) {
        if (block.memory != VK_NULL_HANDLE) vkFreeMemory(device_, block.memory, nullptr);
    }
}

std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed,
                                         VkMemoryPropertyFlags wanted) {
    // Vulkan lists preferable types first among comparable ones, so the first match wins. With
    // allowed 0b0110 and only type 2 holding the wanted flags, the result is 2.
    for (uint32_t t = 0; t < memory.memoryTypeCount; ++t) {
        if ((allowed & (1u << t)) != 0 && (memory.memoryTypes[t].propertyFlags & wanted) == wanted) return t;
    }
    return std::nullopt;
}

Allocation Allocator::allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags) {
    const std::optional<uint32_t> found = find_memory_type(memory_, requirements.memoryTypeBits, flags);
    if (!found) velor_utils::fatal("no memory type holds the requested property flags");
    const uint32_t type = *found;
    const uint64_t alignment = std::bit_ceil(std::max<uint64_t>(requirements.alignment, granularity_));
    // Rounds up to whole granules: at granularity 1024, a request of 1500 bytes takes 2048.
    const uint64_t size = (requirements.size + granularity_ - 1) / granularity_ * granularity_;

    for (uint32_t index = 0; index < blocks_.size(); ++index) {
        Block& block = blocks_[index];
        // An emptied slot has no ranges object, so this test must come before the reserve below.
        if (block.memory == VK_NULL_HANDLE || block.memory_type != type) continue;
        if (auto offset = block.ranges->reserve(size, alignment)) {
            void* mapped = block.mapped ? static_cast<char*>(block.mapped) + *offset : nullptr;
            return Allocation{block.memory, *offset, size, mapped, index, type};
        }
    }

    const uint64_t block_size = std::max(kBlockSize, size);
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = block_size;
    info.memoryTypeIndex = type;
    Block block;
    block.memory_type = type;
    check(vkAllocateMemory(device_, &info, nullptr, &block.memory), "vkAllocateMemory");
    if ((memory_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
        // Vulkan forbids mapping memory that is already mapped, so the whole block is mapped once
        // and each allocation gets a pointer into it.
        check(vkMapMemory(device_, block.memory, 0, VK_WHOLE_SIZE, 0, &block.mapped), "vkMapMemory");
    }
    block.ranges = std::make_unique<BlockRanges>(block_size);
    // The fresh block is one free range of at least size bytes, so the reserve cannot come back
    // empty.
    const uint64_t offset = *block.ranges->reserve(size, alignment);
    uint32_t index = 0;
    while (index < blocks_.size() && blocks_[index].memory != VK_NULL_HANDLE) ++index;
    if (index == blocks_.size()) blocks_.emplace_back();
    blocks_[index] = std::move(block);
    void* mapped = blocks_[index].mapped ? static_cast<char*>(blocks_[index].mapped) + offset : nullptr;
    return Allocation{blocks_[index].memory, offset, size, mapped, index, type};
}

void Allocator::release(Allocation& allocation) {
    if (!allocation) return;
    Block& block = blocks_.at(allocation.block);
    block.ranges->release(allocation.offset, allocation.size);
    // Blocks stay for reuse; only one of a request's own size goes back at once.
    if (block.ranges->empty() && block.ranges->size() > kBlockSize) {
        vkFreeMemory(device_, block.memory, nullptr);
        // Freeing the memory also unmapped it; the cleared slot keeps later indices valid and can
        // be refilled by allocate.
        block = Block{};
    }
    allocation = Allocation{};
}

uint32_t Allocator::block_count() const {
    return static_cast<uint32_t>(
        std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.memory != VK_NULL_HANDLE; }));
}

}  // namespace velor_gpu
