/*
 * Finds which cells of a height field a partner shape may touch. The partner's pose is brought
 * into the field's frame, its local box is rotated there and enclosed in an axis-aligned one, and
 * the x and z extents of that box become column and row numbers.
 */
#include "phys_collision/height_field/height_field_mid_phase.hpp"

#include <algorithm>
#include <limits>

namespace phys_collision {
namespace {

// ⌊value / size⌋ as a cell index; negative quotients give 0.
uint64_t cell_of(float value, float size) {
    const float quotient = std::floor(value / size);
    return quotient > 0.0f ? static_cast<uint64_t>(quotient) : 0;
}

}  // namespace

HeightFieldMidPhase mid_phase(const HeightField& field, const HeightFieldPairPose& pose,
                              const Aabb3& partner_local_box) {
    // The partner's position and axes in the height field's frame.
    const korvane_math::Quat& field_orientation = pose.flip ? pose.orientation_b : pose.orientation_a;
    const korvane_math::Quat& partner_orientation = pose.flip ? pose.orientation_a : pose.orientation_b;
    const Vec3 offset = pose.flip ? -pose.offset_b : pose.offset_b;
    const korvane_math::Mat3 field_rotation = field_orientation.rotation_matrix();
    const korvane_math::Mat3 relative = korvane_math::transpose(field_rotation) * partner_orientation.rotation_matrix();
    const Vec3 position = korvane_math::transpose_mul(field_rotation, offset);

    constexpr float kLargest = std::numeric_limits<float>::max();
    Aabb3 box{Vec3{{kLargest, kLargest, kLargest}}, Vec3{{-kLargest, -kLargest, -kLargest}}};
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick min or max per axis; i = 5 takes max x, min y and max z.
        const Vec3 corner{{(i & 1) ? partner_local_box.max[0] : partner_local_box.min[0],
                           (i & 2) ? partner_local_box.max[1] : partner_local_box.min[1],
                           (i & 4) ? partner_local_box.max[2] : partner_local_box.min[2]}};
        const Vec3 p = position + relative * corner;
        for (size_t axis = 0; axis < 3; ++axis) {
            box.min[axis] = std::min(box.min[axis], p[axis]);
            box.max[axis] = std::max(box.max[axis], p[axis]);
        }
    }
    // Shifts the origin to the field's corner. With half size 4 and cell size 2, a box minimum of
    // -1 gives 3 and thus column 1.
    const float gx0 = box.min[0] + field.half_size_x, gz0 = box.min[2] + field.half_size_z;
    const float gx1 = box.max[0] + field.half_size_x, gz1 = box.max[2] + field.half_size_z;
    HeightFieldMidPhase out;
    out.first_column = cell_of(std::max(gx0, 0.0f), field.cell_size_x);
    out.last_column = std::min(cell_of(std::max(gx1, 0.0f), field.cell_size_x), field.ncols);
    out.first_row = cell_of(std::max(gz0, 0.0f), field.cell_size_z);
    out.last_row = std::min(cell_of(gz1, field.cell_size_z), field.nrows);
    // Done after the cell range is taken from the unclamped box.
    box.min[0] = std::max(box.min[0], -field.half_size_x);
    box.min[2] = std::max(box.min[2], -field.half_size_z);
    out.partner_box = box;
    out.flip = pose.flip;
    return out;
}

}  // namespace phys_collision
