#include "velorin_broadphase/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "korvane_profiler/custom_metrics/enable.hpp"

namespace velorin_broadphase {

namespace {

constexpr float kMinExtent = 0.001f;
constexpr uint64_t kItemsPerCell = 10;
// The cells an item may fill on average before the grid is coarsened.
constexpr uint64_t kCellsPerItem = 4;

bool finite(const WorldBox& box) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k])) return false;
    }
    return true;
}

const WorldBox* usable(std::span<const std::optional<WorldBox>> boxes, uint64_t item) {
    if (item >= boxes.size() || !boxes[item].has_value() || !finite(*boxes[item])) return nullptr;
    return &*boxes[item];
}

// The grid axes (u, v) for a dropped axis.
void grid_axes(uint64_t dropped, int& u, int& v) {
    u = dropped == 0 ? 1 : 0;
    v = dropped == 2 ? 1 : 2;
}

// A cell coordinate as an index in [0, limit]: below 0 (or NaN) is 0, at or
// past the limit is the limit, so far-off boxes never overflow the conversion.
uint64_t to_cell(float cell, uint64_t limit) {
    if (!(cell > 0.0f)) return 0;
    if (cell >= static_cast<float>(limit)) return limit;
    return std::min(static_cast<uint64_t>(cell), limit);
}

}  // namespace

CellRange GridInfo::cell_range(const WorldBox& box) const {
    int axes[2];
    grid_axes(axis, axes[0], axes[1]);
    const uint64_t counts[2] = {u_count, v_count};
    uint64_t low[2];
    uint64_t high[2];
    for (int a = 0; a < 2; ++a) {
        const float lo = std::min(box.min[axes[a]], box.max[axes[a]]);
        const float hi = std::max(box.min[axes[a]], box.max[axes[a]]);
        low[a] = to_cell(std::floor((lo - origin[a]) / cell_size[a]), counts[a]);
        const float top = std::ceil((hi - origin[a]) / cell_size[a]) - 1.0f;
        high[a] = to_cell(top, counts[a] - 1);
    }
    return {low[0], high[0], low[1], high[1]};
}

namespace {

void reset(GridInfo& grid) {
    grid.entries.clear();
    grid.two_sets = false;
    grid.axis = 2;
    grid.u_count = grid.v_count = 0;
}

void join(std::optional<WorldBox>& joint, const WorldBox& box) {
    if (!joint) {
        joint = box;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        joint->min[k] = std::min(joint->min[k], box.min[k]);
        joint->max[k] = std::max(joint->max[k], box.max[k]);
    }
}

// The dropped axis, origin, counts and cell sizes of a grid for n items over
// `joint`; returns the grid's extent along (u, v).
std::array<float, 2> lay_out(GridInfo& grid, const WorldBox& joint, uint64_t n) {
    const Vec3 e = joint.max - joint.min;
    grid.axis = (e[0] <= e[1] && e[0] <= e[2]) ? 0 : (e[1] <= e[2] ? 1 : 2);
    int u_axis = 0;
    int v_axis = 0;
    grid_axes(grid.axis, u_axis, v_axis);
    const int axes[2] = {u_axis, v_axis};
    std::array<float, 2> extent{};
    for (int a = 0; a < 2; ++a) {
        grid.origin[a] = joint.min[axes[a]];
        grid.extent_end[a] = joint.max[axes[a]];
        // Boxes at both ends of the float range span more than a float holds.
        const float length = std::min(grid.extent_end[a] - grid.origin[a], std::numeric_limits<float>::max());
        extent[a] = length >= kMinExtent ? length : kMinExtent;
    }
    const uint64_t cells = (n + kItemsPerCell - 1) / kItemsPerCell;
    // A very flat joint box asks for more columns than there are items, which
    // only spreads them thinner (and far-off boxes past what a count holds).
    const float columns = std::ceil(std::sqrt(extent[0] / extent[1] * static_cast<float>(cells)));
    const uint64_t u_count = to_cell(columns, n);
    const uint64_t v_count = (cells + std::max<uint64_t>(u_count, 1) - 1) / std::max<uint64_t>(u_count, 1);
    grid.u_count = std::max<uint64_t>(u_count, 2);
    grid.v_count = std::max<uint64_t>(v_count, 2);
    grid.cell_size[0] = extent[0] / static_cast<float>(grid.u_count);
    grid.cell_size[1] = extent[1] / static_cast<float>(grid.v_count);
    return extent;
}

// Boxes far larger than the cells (piled into one place, the joint box is
// each box) would each fill most cells: the grid is coarsened until the items
// fill a few cells each. each_box(f) calls f with every usable box.
template <class EachBox>
void coarsen(GridInfo& grid, const std::array<float, 2>& extent, EachBox&& each_box) {
    for (;;) {
        uint64_t placed = 0;
        uint64_t entries = 0;
        each_box([&](const WorldBox& box) {
            const CellRange r = grid.cell_range(box);
            entries += (r.u_high - r.u_low + 1) * (r.v_high - r.v_low + 1);
            ++placed;
        });
        if (entries <= kCellsPerItem * placed || (grid.u_count <= 2 && grid.v_count <= 2)) break;
        grid.u_count = std::max<uint64_t>(grid.u_count / 2, 2);
        grid.v_count = std::max<uint64_t>(grid.v_count / 2, 2);
        grid.cell_size[0] = extent[0] / static_cast<float>(grid.u_count);
        grid.cell_size[1] = extent[1] / static_cast<float>(grid.v_count);
    }
}

}  // namespace

bool place_items(std::span<const std::optional<WorldBox>> boxes, std::span<const uint32_t> first,
                 std::span<const uint32_t> second, GridInfo& grid) {
    reset(grid);
    const auto each_box = [&](auto&& f) {
        for (std::span<const uint32_t> set : {first, second}) {
            for (uint32_t item : set) {
                if (const WorldBox* box = usable(boxes, item)) f(*box);
            }
        }
    };
    // The joint box of every usable item.
    std::optional<WorldBox> joint;
    each_box([&](const WorldBox& box) { join(joint, box); });
    if (!joint) return false;
    coarsen(grid, lay_out(grid, *joint, first.size() + second.size()), each_box);

    uint32_t order = 0;
    for (uint32_t set = 0; set < 2; ++set) {
        for (uint32_t item : set == 0 ? first : second) {
            const WorldBox* box = usable(boxes, item);
            if (box == nullptr) continue;
            const CellRange r = grid.cell_range(*box);
            for (uint64_t u = r.u_low; u <= r.u_high; ++u) {
                for (uint64_t v = r.v_low; v <= r.v_high; ++v) {
                    grid.entries.push_back({u, v, set, order, item, r.u_low, r.v_low});
                }
            }
            ++order;
            if (set == 1) grid.two_sets = true;
        }
    }
    std::sort(grid.entries.begin(), grid.entries.end(), [](const GridInfo::Entry& a, const GridInfo::Entry& b) {
        if (a.u != b.u) return a.u < b.u;
        if (a.v != b.v) return a.v < b.v;
        if (a.set != b.set) return a.set < b.set;
        return a.order < b.order;
    });
    return true;
}

namespace {

// Whether (a, b) comes out of this cell: the first cell of the overlap of their ranges.
bool first_shared_cell(const GridInfo::Entry& a, const GridInfo::Entry& b) {
    return a.item != b.item && a.u == std::max(a.u_first, b.u_first) && a.v == std::max(a.v_first, b.v_first);
}

// f(begin, split, end) for the entries of each cell; [begin, split) are of the first set.
template <class F>
void for_each_cell(const GridInfo& grid, F&& f) {
    for (size_t begin = 0; begin < grid.entries.size();) {
        size_t end = begin;
        while (end < grid.entries.size() && grid.entries[end].u == grid.entries[begin].u &&
               grid.entries[end].v == grid.entries[begin].v) {
            ++end;
        }
        size_t split = begin;
        while (split < end && grid.entries[split].set == 0) ++split;
        f(begin, split, end);
        begin = end;
    }
}

void uncapped_pairs(const GridInfo& grid, std::vector<ColliderPair>& out) {
    const auto emit = [&](const GridInfo::Entry& a, const GridInfo::Entry& b) {
        if (first_shared_cell(a, b)) out.emplace_back(std::min(a.item, b.item), std::max(a.item, b.item));
    };
    for_each_cell(grid, [&](size_t begin, size_t split, size_t end) {
        if (grid.two_sets) {
            for (size_t i = begin; i < split; ++i) {
                for (size_t j = split; j < end; ++j) emit(grid.entries[i], grid.entries[j]);
            }
        } else {
            for (size_t i = begin; i < end; ++i) {
                for (size_t j = i + 1; j < end; ++j) emit(grid.entries[i], grid.entries[j]);
            }
        }
    });
}

bool overlap(const WorldBox& a, const WorldBox& b) {
    for (size_t k = 0; k < 3; ++k) {
        if (!(a.min[k] <= b.max[k] && a.max[k] >= b.min[k])) return false;
    }
    return true;
}

// Pairs through the cap, which charges those whose boxes overlap; an entry
// whose item is full meets only the cell's entries that still have room.
void capped_pairs(std::span<const std::optional<WorldBox>> boxes, const GridInfo& grid, PairCap& cap,
                  std::vector<ColliderPair>& out) {
    thread_local std::vector<size_t> open;
    const auto& e = grid.entries;
    // Pairs whose boxes do not overlap pass uncharged, as candidates the caller drops.
    const auto offer = [&](const GridInfo::Entry& a, const GridInfo::Entry& b) {
        if (!first_shared_cell(a, b)) return;
        if (overlap(*boxes[a.item], *boxes[b.item]) && !cap.take(a.item, b.item)) return;
        out.emplace_back(std::min(a.item, b.item), std::max(a.item, b.item));
    };
    for_each_cell(grid, [&](size_t begin, size_t split, size_t end) {
        const size_t partners = grid.two_sets ? split : begin;
        const size_t last = grid.two_sets ? split : end;
        open.clear();
        for (size_t k = partners; k < end; ++k) {
            if (!cap.full(e[k].item)) open.push_back(k);
        }
        for (size_t i = begin; i < last; ++i) {
            offer_with_room(
                grid.two_sets ? split : i + 1, end, open, cap, [&] { return cap.full(e[i].item); },
                [&](size_t k) { return cap.full(e[k].item); }, [&](size_t k) { offer(e[i], e[k]); });
        }
    });
}

}  // namespace

void grid_pairs(std::span<const std::optional<WorldBox>> boxes, std::span<const uint32_t> first,
                std::span<const uint32_t> second, GridInfo& grid, std::vector<ColliderPair>& out, PairCap* cap) {
    if (!place_items(boxes, first, second, grid)) return;
    if (cap != nullptr && cap->bounded()) {
        capped_pairs(boxes, grid, *cap, out);
    } else {
        uncapped_pairs(grid, out);
    }
    korvane_profiler::custom_metrics::enable::record_value(kGridPairsMetric, static_cast<double>(out.size()));
}

void grid_cells(std::span<const std::optional<WorldBox>> boxes, GridInfo& grid) {
    reset(grid);
    std::optional<WorldBox> joint;
    for (uint64_t item = 0; item < boxes.size(); ++item) {
        if (const WorldBox* box = usable(boxes, item)) join(joint, *box);
    }
    if (!joint) return;
    coarsen(grid, lay_out(grid, *joint, boxes.size()), [&](auto&& f) {
        for (uint64_t item = 0; item < boxes.size(); ++item) {
            if (const WorldBox* box = usable(boxes, item)) f(*box);
        }
    });
    // A counting sort by cell: the entries come out in (u, v) order without a comparison sort.
    thread_local std::vector<uint64_t> starts;
    starts.assign(grid.u_count * grid.v_count + 1, 0);
    const auto each_cell = [&](auto&& f) {
        uint32_t order = 0;
        for (uint64_t item = 0; item < boxes.size(); ++item) {
            const WorldBox* box = usable(boxes, item);
            if (box == nullptr) continue;
            const CellRange r = grid.cell_range(*box);
            for (uint64_t u = r.u_low; u <= r.u_high; ++u) {
                for (uint64_t v = r.v_low; v <= r.v_high; ++v) {
                    f(GridInfo::Entry{u, v, 0, order, static_cast<uint32_t>(item), r.u_low, r.v_low});
                }
            }
            ++order;
        }
    };
    each_cell([&](const GridInfo::Entry& e) { ++starts[e.u * grid.v_count + e.v + 1]; });
    for (size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
    grid.entries.resize(starts.back());
    each_cell([&](const GridInfo::Entry& e) { grid.entries[starts[e.u * grid.v_count + e.v]++] = e; });
}

}  // namespace velorin_broadphase
