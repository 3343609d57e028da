/*
 * Tests the conversion from rotation matrix to quaternion, first with one known result per branch,
 * then by a round trip over many axes and angles. Both build their input with axis_angle_matrix.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvane_math/vec.hpp"

namespace {

using korvane_math::axis_angle_matrix;
using korvane_math::Mat3;
using korvane_math::Quat;
using korvane_math::quat_from_rotation;
using korvane_math::Vec3;

constexpr float kPi = 3.14159265358979f;

// Scales to unit length; the input must not be the zero vector.
Vec3 unit(float x, float y, float z) {
    const Vec3 v{{x, y, z}};
    return (1.0f / korvane_math::norm(v)) * v;
}

// One case per branch, the tie case included: each rotation's quaternion is
// known exactly, sign and all.
TEST(QuatFromRotation, EachBranchGivesItsKnownQuaternion) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Mat3 m;
        Quat expected;
    };
    // A half turn about x has diagonal (1, −1, −1) and trace −1, so the x branch runs: s = 2·√4 =
    // 4 and x = 0.25·4 = 1.
    const Case cases[] = {
        {"positive trace", axis_angle_matrix(unit(0, 0, 1), kPi / 2), {0, 0, h, h}},
        {"x largest", axis_angle_matrix(unit(1, 0, 0), kPi), {1, 0, 0, 0}},
        {"y largest", axis_angle_matrix(unit(0, 1, 0), kPi), {0, 1, 0, 0}},
        {"z largest", axis_angle_matrix(unit(0, 0, 1), kPi), {0, 0, 1, 0}},
        // diagonal (0, 0, -1): M00 = M11 > M22 takes the y branch
        {"x and y tie", axis_angle_matrix(unit(1, 1, 0), kPi), {h, h, 0, 0}},
    };
    for (const Case& c : cases) {
        const Quat q = quat_from_rotation(c.m);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << c.what;
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << c.what;
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << c.what;
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f) << c.what;
    }
}

TEST(QuatFromRotation, RoundTripsThroughTheRotationMatrix) {
    for (int i = 0; i < 64; ++i) {
        const Vec3 axis = unit(std::sin(1.3f * i), std::cos(0.7f * i), std::sin(2.1f * i + 0.4f));
        // Angles run from −3.1 to 3.2, just past a half turn.
        const Mat3 m = axis_angle_matrix(axis, -3.1f + 0.1f * i);
        // Matrices are compared because the quaternion's sign depends on the branch.
        const Mat3 back = quat_from_rotation(m).rotation_matrix();
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(back.data[k], m.data[k], 2e-6f) << i;
    }
}

}  // namespace
