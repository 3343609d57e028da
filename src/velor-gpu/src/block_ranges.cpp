/*
 * Hands out aligned pieces of one fixed-size block by tracking only what is free. The free list
 * stays sorted by offset and without overlaps, which the binary search in release relies on and
 * which reserve keeps by shrinking or splitting ranges in place. Release joins neighbours that
 * touch, so a block given back in full is one range again.
 */
#include "velor_gpu/block_ranges.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"

namespace velor_gpu {

BlockRanges::BlockRanges(uint64_t size) : size_(size) {
    if (size > 0) free_.push_back({0, size});
}

std::optional<uint64_t> BlockRanges::reserve(uint64_t size, uint64_t alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        velor_utils::fatal("block range: size and a power-of-two alignment are required");
    }
    for (size_t i = 0; i < free_.size(); ++i) {
        Range& range = free_[i];
        // The mask rounds up only for powers of two. Offset 100 with alignment 64 gives start 128
        // and padding 28.
        const uint64_t start = (range.offset + alignment - 1) & ~(alignment - 1);
        const uint64_t padding = start - range.offset;
        // The first test keeps the subtraction from wrapping below zero, and comparing by
        // subtraction keeps a huge size from overflowing a sum.
        if (padding > range.size || size > range.size - padding) continue;
        const uint64_t end = start + size;
        const uint64_t range_end = range.offset + range.size;
        // The padding before the start stays free, as does the tail.
        if (padding == 0 && end == range_end) {
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (padding == 0) {
            range = {end, range_end - end};
        } else if (end == range_end) {
            range.size = padding;
        } else {
            // {10, 100} asked for 16 bytes at alignment 16 leaves {10, 6} and {32, 78}. The shrink
            // comes before the insert, which may invalidate the range reference.
            range.size = padding;
            free_.insert(free_.begin() + static_cast<std::ptrdiff_t>(i) + 1, Range{end, range_end - end});
        }
        return start;
    }
    return std::nullopt;
}

void BlockRanges::release(uint64_t offset, uint64_t size) {
    if (offset > size_ || size > size_ - offset || size == 0) velor_utils::fatal("block range: release out of the block");
    auto next = std::lower_bound(free_.begin(), free_.end(), offset,
                                 [](const Range& range, uint64_t at) { return range.offset < at; });
    if ((next != free_.end() && next->offset < offset + size) ||
        (next != free_.begin() && std::prev(next)->offset + std::prev(next)->size > offset)) {
        velor_utils::fatal("block range: release of a range that is free");
    }
    next = free_.insert(next, Range{offset, size});
    // The following range is merged first, because erasing it leaves next valid for the merge with
    // the previous one.
    if (std::next(next) != free_.end() && next->offset + next->size == std::next(next)->offset) {
        next->size += std::next(next)->size;
        free_.erase(std::next(next));
    }
    if (next != free_.begin() && std::prev(next)->offset + std::prev(next)->size == next->offset) {
        std::prev(next)->size += next->size;
        free_.erase(next);
    }
}

uint64_t BlockRanges::free_bytes() const {
    uint64_t total = 0;
    for (const Range& range : free_) total += range.size;
    return total;
}

}  // namespace velor_gpu
