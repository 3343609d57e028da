#include "phys_collision/dispatch/closed_forms.hpp"

#include <gtest/gtest.h>

#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

// Lane 0 only: B at offset from A, orientations and margin.
ClosedFormLanes lane(const Vec3& offset, float margin, const Quat& a = Quat::identity(),
                     const Quat& b = Quat::identity()) {
    ClosedFormLanes l{Vec3x4::broadcast(offset), UnitQuat3x4::identity(), UnitQuat3x4::identity(), splat(margin)};
    for (int i = 0; i < 4; ++i) {
        l.orientation_a.set_lane(i, a);
        l.orientation_b.set_lane(i, b);
    }
    return l;
}

TEST(ClosedForms, SpherePairs) {
    const ClosedFormResult apart = sphere_sphere(splat(1.0f), splat(1.0f), lane(v(2.05f, 0, 0), 0.1f));
    EXPECT_NEAR(apart.depth[0][0], -0.05f, 1e-6f);
    EXPECT_NE(apart.exists[0][0], 0);
    EXPECT_EQ(sphere_sphere(splat(1.0f), splat(1.0f), lane(v(2.05f, 0, 0), 0.04f)).exists[0][0], 0);
    EXPECT_EQ(sphere_sphere(splat(1.0f), splat(1.0f), lane(v(2, 0, 0), 0.0f)).exists[0][0], 0);  // touching, no margin
    const ClosedFormResult coincident = sphere_sphere(splat(1.0f), splat(0.5f), lane(v(0, 0, 0), 0.0f));
    EXPECT_EQ(coincident.normal.lane(0), v(0, 1, 0));
    EXPECT_FLOAT_EQ(coincident.depth[0][0], 1.5f);
    expect_near(coincident.offset[0].lane(0), v(0, -1, 0));

    const CapsuleWide capsule{splat(1.0f), splat(0.5f)};
    const Quat turned = about(v(0, 0, 1), 0.5f);
    const ClosedFormResult on_core =
        sphere_capsule(splat(0.3f), capsule, lane(v(0, 0.4f, 0), 0.0f, Quat::identity(), Quat::identity()));
    expect_near(on_core.normal.lane(0), v(-1, 0, 0));  // −x of the capsule
    EXPECT_FLOAT_EQ(on_core.depth[0][0], 0.8f);
    // On the core of a turned capsule the closest segment point differs from the
    // centre only by rounding: still −x of the capsule, not that residue's direction.
    for (const Quat& q : {about(v(1, 0, 0), 1.5707964f), turned, about(v(1, 2, 3), 1.1f)}) {
        const korvane_math::Mat3 r = q.rotation_matrix();
        for (const float t : {0.4f, -0.7f, 0.95f}) {
            const ClosedFormResult inside =
                sphere_capsule(splat(0.3f), capsule, lane(-t * (r * v(0, 1, 0)), 0.0f, Quat::identity(), q));
            expect_near(inside.normal.lane(0), -(r * v(1, 0, 0)), 1e-5f);
            EXPECT_NEAR(inside.depth[0][0], 0.8f, 1e-5f);
        }
    }
    const ClosedFormResult beyond =
        sphere_capsule(splat(0.3f), capsule, lane(v(0, -1.9f, 0), 0.1f, Quat::identity(), turned));
    const ClosedFormResult as_sphere =
        sphere_sphere(splat(0.3f), splat(0.5f), lane(v(0, -1.9f, 0) + turned.rotation_matrix() * v(0, 1, 0), 0.1f));
    EXPECT_NEAR(beyond.depth[0][0], as_sphere.depth[0][0], 1e-6f);
    expect_near(beyond.normal.lane(0), as_sphere.normal.lane(0), 1e-6f);
    // Beyond the other end the segment point is the end at −h.
    const ClosedFormResult below =
        sphere_capsule(splat(0.3f), capsule, lane(v(0, 1.9f, 0), 0.1f, Quat::identity(), turned));
    const ClosedFormResult as_lower_sphere =
        sphere_sphere(splat(0.3f), splat(0.5f), lane(v(0, 1.9f, 0) - turned.rotation_matrix() * v(0, 1, 0), 0.1f));
    EXPECT_NEAR(below.depth[0][0], as_lower_sphere.depth[0][0], 1e-6f);
    expect_near(below.normal.lane(0), as_lower_sphere.normal.lane(0), 1e-6f);
}

TEST(ClosedForms, PlanePairs) {
    // The plane is B at the origin, normal +y; A above it at height 0.5.
    const ClosedFormResult resting = sphere_plane(splat(0.5f), lane(v(0, -0.5f, 0), 0.0f));
    EXPECT_EQ(resting.depth[0][0], 0.0f);
    EXPECT_NE(resting.exists[0][0], 0);  // touching with no margin: a contact
    expect_near(resting.offset[0].lane(0), v(0, -0.5f, 0));  // the sphere's lowest point
    EXPECT_EQ(sphere_plane(splat(0.5f), lane(v(0, -0.5001f, 0), 0.0f)).exists[0][0], 0);  // 0.1 mm above it: none
    EXPECT_NE(sphere_plane(splat(0.5f), lane(v(0, -0.5f, 0), 0.01f)).exists[0][0], 0);
    EXPECT_FLOAT_EQ(sphere_plane(splat(0.5f), lane(v(0, 0.5f, 0), 0.0f)).depth[0][0], 1.0f);  // centre below

    const CapsuleWide capsule{splat(1.0f), splat(0.2f)};
    const ClosedFormResult flat =
        capsule_plane(capsule, lane(v(0, -0.15f, 0), 0.0f, about(v(0, 0, 1), 1.5707964f), Quat::identity()));
    ASSERT_EQ(flat.slots, 2);
    EXPECT_NEAR(flat.depth[0][0], 0.05f, 1e-6f);
    EXPECT_NEAR(flat.depth[1][0], 0.05f, 1e-6f);
    EXPECT_EQ(flat.feature[1][0], 1u);
    // The capsule's axis lies along −x: each slot sits under its own end.
    expect_near(flat.offset[0].lane(0), v(-1, -0.2f, 0), 1e-6f);
    expect_near(flat.offset[1].lane(0), v(1, -0.2f, 0), 1e-6f);
    const ClosedFormResult standing = capsule_plane(capsule, lane(v(0, -1.15f, 0), 0.01f));
    EXPECT_EQ(standing.exists[0][0], 0);  // the upper end is far
    EXPECT_NEAR(standing.depth[1][0], 0.05f, 1e-6f);
    EXPECT_NE(standing.exists[1][0], 0);

    EllipsoidWide ellipsoid;
    ellipsoid.semi_axes = Vec3x4::broadcast(v(1, 2, 3));
    const ClosedFormResult over = ellipsoid_plane(ellipsoid, lane(v(0, -2, 0), 0.01f));
    EXPECT_EQ(over.depth[0][0], 0.0f);
    expect_near(over.offset[0].lane(0), v(0, -2, 0));
    // Turned a quarter about z, the local x axis points up: the deepest point is that
    // axis's lower end, turned back into world axes.
    const ClosedFormResult turned =
        ellipsoid_plane(ellipsoid, lane(v(0, -1, 0), 0.01f, about(v(0, 0, 1), 1.5707964f), Quat::identity()));
    EXPECT_NEAR(turned.depth[0][0], 0.0f, 1e-6f);
    expect_near(turned.offset[0].lane(0), v(0, -1, 0), 1e-6f);
    // A collapsed ellipsoid has no extent: its point stays finite, at its centre.
    ellipsoid.semi_axes = Vec3x4::broadcast(v(0, 0, 0));
    expect_near(ellipsoid_plane(ellipsoid, lane(v(0, -1, 0), 0.0f)).offset[0].lane(0), v(0, 0, 0));
}

TEST(ClosedForms, SphereBoxAndMeshTriangle) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(1, 1, 1));
    const ClosedFormResult above = sphere_cuboid(splat(0.5f), box, lane(v(0, -1.4f, 0), 0.0f));
    expect_near(above.normal.lane(0), v(0, 1, 0));
    EXPECT_NEAR(above.depth[0][0], 0.1f, 1e-6f);
    expect_near(above.offset[0].lane(0), v(0, -0.5f, 0));
    const ClosedFormResult corner = sphere_cuboid(splat(0.5f), box, lane(v(-1.3f, -1.4f, 0), 0.01f));
    expect_near(corner.normal.lane(0), v(0.6f, 0.8f, 0));
    EXPECT_NEAR(corner.depth[0][0], 0.0f, 1e-6f);
    const ClosedFormResult centred = sphere_cuboid(splat(0.5f), box, lane(v(0, 0, 0), 0.0f));
    expect_near(centred.normal.lane(0), v(-1, 0, 0));
    EXPECT_FLOAT_EQ(centred.depth[0][0], 1.5f);
    // A box turned a quarter about z: its local x face is the one on top.
    box.half_extents = Vec3x4::broadcast(v(1, 2, 1));
    const ClosedFormResult on_turned =
        sphere_cuboid(splat(0.5f), box, lane(v(0, -1.4f, 0), 0.0f, Quat::identity(), about(v(0, 0, 1), 1.5707964f)));
    expect_near(on_turned.normal.lane(0), v(0, 1, 0), 1e-6f);
    EXPECT_NEAR(on_turned.depth[0][0], 0.1f, 1e-6f);

    const TriangleWide triangle = testing::ground<TriangleWide>();
    const ClosedFormResult front = sphere_mesh_triangle(splat(0.5f), triangle, lane(v(3, -0.3f, 3), 0.0f));
    EXPECT_EQ(front.feature[0][0], 0u);
    expect_near(front.normal.lane(0), v(0, 1, 0));
    EXPECT_NEAR(front.depth[0][0], 0.2f, 1e-6f);
    expect_near(front.offset[0].lane(0), v(0, -0.3f, 0));
    const ClosedFormResult behind = sphere_mesh_triangle(splat(0.5f), triangle, lane(v(3, 0.7f, 3), 0.0f));
    EXPECT_FLOAT_EQ(behind.depth[0][0], 0.5f);
    expect_near(behind.normal.lane(0), v(0, 1, 0));
    const ClosedFormResult at_margin = sphere_mesh_triangle(splat(0.5f), triangle, lane(v(3, -0.75f, 3), 0.25f));
    EXPECT_NE(at_margin.exists[0][0], 0);  // depth = −margin exists here

    // Beside the edge ca (x = 0) of a small triangle whose front is +y.
    TriangleWide small;
    small.a = Vec3x4::broadcast(v(0, 0, 0));
    small.b = Vec3x4::broadcast(v(1, 0, 0));
    small.c = Vec3x4::broadcast(v(0, 0, 1));
    const ClosedFormResult beside = sphere_mesh_triangle(splat(0.5f), small, lane(v(0.3f, -0.4f, -0.5f), 0.0f));
    EXPECT_EQ(beside.feature[0][0], 6u);
    expect_near(beside.normal.lane(0), v(-0.6f, 0.8f, 0), 1e-6f);  // from the edge point to the centre
    EXPECT_NEAR(beside.depth[0][0], 0.0f, 1e-6f);
    // Behind it near that edge: pushed out through the front, by r less the distance.
    const ClosedFormResult behind_edge = sphere_mesh_triangle(splat(0.5f), small, lane(v(0.3f, 0.4f, -0.5f), 0.0f));
    EXPECT_EQ(behind_edge.feature[0][0], 6u);
    expect_near(behind_edge.normal.lane(0), v(0, 1, 0));
    EXPECT_NEAR(behind_edge.depth[0][0], 0.0f, 1e-6f);
    // Closer than 1e-7 to the edge, in front and beside it: the front normal.
    const ClosedFormResult grazing = sphere_mesh_triangle(splat(0.5f), small, lane(v(5e-8f, -5e-8f, -0.5f), 0.0f));
    expect_near(grazing.normal.lane(0), v(0, 1, 0));
}

TEST(ClosedForms, SwappedLanesAreTurnedBack) {
    Vec3x4 offsets[1] = {Vec3x4::broadcast(v(0, -0.45f, 0))};
    const F32x4 depths[1] = {splat(0.05f)};
    Vec3x4 normal = Vec3x4::broadcast(v(0, 1, 0));
    Vec3x4 offset_b = Vec3x4::broadcast(v(0, -2, 0));
    turn_back_swapped(offsets, depths, 1, normal, offset_b, Mask4{-1, 0, 0, 0});
    expect_near(offsets[0].lane(0), v(0, 1.6f, 0));
    EXPECT_EQ(normal.lane(0), v(0, -1, 0));
    EXPECT_EQ(offset_b.lane(0), v(0, 2, 0));
    expect_near(offsets[0].lane(1), v(0, -0.45f, 0));  // unswapped lanes stay
}

}  // namespace
}  // namespace phys_collision
