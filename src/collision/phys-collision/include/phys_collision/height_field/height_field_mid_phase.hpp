#pragma once
// The height-field plug-in's mid phase: the partner's box in the height
// field's frame, the ranges of cells it covers, and the cell triangles whose
// boxes overlap it (each becomes a child pair of the partner and one
// triangle).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvane_math/vec.hpp"
#include "phys_collision/height_field/height_field.hpp"

namespace phys_collision {

inline constexpr uint32_t kHeightFieldPluginId = 0xA92AF226;

// The pair as queued: A is the height field unless `flip`, when A is the partner.
struct HeightFieldPairPose {
    Vec3 offset_b;  // position of B minus position of A, world axes
    korvane_math::Quat orientation_a;
    korvane_math::Quat orientation_b;
    bool flip;
};

struct HeightFieldMidPhase {
    Aabb3 partner_box;                   // in the height field's frame; x and z minima raised to the grid's start
    uint64_t first_column, last_column;  // inclusive
    uint64_t first_row, last_row;        // inclusive
    bool flip;

    bool empty() const { return first_column > last_column || first_row > last_row; }
};

HeightFieldMidPhase mid_phase(const HeightField& field, const HeightFieldPairPose& pose,
                              const Aabb3& partner_local_box);

// The most cells one partner meets: a partner over more (cells far smaller
// than the body) meets the field through blocks of stride × stride cells,
// the two triangles of each block's corner samples, so that its walk stays
// within this many blocks however fine the grid.
inline constexpr uint64_t kMaxHeightFieldCellsPerPair = 4096;

// The smallest stride whose blocks over `columns` × `rows` cells number at
// most kMaxHeightFieldCellsPerPair.
inline uint64_t height_field_stride(uint64_t columns, uint64_t rows) {
    if (columns * rows <= kMaxHeightFieldCellsPerPair) return 1;
    auto blocks = [&](uint64_t s) { return ((columns + s - 1) / s) * ((rows + s - 1) / s); };
    uint64_t stride = static_cast<uint64_t>(
        std::sqrt(static_cast<double>(columns) * static_cast<double>(rows) / kMaxHeightFieldCellsPerPair));
    stride = std::max<uint64_t>(stride, 1);
    while (blocks(stride) > kMaxHeightFieldCellsPerPair) ++stride;
    return stride;
}

inline constexpr size_t kHeightAxis = 1;  // y of the height field's frame

// Visits (column, row, triangle, smooth edges) for every cell triangle in the ranges whose
// box overlaps the partner's box strictly across the grid and rises above the
// box's bottom (the ground is solid under its surface: a body sunk wholly
// below a triangle still meets it), columns outer, rows inner, the grid's
// last column and row skipped; over more than
// kMaxHeightFieldCellsPerPair cells, the block triangles of the smallest
// stride that keeps within it (the column and row of a block's first cell).
template <class Visit>
void for_each_child_triangle(const HeightField& field, const HeightFieldMidPhase& phase, Visit&& visit) {
    if (phase.empty() || field.ncols < 2 || field.nrows < 2) return;
    const Aabb3& box = phase.partner_box;
    const uint64_t last_column = std::min(phase.last_column, field.ncols - 2);
    const uint64_t last_row = std::min(phase.last_row, field.nrows - 2);
    if (phase.first_column > last_column || phase.first_row > last_row) return;
    const uint64_t stride =
        height_field_stride(last_column - phase.first_column + 1, last_row - phase.first_row + 1);
    for (uint64_t col = phase.first_column; col <= last_column; col += stride) {
        const uint64_t col_end = std::min(col + stride, field.ncols - 1);
        for (uint64_t row = phase.first_row; row <= last_row; row += stride) {
            const uint64_t row_end = std::min(row + stride, field.nrows - 1);
            const auto triangles = field.block_triangles(col, row, col_end, row_end);
            const auto smooth_edges = field.block_smooth_edges(col, row, col_end, row_end);
            for (int which = 0; which < 2; ++which) {
                const Triangle& t = which == 0 ? triangles.first : triangles.second;
                bool overlaps = true;
                for (size_t axis = 0; axis < 3; ++axis) {
                    const float lo = std::fmin(std::fmin(t[0][axis], t[1][axis]), t[2][axis]);
                    const float hi = std::fmax(std::fmax(t[0][axis], t[1][axis]), t[2][axis]);
                    overlaps = overlaps && (axis == kHeightAxis || lo < box.max[axis]) && hi > box.min[axis];
                }
                if (overlaps) visit(col, row, t, which == 0 ? smooth_edges.first : smooth_edges.second);
            }
        }
    }
}

}  // namespace phys_collision
