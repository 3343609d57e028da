#pragma once
// The uniform-grid pair finder: items (colliders or tree nodes) whose world
// boxes share a cell of a two-dimensional grid laid over the plane of the two
// largest extents of their joint box. It proposes candidates by cell, not by
// box overlap; each pair comes out once, from the first cell of the overlap of
// the two boxes' cell ranges. Cells are visited in ascending (u, v) order, so
// the output order is fixed. Boxes that are not finite (a diverged body) are
// left out of the grid and of its sizing.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvane_math/vec.hpp"
#include "velorin_broadphase/pair_cap.hpp"
#include "velorin_broadphase/pair_filter.hpp"

namespace velorin_broadphase {

using korvane_math::Vec3;

struct WorldBox {
    Vec3 min;
    Vec3 max;
};

struct CellRange {
    uint64_t u_low, u_high, v_low, v_high;  // inclusive
};

struct GridInfo {
    // The dropped world axis; the grid spans the other two (u, v) in increasing axis order.
    uint64_t axis = 2;
    float origin[2] = {0.0f, 0.0f};
    float extent_end[2] = {0.0f, 0.0f};
    float cell_size[2] = {0.0f, 0.0f};
    uint64_t u_count = 0;
    uint64_t v_count = 0;
    bool two_sets = false;  // an item of the second set was placed

    struct Entry {
        uint64_t u, v;
        uint32_t set;    // 0 or 1
        uint32_t order;  // insertion order within the call
        uint32_t item;
        // The item's first cell (lowest u and v of its range): a pair comes out of
        // the cell where both ranges first overlap, found without the boxes.
        uint64_t u_first, v_first;
    };
    std::vector<Entry> entries;  // sorted by cell after the solve; storage kept between calls

    // Inclusive cell ranges of a box; cells below the origin clamp to 0, beyond the end to the last.
    CellRange cell_range(const WorldBox& box) const;
};

// The profiler metric of one grid pass with at least one box: the length of
// `out` after it.
inline constexpr std::string_view kGridPairsMetric = "grid_pairs";

// Resets and refills `grid` from the items of `first` and (when not empty)
// `second`; false when no item has a usable box. `boxes[i]` is item i's
// world box; absent and non-finite boxes take no part. Items much larger
// than the cells coarsen the grid, so that the entries stay a few per item.
bool place_items(std::span<const std::optional<WorldBox>> boxes, std::span<const uint32_t> first,
                 std::span<const uint32_t> second, GridInfo& grid);

// place_items, then every candidate pair (lower index first) appended to
// `out`. With a bounded cap (indexed by item), pairs whose boxes overlap
// pass through it; an item that is full meets only items with room.
void grid_pairs(std::span<const std::optional<WorldBox>> boxes, std::span<const uint32_t> first,
                std::span<const uint32_t> second, GridInfo& grid, std::vector<ColliderPair>& out,
                PairCap* cap = nullptr);

// Resets and refills `grid` with the cells of `boxes` alone (item i: boxes[i];
// no pairs), laid out as `grid_pairs` lays them.
void grid_cells(std::span<const std::optional<WorldBox>> boxes, GridInfo& grid);

}  // namespace velorin_broadphase
