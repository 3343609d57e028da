#pragma once
// Errors of key handling and octree construction, with their display texts.

#include <cstdint>
#include <string>

namespace morton_octree {

struct MortonKey {
    uint64_t prefix = 0;  // depth groups of three bits (x·4 + y·2 + z), coarsest first
    uint8_t depth = 0;    // 0 is the root cell

    friend bool operator==(const MortonKey&, const MortonKey&) = default;
};

// "MortonKey { prefix: 5, depth: 1 }"
std::string debug(const MortonKey& key);

struct MortonOctreeError {
    enum class Kind : uint8_t {
        MaxDepthTooLarge,
        DepthExceedsMaxDepth,
        PrefixExceedsDepth,
        InvalidOctant,
        DegenerateRootBound,
        EmptyLeaves,
        FirstRangeDoesNotStartAtZero,
        OverlappingRanges,
        RangeGap,
        LastRangeDoesNotCoverRoot,
        LeafIndexOutOfBounds,
        CannotSplitMaxDepth,
        LeafKeyNotFound,
    };

    Kind kind;
    // The variant's numeric fields in its order (first, second), and its key.
    uint64_t first = 0;
    uint64_t second = 0;
    MortonKey key{};

    static MortonOctreeError max_depth_too_large(uint8_t max_depth);
    static MortonOctreeError depth_exceeds_max_depth(uint8_t depth, uint8_t max_depth);
    static MortonOctreeError prefix_exceeds_depth(uint64_t prefix, uint8_t depth);
    static MortonOctreeError invalid_octant(uint8_t octant);
    static MortonOctreeError degenerate_root_bound();
    static MortonOctreeError empty_leaves();
    static MortonOctreeError first_range_does_not_start_at_zero(uint64_t start);
    static MortonOctreeError overlapping_ranges(uint64_t previous_end, uint64_t next_start);
    static MortonOctreeError range_gap(uint64_t previous_end, uint64_t next_start);
    static MortonOctreeError last_range_does_not_cover_root(uint64_t end, uint64_t expected);
    static MortonOctreeError leaf_index_out_of_bounds(uint64_t index, uint64_t len);
    static MortonOctreeError cannot_split_max_depth(MortonKey key, uint8_t max_depth);
    static MortonOctreeError leaf_key_not_found(MortonKey key);

    std::string display() const;
    std::string debug() const;  // variant name with its fields

    friend bool operator==(const MortonOctreeError&, const MortonOctreeError&) = default;
};

}  // namespace morton_octree
