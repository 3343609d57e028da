#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/capsule_testers.hpp"
#include "phys_collision/narrow_phase/capsule_triangle.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/cuboid_triangle.hpp"
#include "phys_collision/narrow_phase/cylinder_testers.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/infinite_plane_testers.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/narrow_phase/sphere_triangle.hpp"
#include "phys_collision/narrow_phase/triangle_hull.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

constexpr float kHalfPi = 1.5707964f;

CuboidWide cubes(float half) {
    CuboidWide wide;
    wide.half_extents = Vec3x4::broadcast(v(half, half, half));
    return wide;
}

// The rotation that points the given corner straight down.
Quat corner_down(uint32_t corner) {
    const Vec3 local{{(corner & 4) ? -1.0f : 1.0f, (corner & 2) ? -1.0f : 1.0f, (corner & 1) ? -1.0f : 1.0f}};
    const Vec3 from = (1.0f / korvane_math::norm(local)) * local;
    const Vec3 to = v(0, -1, 0);
    return about(korvane_math::cross(from, to), std::acos(korvane_math::dot(from, to)));
}

TEST(CuboidPlaneTester, FlatCornerHoveringAndShallowCubes) {
    // Lane 0: flat, sunk 0.1. Lane 1: balanced on corner 7 (−,−,−). Lane 2: above the margin. Lane 3: 0.005 above.
    const Quat on_corner = corner_down(7);
    const float corner_height = 0.5f * std::sqrt(3.0f);
    PackedPairs pairs{{v(0, 0.4f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(0, corner_height - 0.05f, 0), on_corner, v(0, 0, 0), Quat::identity()},
                      {v(0, 0.6f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(0, 0.505f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, InfinitePlaneWide>::test(cubes(0.5f), {}, pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 4u);
    const uint32_t bottom[4] = {2, 3, 6, 7};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(flat[i].feature, bottom[i]);
        EXPECT_NEAR(flat[i].depth, 0.1f, 1e-6f);
        EXPECT_NEAR(flat[i].offset[1], -0.5f, 1e-6f);
    }
    expect_near(m.normal.lane(0), v(0, 1, 0), 0.0f);
    const auto corner = contacts(m, 1);
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_NEAR(corner[0].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(corner[0].offset[1], -corner_height, 1e-5f);
    EXPECT_TRUE(contacts(m, 2).empty());
    const auto shallow = contacts(m, 3);
    ASSERT_EQ(shallow.size(), 4u);
    EXPECT_NEAR(shallow[0].depth, -0.005f, 1e-6f);

    // A later call without any contact clears every mask.
    PackedPairs apart{{v(0, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    PairWideTest<CuboidWide, InfinitePlaneWide>::test(cubes(0.5f), {}, apart.context, m);
    for (int lane = 0; lane < 4; ++lane) EXPECT_TRUE(contacts(m, lane).empty());
}

// A cube set exactly onto the plane with no margin, turned about the normal
// so that its corners' heights round to either side of zero: all four bottom
// corners touch, at depth 0 or the rounding's.
TEST(CuboidPlaneTester, ACubeTouchingThePlaneWithNoMarginStandsOnFourCorners) {
    for (float turn : {0.0f, 0.3f, 1.1f, 2.5f}) {
        SCOPED_TRACE(turn);
        PackedPairs pairs{{v(0.37f, 0.5f, -1.3f), about(v(0, 1, 0), turn), v(0, 0, 0), Quat::identity(), 0.0f}};
        Convex4ContactManifoldWide m;
        PairWideTest<CuboidWide, InfinitePlaneWide>::test(cubes(0.5f), {}, pairs.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), 4u);
        for (const auto& c : found) EXPECT_NEAR(c.depth, 0.0f, 1e-6f);
    }
}

TEST(CuboidPlaneTester, TheCornerFeatureNamesTheTouchingCorner) {
    for (uint32_t corner = 0; corner < 8; ++corner) {
        PackedPairs pairs{{v(0, 0.85f, 0), corner_down(corner), v(0, 0, 0), Quat::identity()}};
        Convex4ContactManifoldWide m;
        PairWideTest<CuboidWide, InfinitePlaneWide>::test(cubes(0.5f), {}, pairs.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), 1u) << "corner " << corner;
        EXPECT_EQ(found[0].feature, corner);
    }
}

// Every lane its own box, tilt and height (the last out of reach): a lane
// holds its corners within the margin, deepest first, each contact's offset
// the corner its feature names in its own lane's box, turned by that box.
TEST(CuboidPlaneTester, EachContactIsItsOwnLanesNamedCorner) {
    const Quat tilts[4] = {about(v(1, 0, 1), 0.2f), about(v(0, 0, 1), 0.05f), about(v(1, 2, 0), -0.4f),
                           Quat::identity()};
    const Vec3 halves[4] = {v(0.5f, 0.2f, 0.3f), v(0.1f, 0.4f, 0.25f), v(0.3f, 0.3f, 0.6f), v(0.2f, 0.2f, 0.2f)};
    const float heights[4] = {0.3f, 0.38f, 0.2f, 2.0f};
    constexpr float kMargin = 0.01f;
    CuboidWide boxes;
    for (int lane = 0; lane < 4; ++lane) boxes.half_extents.set_lane(lane, halves[lane]);
    PackedPairs pairs{{v(0, heights[0], 0), tilts[0], v(0, 0, 0), Quat::identity(), kMargin},
                      {v(0, heights[1], 0), tilts[1], v(0, 0, 0), Quat::identity(), kMargin},
                      {v(0, heights[2], 0), tilts[2], v(0, 0, 0), Quat::identity(), kMargin},
                      {v(0, heights[3], 0), tilts[3], v(0, 0, 0), Quat::identity(), kMargin}};
    Convex4ContactManifoldWide m;
    PairWideTest<CuboidWide, InfinitePlaneWide>::test(boxes, {}, pairs.context, m);
    size_t lanes_with_contacts = 0;
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        const korvane_math::Mat3 rotation = tilts[lane].rotation_matrix();
        const auto corner_offset = [&](uint32_t corner) {
            const Vec3& h = halves[lane];
            return rotation * v((corner & 4) ? -h[0] : h[0], (corner & 2) ? -h[1] : h[1], (corner & 1) ? -h[2] : h[2]);
        };
        size_t within = 0;
        for (uint32_t corner = 0; corner < 8; ++corner) within += corner_offset(corner)[1] + heights[lane] <= kMargin;
        const auto found = contacts(m, lane);
        ASSERT_EQ(found.size(), std::min<size_t>(within, 4));
        lanes_with_contacts += found.empty() ? 0 : 1;
        for (size_t i = 0; i < found.size(); ++i) {
            const Vec3 expected = corner_offset(found[i].feature);
            expect_near(found[i].offset, expected, 1e-5f);
            EXPECT_NEAR(found[i].depth, -(expected[1] + heights[lane]), 1e-5f);
            if (i > 0) {
                EXPECT_LE(found[i].depth, found[i - 1].depth);
            }
        }
    }
    EXPECT_EQ(lanes_with_contacts, 3u);
}

TEST(CylinderPlaneTester, UprightSideAndTiltedCylinders) {
    CylinderWide cylinders;
    cylinders.half_height = korvane_math::splat(1.0f);
    cylinders.radius = korvane_math::splat(0.5f);
    PackedPairs pairs{{v(2, 0.95f, 3), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(0, 0.45f, 0), about(v(0, 0, 1), kHalfPi), v(0, 0, 0), Quat::identity()},
                      {v(0, 0.9f, 0), about(v(0, 0, 1), 0.3f), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<CylinderWide, InfinitePlaneWide>::test(cylinders, {}, pairs.context, m);
    // Upright, the lower cap stands on four points of its rim, all at the cap's depth.
    const auto upright = contacts(m, 0);
    ASSERT_EQ(upright.size(), 4u);
    for (const auto& c : upright) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-6f);
        EXPECT_NEAR(c.offset[1], -1.0f, 1e-6f);
        EXPECT_NEAR(std::hypot(c.offset[0], c.offset[2]), 0.5f, 1e-6f);
        EXPECT_GE(c.feature, 4u);  // the −half_height cap's points
    }
    const auto side = contacts(m, 1);
    ASSERT_EQ(side.size(), 2u);
    for (const auto& c : side) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(c.offset[1], -0.5f, 1e-5f);
    }
    // Tilted 0.3 rad and 0.2 deep: the lowest rim point first, then the two
    // rim points level with the cap's centre; the highest is out of reach.
    const auto tilted = contacts(m, 2);
    ASSERT_EQ(tilted.size(), 3u);
    const float lowest = std::cos(0.3f) * 1.0f + std::sin(0.3f) * 0.5f;
    EXPECT_NEAR(tilted[0].depth, lowest - 0.9f, 1e-5f);
    for (int k = 1; k < 3; ++k) EXPECT_NEAR(tilted[k].depth, std::cos(0.3f) - 0.9f, 1e-5f);
}

// The runtime hull's faces are triangles, but a flat face down stands on the whole square it
// belongs to: its four corners.
TEST(HullPlaneTester, CubeHullFlatGivesItsSquareFaceOnlyWhereItReaches) {
    ShapeContainer container;
    ConvexHullWide hulls;
    hulls.ids[0] = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    hulls.ids[1] = hulls.ids[0];
    PackedPairs pairs({{v(0, 0.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 2, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide m;
    m.clear_existence();
    PairWideTest<ConvexHullWide, InfinitePlaneWide>::test(hulls, {}, pairs.context, m);
    const auto flat = contacts(m, 0);
    ASSERT_EQ(flat.size(), 4u);
    for (const auto& c : flat) {
        EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[0]), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(c.offset[2]), 0.5f, 1e-5f);
    }
    EXPECT_TRUE(contacts(m, 1).empty());
    expect_near(m.normal.lane(0), v(0, 1, 0), 0.0f);
    PackedPairs no_container{{v(0, 0.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    using HullPlane = PairWideTest<ConvexHullWide, InfinitePlaneWide>;
    EXPECT_THROW(HullPlane::test(hulls, {}, no_container.context, m), velor_utils::FatalError);
}

// Broken callers only: a hull tester without its container, and a pair count past 32 bits.
TEST(TesterContract, HullTestersStopWithoutTheirContainerAndCountsPast32BitsStop) {
    ShapeContainer container;
    ConvexHullWide hulls;
    hulls.ids[0] = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.5f, 0.5f)));
    PackedPairs pairs{{v(0, 0.9f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    const SphereWide spheres{korvane_math::splat(0.5f)};
    const CylinderWide cylinders{korvane_math::splat(0.5f), korvane_math::splat(0.5f)};
    EXPECT_THROW((PairWideTest<SphereWide, ConvexHullWide>::test(spheres, hulls, pairs.context, m)),
                 velor_utils::FatalError);
    EXPECT_THROW((PairWideTest<CapsuleWide, ConvexHullWide>::test(
                     CapsuleWide{korvane_math::splat(0.5f), korvane_math::splat(0.2f)}, hulls, pairs.context, m)),
                 velor_utils::FatalError);
    EXPECT_THROW((PairWideTest<CuboidWide, ConvexHullWide>::test(cubes(0.5f), hulls, pairs.context, m)),
                 velor_utils::FatalError);
    EXPECT_THROW((PairWideTest<ConvexHullWide, ConvexHullWide>::test(hulls, hulls, pairs.context, m)),
                 velor_utils::FatalError);
    EXPECT_THROW((PairWideTest<CylinderWide, ConvexHullWide>::test(cylinders, hulls, pairs.context, m)),
                 velor_utils::FatalError);
    EXPECT_THROW((PairWideTest<TriangleWide, ConvexHullWide>::test(ground<TriangleWide>(), hulls, pairs.context, m)),
                 velor_utils::FatalError);

    PairWideTestContext counted = pairs.context;
    counted.pair_count = uint64_t{1} << 32;
    EXPECT_THROW((void)counted.filled_lanes(), velor_utils::FatalError);
    counted.pair_count = 3;
    EXPECT_EQ(counted.filled_lanes()[2], -1);
    EXPECT_EQ(counted.filled_lanes()[3], 0);
}

CapsuleWide capsules(float half_height, float radius) {
    return CapsuleWide{korvane_math::splat(half_height), korvane_math::splat(radius)};
}

// Parallel capsules (half height 1, radius 0.5) 0.9 apart, B shifted 0.5
// along the other way: the overlap of their axes runs from world x = -1 to
// 0.5. Crossing capsules whose axes' nearest points lie beyond B's end: B's
// end point (0, 0.8, 0.5) is nearest, 0.9434 from A's axis.
TEST(CapsuleCapsuleTester, ParallelOverlapAndCrossingBeyondAnEnd) {
    const Quat along_x = about(v(0, 0, 1), kHalfPi);
    PackedPairs pairs{{v(0, 0, 0), along_x, v(-0.5f, 0.9f, 0), along_x},
                      {v(0, 0, 0), along_x, v(0, 0.8f, 1.5f), about(v(1, 0, 0), kHalfPi)}};
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, CapsuleWide>::test(capsules(1.0f, 0.5f), capsules(1.0f, 0.5f), pairs.context, m);
    const auto parallel = contacts(m, 0);
    ASSERT_EQ(parallel.size(), 2u);
    std::vector<float> ends;
    for (const auto& c : parallel) {
        EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
        ends.push_back(c.offset[0]);
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_NEAR(ends[0], -1.0f, 1e-5f);
    EXPECT_NEAR(ends[1], 0.5f, 1e-5f);
    const auto beyond = contacts(m, 1);
    ASSERT_FALSE(beyond.empty());
    const float gap = std::sqrt(0.8f * 0.8f + 0.5f * 0.5f);
    EXPECT_NEAR(beyond[0].depth, 1.0f - gap, 1e-5f);
    expect_near(m.normal.lane(1), v(0, -0.8f / gap, -0.5f / gap), 1e-5f);
}

TEST(CapsuleCapsuleTester, ParallelCrossingAndTwistedCapsules) {
    const Quat along_x = about(v(0, 0, 1), kHalfPi);
    PackedPairs pairs{// Parallel side by side, 0.9 apart (overlap 0.1), B shifted along the axis.
                      {v(0, 0, 0), along_x, v(0.5f, 0.9f, 0), along_x},
                      // Crossing at right angles.
                      {v(0, 0, 0), along_x, v(0, 0.9f, 0), about(v(1, 0, 0), kHalfPi)},
                      // Twisted past the blend limit.
                      {v(0, 0, 0), along_x, v(0, 0.9f, 0),
                       about(v(0, 0, 1), kHalfPi) * about(v(0, 1, 0), 0.0f) * about(v(1, 0, 0), 0.0f)},
                      // Coincident centres on one axis.
                      {v(0, 0, 0), Quat::identity(), v(0, 0, 0), Quat::identity()}};
    // Lane 2: B tilted about y so that w = sin² of the tilt exceeds 0.0025.
    pairs.orientation_b.set_lane(2, about(v(0, 1, 0), 0.1f) * along_x);
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, CapsuleWide>::test(capsules(1.0f, 0.5f), capsules(1.0f, 0.5f), pairs.context, m);
    const auto parallel = contacts(m, 0);
    ASSERT_EQ(parallel.size(), 2u);
    EXPECT_NEAR(parallel[0].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(parallel[1].depth, 0.1f, 1e-5f);
    // A's axis is world −x; the overlap along it runs from world x = 1 to −0.5.
    EXPECT_NEAR(parallel[0].offset[0], 1.0f, 1e-5f);
    EXPECT_NEAR(parallel[1].offset[0], -0.5f, 1e-5f);
    EXPECT_NEAR(parallel[0].offset[1], 0.5f, 1e-5f);  // on A's surface, towards B
    expect_near(m.normal.lane(0), v(0, -1, 0), 1e-6f);
    const auto crossing = contacts(m, 1);
    ASSERT_EQ(crossing.size(), 1u);
    EXPECT_NEAR(crossing[0].depth, 0.1f, 1e-5f);
    EXPECT_EQ(contacts(m, 2).size(), 1u);
    const auto coincident = contacts(m, 3);
    ASSERT_FALSE(coincident.empty());
    expect_near(m.normal.lane(3), v(1, 0, 0), 0.0f);  // A's local x
    for (const auto& c : coincident) EXPECT_FALSE(std::isnan(c.depth));
}

TEST(CapsuleCuboidTester, LyingUprightAndCrosswiseOnAnEdge) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(2, 0.5f, 2));
    const Quat along_x = about(v(0, 0, 1), kHalfPi);
    PackedPairs pairs{{v(0.3f, 0.5f + 0.45f, 0), along_x, v(0, 0, 0), Quat::identity()},
                      {v(0, 0.5f + 1.0f + 0.45f, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(2.3f, 0.8f, 0), about(v(1, 0, 0), kHalfPi), v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, CuboidWide>::test(capsules(1.0f, 0.5f), box, pairs.context, m);
    const auto lying = contacts(m, 0);
    ASSERT_EQ(lying.size(), 2u);
    for (const auto& c : lying) EXPECT_NEAR(c.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(lying[0].offset[0], 1.0f, 1e-5f);  // A's axis is world −x
    EXPECT_NEAR(lying[1].offset[0], -1.0f, 1e-5f);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-6f);
    const auto upright = contacts(m, 1);
    ASSERT_EQ(upright.size(), 1u);
    EXPECT_NEAR(upright[0].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(upright[0].offset[1], -1.5f, 1e-5f);
    // Crosswise over the +x top edge: the normal comes from the edge, perpendicular to the edge (z) and the axis.
    const Vec3 edge_normal = m.normal.lane(2);
    EXPECT_NEAR(edge_normal[2], 0.0f, 1e-5f);
    EXPECT_NEAR(korvane_math::norm(edge_normal), 1.0f, 1e-5f);
    const float expected_distance = std::sqrt(0.3f * 0.3f + 0.3f * 0.3f);
    ASSERT_FALSE(contacts(m, 2).empty());
    EXPECT_NEAR(contacts(m, 2)[0].depth, 0.5f - expected_distance, 1e-5f);
}

// Lane 0: crosswise over the −x top edge (the nearest corner on the capsule's side). Lane 1: lying on the top
// face with its end 0.5 mm past the face's edge, inside the clipping tolerance. Lane 2: upright beside the
// (+x, +z) vertical edge, its lower end below the top. Lane 3: crossing the −x top edge with its axis through
// the edge, so the normal comes from the edge crossed with the axis, turned out of the cuboid.
TEST(CapsuleCuboidTester, MirroredEdgesFaceEndsAndAnAxisThroughAnEdge) {
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(2, 0.5f, 2));
    const Quat along_x = about(v(0, 0, 1), kHalfPi);
    const Quat along_z = about(v(1, 0, 0), kHalfPi);
    const Quat falling = about(v(0, 0, 1), 2.0f * kHalfPi - 0.25f * kHalfPi);  // axis (−sin, −cos) of 22.5°
    PackedPairs pairs{{v(-2.3f, 0.8f, 0), along_z, v(0, 0, 0), Quat::identity()},
                      {v(1.0005f, 0.5f + 0.45f, 0), along_x, v(0, 0, 0), Quat::identity()},
                      {v(2.3f, 1.0f, 2.3f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                      {v(-2.0f, 0.5f, 0), falling, v(0, 0, 0), Quat::identity()}};
    Convex4ContactManifoldWide m;
    PairWideTest<CapsuleWide, CuboidWide>::test(capsules(1.0f, 0.5f), box, pairs.context, m);
    const float diagonal = std::sqrt(0.3f * 0.3f + 0.3f * 0.3f);
    const auto mirrored = contacts(m, 0);
    ASSERT_FALSE(mirrored.empty());
    EXPECT_NEAR(mirrored[0].depth, 0.5f - diagonal, 1e-5f);
    expect_near(m.normal.lane(0), v(-0.70710678f, 0.70710678f, 0), 1e-5f);
    const auto lying = contacts(m, 1);
    ASSERT_EQ(lying.size(), 2u);
    EXPECT_NEAR(std::max(lying[0].offset[0], lying[1].offset[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::min(lying[0].offset[0], lying[1].offset[0]), -1.0f, 1e-6f);
    const auto beside = contacts(m, 2);
    ASSERT_FALSE(beside.empty());
    EXPECT_NEAR(beside[0].depth, 0.5f - diagonal, 1e-5f);
    expect_near(m.normal.lane(2), v(0.70710678f, 0, 0.70710678f), 1e-5f);
    ASSERT_FALSE(contacts(m, 3).empty());
    expect_near(m.normal.lane(3), v(-0.92387953f, 0.38268343f, 0), 1e-5f);

    // Lying along the top +z edge, its axis on the edge's line: the edge parallel to the axis takes the next axis
    // (y) as its normal, and the capsule rests on its whole length, a radius deep.
    PackedPairs on_edge{{v(1, 0.5f, 2), along_x, v(0, 0, 0), Quat::identity()}};
    PairWideTest<CapsuleWide, CuboidWide>::test(capsules(1.0f, 0.5f), box, on_edge.context, m);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-6f);
    const auto along = contacts(m, 0);
    ASSERT_EQ(along.size(), 2u);
    for (const auto& c : along) EXPECT_NEAR(c.depth, 0.5f, 1e-6f);
}

// A pair alone in lane 0 and the same pair in lane 3 of a full group answer alike;
// every normal is unit length.
TEST(TesterLanes, LanesAreIndependentAndNormalsUnit) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto random_pose = [&] {
        return PairPose{v(unit(random), 0.5f + 0.5f * unit(random), unit(random)),
                        about(v(unit(random), unit(random), unit(random) + 0.01f), 3.0f * unit(random)), v(0, 0, 0),
                        about(v(unit(random) + 0.01f, unit(random), unit(random)), 0.2f * unit(random)), 0.05f};
    };
    for (int trial = 0; trial < 50; ++trial) {
        const PairPose target = random_pose();
        PackedPairs alone{target};
        PackedPairs group{random_pose(), random_pose(), random_pose(), target};
        auto compare = [&](auto test) {
            Convex4ContactManifoldWide a, b;
            test(alone.context, a);
            test(group.context, b);
            EXPECT_NEAR(korvane_math::norm(a.normal.lane(0)), 1.0f, 1e-5f);
            const auto x = contacts(a, 0);
            const auto y = contacts(b, 3);
            ASSERT_EQ(x.size(), y.size());
            for (size_t i = 0; i < x.size(); ++i) {
                EXPECT_EQ(x[i].slot, y[i].slot);
                EXPECT_EQ(x[i].feature, y[i].feature);
                EXPECT_FLOAT_EQ(x[i].depth, y[i].depth);
                expect_near(x[i].offset, y[i].offset, 0.0f);
            }
        };
        CylinderWide cylinders{korvane_math::splat(0.4f), korvane_math::splat(0.3f)};
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CuboidWide, InfinitePlaneWide>::test(cubes(0.4f), {}, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CylinderWide, InfinitePlaneWide>::test(cylinders, {}, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CapsuleWide, CapsuleWide>::test(capsules(0.5f, 0.3f), capsules(0.3f, 0.2f), c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CapsuleWide, CuboidWide>::test(capsules(0.5f, 0.3f), cubes(0.3f), c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CuboidWide, CuboidWide>::test(cubes(0.4f), cubes(0.3f), c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            TriangleWide triangle;
            triangle.a = Vec3x4::broadcast(v(-1, 0, -1));
            triangle.b = Vec3x4::broadcast(v(1, 0, -1));
            triangle.c = Vec3x4::broadcast(v(-1, 0, 1));
            PairWideTest<CapsuleWide, TriangleWide>::test(capsules(0.5f, 0.3f), triangle, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            TriangleWide triangle;
            triangle.a = Vec3x4::broadcast(v(-1, 0, -1));
            triangle.b = Vec3x4::broadcast(v(1, 0, -1));
            triangle.c = Vec3x4::broadcast(v(-1, 0, 1));
            PairWideTest<CuboidWide, TriangleWide>::test(cubes(0.4f), triangle, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CuboidWide, CylinderWide>::test(cubes(0.4f), cylinders, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            m.clear_existence();
            PairWideTest<CylinderWide, CylinderWide>::test(cylinders, cylinders, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<SphereWide, CylinderWide>::test(SphereWide{korvane_math::splat(0.4f)}, cylinders, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            PairWideTest<CapsuleWide, CylinderWide>::test(capsules(0.5f, 0.3f), cylinders, c, m);
        });
        compare([&](const PairWideTestContext& c, Convex4ContactManifoldWide& m) {
            HFieldTriangleWide triangle;
            triangle.a = Vec3x4::broadcast(v(-1, 0, -1));
            triangle.b = Vec3x4::broadcast(v(1, 0, -1));
            triangle.c = Vec3x4::broadcast(v(-1, 0, 1));
            m.clear_existence();
            PairWideTest<SphereWide, HFieldTriangleWide>::test(SphereWide{korvane_math::splat(0.6f)}, triangle, c, m);
        });
    }
}

}  // namespace
}  // namespace phys_collision
