/*
 * Checks the Euler-angle constructor against Eigen rotations multiplied in the same axis order.
 * Rotation matrices are compared, so q and −q count as the same result.
 */
#include "korvane_math/ext/unit_quat_ext.hpp"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

namespace {

using korvane_math::Quat;
using korvane_math::ext::UnitQuatExt;

// Eigen's constructor takes w first, while Quat stores it last.
Eigen::Matrix3f rotation(const Quat& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z).toRotationMatrix(); }
Eigen::Matrix3f about(int axis, float angle) {
    return Eigen::AngleAxisf(angle, Eigen::Vector3f::Unit(axis)).toRotationMatrix();
}

TEST(UnitQuatExt, FromEulerFollowsSequenceTable) {
    const float a = 0.4f, b = -1.1f, c = 2.3f;
    // First, second, third axis of each sequence value.
    const int axes[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {0, 1, 2}, {0, 2, 1}};
    for (uint8_t sequence = 0; sequence < 6; ++sequence) {
        const Quat q = UnitQuatExt::from_euler(sequence, a, b, c);
        const Eigen::Matrix3f expected =
            about(axes[sequence][0], a) * about(axes[sequence][1], b) * about(axes[sequence][2], c);
        EXPECT_LE((rotation(q) - expected).cwiseAbs().maxCoeff(), 1e-5f) << "sequence " << int(sequence);
        // Eigen's matrix conversion does not normalise, so unit length is checked on its own.
        EXPECT_NEAR(q.norm(), 1.0f, 1e-6f);
    }
}

TEST(UnitQuatExt, RollPitchYaw) {
    const float yaw = 0.3f, pitch = 0.2f, roll = -0.5f;
    // Sequence 0 takes yaw first, yet roll, the rightmost factor, acts first on a vector.
    const Eigen::Matrix3f rpy = about(2, yaw) * about(1, pitch) * about(0, roll);
    EXPECT_LE((rotation(UnitQuatExt::from_euler(0, yaw, pitch, roll)) - rpy).cwiseAbs().maxCoeff(), 1e-6f);
}

}  // namespace
