/*
 * Builds a quaternion from three Euler angles by multiplying single-axis rotations.
 */
#include "korvane_math/ext/unit_quat_ext.hpp"

namespace korvane_math::ext {

Quat UnitQuatExt::from_euler(uint8_t sequence, float a, float b, float c) {
    constexpr uint8_t kAxes[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {0, 1, 2}, {0, 2, 1}};
    // A sequence of 6 or more uses row 0, axes z, y, x.
    const uint8_t* axes = kAxes[sequence < 6 ? sequence : 0];
    return Quat::from_axis_angle(Vec3::unit(axes[0]), a) * Quat::from_axis_angle(Vec3::unit(axes[1]), b) *
           Quat::from_axis_angle(Vec3::unit(axes[2]), c);
}

}  // namespace korvane_math::ext
