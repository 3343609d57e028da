#pragma once
// MortonOctree<T>: leaves sorted by range start that partition the domain
// [0, 8^max_depth) without gap or overlap, over a root box.

#include <algorithm>
#include <utility>
#include <vector>

#include "morton_octree/bound.hpp"

namespace morton_octree {

template <class T>
struct MortonLeaf {
    T data;
    MortonKey key;
};

template <class T>
struct MortonOctree {
    std::vector<MortonLeaf<T>> leaves;
    Aabb3 root;
    uint8_t max_depth;

    // Checks the root, the keys and the partition; sorts the leaves. The
    // first failing check decides the error.
    static OctreeResult<MortonOctree> from_leaves(const Aabb3& root, uint8_t max_depth,
                                                  std::vector<MortonLeaf<T>> leaves) {
        if (auto valid = validate_root_bound(root); !valid) return velor_utils::error(valid.error());
        if (max_depth > kMaxDepth) return velor_utils::error(MortonOctreeError::max_depth_too_large(max_depth));
        if (leaves.empty()) return velor_utils::error(MortonOctreeError::empty_leaves());
        for (const MortonLeaf<T>& leaf : leaves) {
            if (auto checked = check_key(leaf.key, max_depth); !checked) return velor_utils::error(checked.error());
        }
        std::stable_sort(leaves.begin(), leaves.end(), [max_depth](const MortonLeaf<T>& a, const MortonLeaf<T>& b) {
            return range_start(a.key, max_depth) < range_start(b.key, max_depth);
        });
        uint64_t expected = 0;
        for (size_t i = 0; i < leaves.size(); ++i) {
            const uint64_t start = range_start(leaves[i].key, max_depth);
            if (start < expected) return velor_utils::error(MortonOctreeError::overlapping_ranges(expected, start));
            if (start > expected) {
                if (i == 0) return velor_utils::error(MortonOctreeError::first_range_does_not_start_at_zero(start));
                return velor_utils::error(MortonOctreeError::range_gap(expected, start));
            }
            expected = range_end(leaves[i].key, max_depth);
        }
        if (expected != domain_end(max_depth)) {
            return velor_utils::error(
                MortonOctreeError::last_range_does_not_cover_root(expected, domain_end(max_depth)));
        }
        return MortonOctree{std::move(leaves), root, max_depth};
    }

    // Index of the leaf whose range holds the finest-grid code, if any.
    std::optional<size_t> find_leaf(uint64_t code) const { return find_leaf_in(leaves, max_depth, code); }

    static std::optional<size_t> find_leaf_in(const std::vector<MortonLeaf<T>>& leaves, uint8_t max_depth,
                                              uint64_t code) {
        // The last leaf whose range starts at or before the code.
        auto after = std::upper_bound(leaves.begin(), leaves.end(), code,
                                      [max_depth](uint64_t value, const MortonLeaf<T>& leaf) {
                                          return value < range_start(leaf.key, max_depth);
                                      });
        if (after == leaves.begin()) return std::nullopt;
        const size_t index = static_cast<size_t>(after - leaves.begin()) - 1;
        if (code >= range_end(leaves[index].key, max_depth)) return std::nullopt;
        return index;
    }
};

}  // namespace morton_octree
