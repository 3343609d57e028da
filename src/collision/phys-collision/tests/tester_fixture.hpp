#pragma once
// Poses of up to four pairs packed into the lanes of a tester call, and the
// small vector, rotation and contact helpers the tester tests share. A test
// takes every name here with `using namespace testing;`.

#include <gtest/gtest.h>

#include "phys_collision/narrow_phase/pair_wide_test.hpp"

namespace phys_collision::testing {

using korvane_math::Quat;
using korvane_math::splat;

struct PairPose {
    Vec3 position_a;
    Quat orientation_a;
    Vec3 position_b;
    Quat orientation_b;
    float margin = 0.01f;
};

struct PackedPairs {
    Vec3x4 offset_b = Vec3x4::zero();
    UnitQuat3x4 orientation_a = UnitQuat3x4::identity();
    UnitQuat3x4 orientation_b = UnitQuat3x4::identity();
    PairWideTestContext context;

    PackedPairs(std::initializer_list<PairPose> poses, const ShapeContainer* shapes = nullptr) {
        int lane = 0;
        for (const PairPose& pose : poses) {
            offset_b.set_lane(lane, pose.position_b - pose.position_a);
            orientation_a.set_lane(lane, pose.orientation_a);
            orientation_b.set_lane(lane, pose.orientation_b);
            context.margin[lane] = pose.margin;
            ++lane;
        }
        context.pair_count = static_cast<uint64_t>(lane);
        context.shapes = shapes;
        context.offset_b = &offset_b;
        context.orientation_a = &orientation_a;
        context.orientation_b = &orientation_b;
    }
    PackedPairs(const PackedPairs&) = delete;
};

inline void expect_near(const Vec3& got, const Vec3& expected, float tolerance = 1e-6f) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << "component " << k;
}
inline Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }
inline Quat about(const Vec3& axis, float angle) {
    return Quat::from_axis_angle((1.0f / korvane_math::norm(axis)) * axis, angle);
}

// The triangle (0, 0, 0), (1, 0, 0), (0, 0, 1), front +y: edge a→b along x,
// c→a along z at x = 0, the hypotenuse x + z = 1.
template <class Wide>
Wide corner_triangle() {
    Wide t;
    t.a = Vec3x4::broadcast(v(0, 0, 0));
    t.b = Vec3x4::broadcast(v(1, 0, 0));
    t.c = Vec3x4::broadcast(v(0, 0, 1));
    return t;
}

// A large triangle in the plane y = 0 whose front, (c − a) × (b − a), is +y.
template <class Wide>
Wide ground() {
    Wide t;
    t.a = Vec3x4::broadcast(v(-10, 0, -10));
    t.b = Vec3x4::broadcast(v(10, 0, -10));
    t.c = Vec3x4::broadcast(v(-10, 0, 10));
    return t;
}

// The contacts of one lane, in slot order.
struct LaneContact {
    int slot;
    Vec3 offset;
    float depth;
    uint32_t feature;
};
inline std::vector<LaneContact> contacts(const Convex4ContactManifoldWide& m, int lane) {
    std::vector<LaneContact> out;
    for (int slot = 0; slot < 4; ++slot) {
        if (m.contact_exists[slot][lane] != 0) {
            out.push_back({slot, m.offset_a[slot].lane(lane), m.depth[slot][lane], m.feature_id[slot][lane]});
        }
    }
    return out;
}

}  // namespace phys_collision::testing
