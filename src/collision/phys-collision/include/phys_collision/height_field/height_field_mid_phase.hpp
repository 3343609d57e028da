#pragma once
// The height-field plug-in's mid phase: the partner's box in the height
// field's frame, the ranges of cells it covers, and the cell triangles whose
// boxes overlap it (each becomes a child pair of the partner and one
// triangle).

#include <cmath>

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

// Visits (column, row, triangle) for every cell triangle in the ranges whose
// box overlaps the partner's box strictly on all three axes, columns outer,
// rows inner, the grid's last column and row skipped.
template <class Visit>
void for_each_child_triangle(const HeightField& field, const HeightFieldMidPhase& phase, Visit&& visit) {
    if (phase.empty()) return;
    const Aabb3& box = phase.partner_box;
    for (uint64_t col = phase.first_column; col <= phase.last_column; ++col) {
        if (col + 1 >= field.ncols) break;
        for (uint64_t row = phase.first_row; row <= phase.last_row; ++row) {
            if (row + 1 >= field.nrows) break;
            const auto triangles = field.get_triangles(col, row);
            for (const Triangle& t : {triangles->first, triangles->second}) {
                bool overlaps = true;
                for (size_t axis = 0; axis < 3; ++axis) {
                    const float lo = std::fmin(std::fmin(t[0][axis], t[1][axis]), t[2][axis]);
                    const float hi = std::fmax(std::fmax(t[0][axis], t[1][axis]), t[2][axis]);
                    overlaps = overlaps && lo < box.max[axis] && hi > box.min[axis];
                }
                if (overlaps) visit(col, row, t);
            }
        }
    }
}

}  // namespace phys_collision
