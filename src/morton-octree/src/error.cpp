#include "morton_octree/error.hpp"

#include <fmt/format.h>

#include <string_view>

namespace morton_octree {
namespace {

constexpr std::string_view kMaxDepthTooLarge = "Morton octree max depth {} exceeds 21";
constexpr std::string_view kDepthExceedsMaxDepth = "Morton key depth {} exceeds max depth {}";
constexpr std::string_view kPrefixExceedsDepth = "Morton prefix 0b{:b} does not fit depth {}";
constexpr std::string_view kInvalidOctant = "Morton child octant must be in 0..8, got {}";
constexpr std::string_view kDegenerateRootBound = "Morton octree root bound is degenerate";
constexpr std::string_view kEmptyLeaves = "Morton octree must contain at least one leaf";
constexpr std::string_view kFirstRangeDoesNotStartAtZero = "first Morton leaf range starts at {}, expected 0";
constexpr std::string_view kOverlappingRanges = "Morton leaf ranges overlap: previous end {}, next start {}";
constexpr std::string_view kRangeGap = "Morton leaf ranges have a gap: previous end {}, next start {}";
constexpr std::string_view kLastRangeDoesNotCoverRoot =
    "last Morton leaf range ends at {}, expected full domain end {}";
constexpr std::string_view kLeafIndexOutOfBounds = "Morton leaf index {} out of bounds for {} leaves";
constexpr std::string_view kCannotSplitMaxDepth = "cannot split Morton leaf {} because it is already at max depth {}";
constexpr std::string_view kLeafKeyNotFound = "Morton leaf key {} is not a current leaf";

using Kind = MortonOctreeError::Kind;

MortonOctreeError make(Kind kind, uint64_t first = 0, uint64_t second = 0, MortonKey key = {}) {
    return MortonOctreeError{kind, first, second, key};
}

}  // namespace

std::string debug(const MortonKey& key) {
    return fmt::format("MortonKey {{ prefix: {}, depth: {} }}", key.prefix, key.depth);
}

MortonOctreeError MortonOctreeError::max_depth_too_large(uint8_t max_depth) {
    return make(Kind::MaxDepthTooLarge, max_depth);
}
MortonOctreeError MortonOctreeError::depth_exceeds_max_depth(uint8_t depth, uint8_t max_depth) {
    return make(Kind::DepthExceedsMaxDepth, depth, max_depth);
}
MortonOctreeError MortonOctreeError::prefix_exceeds_depth(uint64_t prefix, uint8_t depth) {
    return make(Kind::PrefixExceedsDepth, prefix, depth);
}
MortonOctreeError MortonOctreeError::invalid_octant(uint8_t octant) { return make(Kind::InvalidOctant, octant); }
MortonOctreeError MortonOctreeError::degenerate_root_bound() { return make(Kind::DegenerateRootBound); }
MortonOctreeError MortonOctreeError::empty_leaves() { return make(Kind::EmptyLeaves); }
MortonOctreeError MortonOctreeError::first_range_does_not_start_at_zero(uint64_t start) {
    return make(Kind::FirstRangeDoesNotStartAtZero, start);
}
MortonOctreeError MortonOctreeError::overlapping_ranges(uint64_t previous_end, uint64_t next_start) {
    return make(Kind::OverlappingRanges, previous_end, next_start);
}
MortonOctreeError MortonOctreeError::range_gap(uint64_t previous_end, uint64_t next_start) {
    return make(Kind::RangeGap, previous_end, next_start);
}
MortonOctreeError MortonOctreeError::last_range_does_not_cover_root(uint64_t end, uint64_t expected) {
    return make(Kind::LastRangeDoesNotCoverRoot, end, expected);
}
MortonOctreeError MortonOctreeError::leaf_index_out_of_bounds(uint64_t index, uint64_t len) {
    return make(Kind::LeafIndexOutOfBounds, index, len);
}
MortonOctreeError MortonOctreeError::cannot_split_max_depth(MortonKey key, uint8_t max_depth) {
    return make(Kind::CannotSplitMaxDepth, max_depth, 0, key);
}
MortonOctreeError MortonOctreeError::leaf_key_not_found(MortonKey key) {
    return make(Kind::LeafKeyNotFound, 0, 0, key);
}

std::string MortonOctreeError::display() const {
    switch (kind) {
        case Kind::MaxDepthTooLarge:
            return fmt::format(fmt::runtime(kMaxDepthTooLarge), first);
        case Kind::DepthExceedsMaxDepth:
            return fmt::format(fmt::runtime(kDepthExceedsMaxDepth), first, second);
        case Kind::PrefixExceedsDepth:
            return fmt::format(fmt::runtime(kPrefixExceedsDepth), first, second);
        case Kind::InvalidOctant:
            return fmt::format(fmt::runtime(kInvalidOctant), first);
        case Kind::DegenerateRootBound:
            return std::string(kDegenerateRootBound);
        case Kind::EmptyLeaves:
            return std::string(kEmptyLeaves);
        case Kind::FirstRangeDoesNotStartAtZero:
            return fmt::format(fmt::runtime(kFirstRangeDoesNotStartAtZero), first);
        case Kind::OverlappingRanges:
            return fmt::format(fmt::runtime(kOverlappingRanges), first, second);
        case Kind::RangeGap:
            return fmt::format(fmt::runtime(kRangeGap), first, second);
        case Kind::LastRangeDoesNotCoverRoot:
            return fmt::format(fmt::runtime(kLastRangeDoesNotCoverRoot), first, second);
        case Kind::LeafIndexOutOfBounds:
            return fmt::format(fmt::runtime(kLeafIndexOutOfBounds), first, second);
        case Kind::CannotSplitMaxDepth:
            return fmt::format(fmt::runtime(kCannotSplitMaxDepth), morton_octree::debug(key), first);
        case Kind::LeafKeyNotFound:
            return fmt::format(fmt::runtime(kLeafKeyNotFound), morton_octree::debug(key));
    }
    return {};
}

std::string MortonOctreeError::debug() const {
    switch (kind) {
        case Kind::MaxDepthTooLarge:
            return fmt::format("MaxDepthTooLarge {{ max_depth: {} }}", first);
        case Kind::DepthExceedsMaxDepth:
            return fmt::format("DepthExceedsMaxDepth {{ depth: {}, max_depth: {} }}", first, second);
        case Kind::PrefixExceedsDepth:
            return fmt::format("PrefixExceedsDepth {{ prefix: {}, depth: {} }}", first, second);
        case Kind::InvalidOctant:
            return fmt::format("InvalidOctant({})", first);
        case Kind::DegenerateRootBound:
            return "DegenerateRootBound";
        case Kind::EmptyLeaves:
            return "EmptyLeaves";
        case Kind::FirstRangeDoesNotStartAtZero:
            return fmt::format("FirstRangeDoesNotStartAtZero {{ start: {} }}", first);
        case Kind::OverlappingRanges:
            return fmt::format("OverlappingRanges {{ previous_end: {}, next_start: {} }}", first, second);
        case Kind::RangeGap:
            return fmt::format("RangeGap {{ previous_end: {}, next_start: {} }}", first, second);
        case Kind::LastRangeDoesNotCoverRoot:
            return fmt::format("LastRangeDoesNotCoverRoot {{ end: {}, expected: {} }}", first, second);
        case Kind::LeafIndexOutOfBounds:
            return fmt::format("LeafIndexOutOfBounds {{ index: {}, len: {} }}", first, second);
        case Kind::CannotSplitMaxDepth:
            return fmt::format("CannotSplitMaxDepth {{ key: {}, max_depth: {} }}", morton_octree::debug(key), first);
        case Kind::LeafKeyNotFound:
            return fmt::format("LeafKeyNotFound({})", morton_octree::debug(key));
    }
    return {};
}

}  // namespace morton_octree
