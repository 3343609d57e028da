#pragma once
// First-fit ranges inside one fixed-size block: the bookkeeping of the device
// memory sub-allocator, kept apart from Vulkan so that it can be checked alone.
// Free ranges are kept sorted by offset and merged with their neighbours on
// release.

#include <cstdint>
#include <optional>
#include <vector>

namespace velor_gpu {

class BlockRanges {
public:
    explicit BlockRanges(uint64_t size);

    // The offset of a range of size bytes starting at a multiple of alignment
    // (a power of two), or none when no free range holds it.
    std::optional<uint64_t> reserve(uint64_t size, uint64_t alignment);
    // Gives back a range that reserve returned, with the same size.
    void release(uint64_t offset, uint64_t size);

    uint64_t size() const { return size_; }
    uint64_t free_bytes() const;
    bool empty() const { return free_.size() == 1 && free_[0].size == size_; }

private:
    struct Range {
        uint64_t offset;
        uint64_t size;
    };
    uint64_t size_;
    std::vector<Range> free_;
};

}  // namespace velor_gpu
