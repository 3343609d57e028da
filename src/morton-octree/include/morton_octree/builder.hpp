#pragma once
// MortonOctreeBuilder<T>: splits leaves in place (keeping them sorted) and
// enforces face balance, then hands its leaves to MortonOctree::from_leaves.

#include <array>
#include <deque>
#include <unordered_set>
#include <utility>
#include <vector>

#include "morton_octree/octree.hpp"

namespace morton_octree {

struct MortonKeyHash {
    size_t operator()(const MortonKey& key) const {
        return static_cast<size_t>((key.prefix * 0x9E3779B97F4A7C15ull) ^ key.depth);
    }
};

// First-in-first-out queue of keys; a key already queued is not queued again.
class BalanceWorklist {
public:
    void push(const MortonKey& key) {
        if (queued_.insert(key).second) queue_.push_back(key);
    }
    std::optional<MortonKey> pop() {
        if (queue_.empty()) return std::nullopt;
        const MortonKey key = queue_.front();
        queue_.pop_front();
        queued_.erase(key);
        return key;
    }

private:
    std::deque<MortonKey> queue_;
    std::unordered_set<MortonKey, MortonKeyHash> queued_;
};

// True when a and b share a face across `axis`: b lies on the positive (or
// negative) side of a, and their open intervals overlap on the other axes.
bool is_face_neighbor(const GridBox& a, const GridBox& b, size_t axis, bool positive);

template <class T>
struct MortonOctreeBuilder {
    std::vector<MortonLeaf<T>> leaves;
    Aabb3 root;
    uint8_t max_depth;

    using ChildIndices = std::array<size_t, 8>;

    // New payloads for every leaf in order; the callback's error is returned unchanged.
    template <class E, class F>
    auto map_leaf_data(F&& callback) && -> velor_utils::Result<
        MortonOctreeBuilder<typename std::invoke_result_t<F, const MortonLeaf<T>&>::value_type>, E> {
        using U = typename std::invoke_result_t<F, const MortonLeaf<T>&>::value_type;
        MortonOctreeBuilder<U> mapped{{}, root, max_depth};
        mapped.leaves.reserve(leaves.size());
        for (const MortonLeaf<T>& leaf : leaves) {
            auto data = callback(leaf);
            if (!data) return velor_utils::error(E(data.error()));
            mapped.leaves.push_back(MortonLeaf<U>{std::move(*data), leaf.key});
        }
        return mapped;
    }

    // Replaces leaf i by its eight children (octant order, payloads from
    // payload(child key)), at positions i … i + 7.
    template <class E, class F>
    velor_utils::Result<ChildIndices, E> split_leaf_with(size_t i, F&& payload) {
        if (i >= leaves.size())
            return velor_utils::error(E(MortonOctreeError::leaf_index_out_of_bounds(i, leaves.size())));
        const MortonKey key = leaves[i].key;
        if (key.depth >= max_depth)
            return velor_utils::error(E(MortonOctreeError::cannot_split_max_depth(key, max_depth)));
        std::vector<MortonLeaf<T>> children;
        children.reserve(8);
        for (uint64_t octant = 0; octant < 8; ++octant) {
            const MortonKey child{key.prefix * 8 + octant, static_cast<uint8_t>(key.depth + 1)};
            auto data = payload(child);
            if (!data) return velor_utils::error(E(data.error()));
            children.push_back(MortonLeaf<T>{std::move(*data), child});
        }
        leaves.erase(leaves.begin() + static_cast<ptrdiff_t>(i));
        leaves.insert(leaves.begin() + static_cast<ptrdiff_t>(i), std::make_move_iterator(children.begin()),
                      std::make_move_iterator(children.end()));
        ChildIndices indices{};
        for (size_t k = 0; k < 8; ++k) indices[k] = i + k;
        return indices;
    }

    // Splits leaves until no leaf has a face neighbour more than `difference`
    // levels finer. split(builder, leaf index) must split that leaf and
    // return the eight child indices, or its own error.
    template <class E, class Split>
    velor_utils::Result<void, E> balance_face_neighbors_with(uint8_t difference, Split&& split) {
        BalanceWorklist worklist;
        for (const MortonLeaf<T>& leaf : leaves) worklist.push(leaf.key);
        while (std::optional<MortonKey> key = worklist.pop()) {
            auto box = grid_aabb(key->prefix, key->depth, max_depth);
            if (!box) return velor_utils::error(E(box.error()));
            const std::optional<size_t> index =
                MortonOctree<T>::find_leaf_in(leaves, max_depth, range_start(*key, max_depth));
            if (!index || !(leaves[*index].key == *key)) continue;
            if (key->depth >= max_depth) continue;
            const unsigned limit = std::min(255u, unsigned{key->depth} + difference);
            bool must_split = false;
            for_each_face_neighbor(*key, *box, [&](size_t neighbor) {
                if (leaves[neighbor].key.depth > limit) must_split = true;
            });
            if (!must_split) continue;
            velor_utils::Result<ChildIndices, E> children = split(*this, *index);
            if (!children) return velor_utils::error(children.error());
            std::vector<MortonKey> queued;
            for (size_t child : *children) {
                if (child >= leaves.size()) {
                    return velor_utils::error(E(MortonOctreeError::leaf_index_out_of_bounds(child, leaves.size())));
                }
            }
            for (size_t child : *children) {
                const MortonKey child_key = leaves[child].key;
                worklist.push(child_key);
                auto child_box = grid_aabb(child_key.prefix, child_key.depth, max_depth);
                if (!child_box) return velor_utils::error(E(child_box.error()));
                queued.clear();
                for_each_face_neighbor(child_key, *child_box,
                                       [&](size_t neighbor) { queued.push_back(leaves[neighbor].key); });
                for (const MortonKey& neighbor : queued) worklist.push(neighbor);
            }
        }
        return {};
    }

    // Visits the index of every leaf that shares a face with the cell of key,
    // faces in the order −x, +x, −y, +y, −z, +z.
    template <class Visit>
    void for_each_face_neighbor(const MortonKey& key, const GridBox& box, Visit&& visit) const {
        const auto coord = grid_coord_from_key(key.prefix, key.depth, max_depth);
        if (!coord) return;
        const uint32_t cells = uint32_t{1} << key.depth;
        for (size_t face = 0; face < 6; ++face) {
            const size_t axis = face / 2;
            const bool positive = (face % 2) == 1;
            GridCoord neighbor_coord = *coord;
            if (positive) {
                if (neighbor_coord[axis] + 1 >= cells) continue;
                ++neighbor_coord[axis];
            } else {
                if (neighbor_coord[axis] == 0) continue;
                --neighbor_coord[axis];
            }
            const auto cell = key_from_grid_coord(neighbor_coord, key.depth, max_depth);
            if (!cell) continue;
            const uint64_t cell_start = range_start(*cell, max_depth);
            const uint64_t cell_end = range_end(*cell, max_depth);
            auto first = std::upper_bound(
                leaves.begin(), leaves.end(), cell_start,
                [this](uint64_t value, const MortonLeaf<T>& leaf) { return value < range_start(leaf.key, max_depth); });
            if (first != leaves.begin()) --first;
            for (auto it = first; it != leaves.end() && range_start(it->key, max_depth) < cell_end; ++it) {
                if (range_end(it->key, max_depth) <= cell_start) continue;
                const auto other = grid_aabb(it->key.prefix, it->key.depth, max_depth);
                if (other && is_face_neighbor(box, *other, axis, positive)) {
                    visit(static_cast<size_t>(it - leaves.begin()));
                }
            }
        }
    }
};

}  // namespace morton_octree
