// Properties over seeded random poses: one geometry through different tester
// kinds answers alike, and moving A out by the reported depth along the
// normal leaves the pair touching. (The cuboid-hull tester's search stops
// after four iterations without progress, so its normal may stop short of the
// least overlap; the box-as-hull comparison uses the hull-hull tester.)

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include "phys_collision/narrow_phase/capsule_cylinder.hpp"
#include "phys_collision/narrow_phase/capsule_hull.hpp"
#include "phys_collision/narrow_phase/cuboid_cuboid.hpp"
#include "phys_collision/narrow_phase/hull_testers.hpp"
#include "phys_collision/narrow_phase/minimum_depth.hpp"
#include "phys_collision/narrow_phase/sphere_cylinder.hpp"
#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

struct Deepest {
    bool found = false;
    float depth = 0.0f;
    Vec3 normal;
};
Deepest deepest(const Convex4ContactManifoldWide& m) {
    Deepest out;
    for (const auto& c : contacts(m, 0)) {
        if (!out.found || c.depth > out.depth) out = Deepest{true, c.depth, m.normal.lane(0)};
    }
    return out;
}

PairPose random_pose(std::mt19937& random, float reach) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const Vec3 axis_a{{unit(random), unit(random), unit(random) + 0.01f}};
    const Vec3 axis_b{{unit(random) + 0.01f, unit(random), unit(random)}};
    Vec3 offset{{unit(random), unit(random), unit(random)}};
    offset = (reach * (0.8f + 0.2f * unit(random)) / korvane_math::norm(offset)) * offset;
    return PairPose{offset, about(axis_a, 3.0f * unit(random)), v(0, 0, 0), about(axis_b, 3.0f * unit(random)), 0.02f};
}

// A random pose of two boxes placed along a random direction so that their
// least overlap (by separating axes) is `depth`.
PairPose touching_boxes(std::mt19937& random, const Vec3& half_a, const Vec3& half_b, float depth) {
    PairPose pose = random_pose(random, 1.0f);
    const Vec3 direction = (1.0f / korvane_math::norm(pose.position_a)) * pose.position_a;
    const korvane_math::Mat3 ra = pose.orientation_a.rotation_matrix();
    const korvane_math::Mat3 rb = pose.orientation_b.rotation_matrix();
    auto overlap = [&](float distance) {
        RelativePose b_in_a{Vec3x4::broadcast(korvane_math::transpose_mul(ra, -distance * direction)), {}};
        for (int j = 0; j < 3; ++j) {
            b_in_a.rotation.col[j] =
                Vec3x4::broadcast(korvane_math::transpose_mul(ra, Vec3{{rb(0, j), rb(1, j), rb(2, j)}}));
        }
        return calculate_separating_axis(Vec3x4::broadcast(half_a), Vec3x4::broadcast(half_b), b_in_a).depth[0];
    };
    float lo = 0.0f, hi = 3.0f;
    for (int step = 0; step < 40; ++step) {
        const float mid = 0.5f * (lo + hi);
        (overlap(mid) > depth ? lo : hi) = mid;
    }
    pose.position_a = lo * direction;
    return pose;
}

TEST(TesterProperties, ACubeAsCuboidAndAsHullAgrees) {
    ShapeContainer container;
    ConvexHullWide hull_a, hull_b;
    hull_a.ids[0] = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.3f, 0.2f, 0.4f)));
    hull_b.ids[0] = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.4f, 0.3f)));
    CuboidWide a;
    a.half_extents = Vec3x4::broadcast(v(0.3f, 0.2f, 0.4f));
    CuboidWide b;
    b.half_extents = Vec3x4::broadcast(v(0.5f, 0.4f, 0.3f));
    std::mt19937 random(23);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const PairPose pose = touching_boxes(random, v(0.3f, 0.2f, 0.4f), v(0.5f, 0.4f, 0.3f), 0.01f);
        PackedPairs boxes({pose}, &container);
        Convex4ContactManifoldWide by_cuboid, by_hull;
        by_hull.clear_existence();
        PairWideTest<CuboidWide, CuboidWide>::test(a, b, boxes.context, by_cuboid);
        PairWideTest<ConvexHullWide, ConvexHullWide>::test(hull_a, hull_b, boxes.context, by_hull);
        const Deepest x = deepest(by_cuboid), y = deepest(by_hull);
        if (!x.found || !y.found) continue;
        EXPECT_NEAR(x.depth, 0.01f, 2e-3f) << "trial " << trial;
        // The hull's patch points lie no deeper than the overlap along the
        // normal its depth search found, which stops within 2.5e-3 of the
        // least overlap (2.4e-3 at worst over these poses).
        EXPECT_LE(y.depth, 0.01f + 2.5e-3f) << "trial " << trial;
        // Where two axes overlap about equally either normal is right: each
        // must be a near-least overlap of the boxes.
        for (const auto& [n, tolerance] : {std::pair{x.normal, 2e-3f}, std::pair{y.normal, 2.5e-3f}}) {
            const korvane_math::Mat3 ra = pose.orientation_a.rotation_matrix();
            const korvane_math::Mat3 rb = pose.orientation_b.rotation_matrix();
            const Vec3 na = korvane_math::transpose_mul(ra, n), nb = korvane_math::transpose_mul(rb, n);
            const float overlap = 0.3f * std::fabs(na[0]) + 0.2f * std::fabs(na[1]) + 0.4f * std::fabs(na[2]) +
                                  0.5f * std::fabs(nb[0]) + 0.4f * std::fabs(nb[1]) + 0.3f * std::fabs(nb[2]) -
                                  std::fabs(korvane_math::dot(pose.position_a - pose.position_b, n));
            EXPECT_NEAR(overlap, 0.01f, tolerance) << "trial " << trial;
        }
        ++compared;
    }
    // Whole flat faces leave every pose a patch point within the margin, edge to edge too.
    EXPECT_EQ(compared, 300);
}

TEST(TesterProperties, ASphereAsSphereAndAsZeroLengthCapsuleAgrees) {
    ShapeContainer container;
    ConvexHullWide hulls;
    hulls.ids[0] = container.set_mut<ConvexHull>().insert(testing::box_hull(v(0.5f, 0.4f, 0.3f)));
    const SphereWide sphere{splat(0.3f)};
    const CapsuleWide point_capsule{splat(0.0f), splat(0.3f)};
    const CylinderWide cylinder{splat(0.4f), splat(0.3f)};
    std::mt19937 random(29);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const PairPose pose = random_pose(random, 0.65f);
        PackedPairs pairs({pose}, &container);
        Convex4ContactManifoldWide m1, m2, m3, m4;
        m2.clear_existence();
        PairWideTest<SphereWide, ConvexHullWide>::test(sphere, hulls, pairs.context, m1);
        PairWideTest<CapsuleWide, ConvexHullWide>::test(point_capsule, hulls, pairs.context, m2);
        PairWideTest<SphereWide, CylinderWide>::test(sphere, cylinder, pairs.context, m3);
        PairWideTest<CapsuleWide, CylinderWide>::test(point_capsule, cylinder, pairs.context, m4);
        const Deepest s_hull = deepest(m1), c_hull = deepest(m2), s_cyl = deepest(m3), c_cyl = deepest(m4);
        if (s_hull.found && c_hull.found && s_hull.depth > 0.01f) {
            EXPECT_NEAR(s_hull.depth, c_hull.depth, 1e-3f) << "trial " << trial;
            EXPECT_GT(korvane_math::dot(s_hull.normal, c_hull.normal), 0.999f) << "trial " << trial;
            ++compared;
        }
        if (s_cyl.found && c_cyl.found && s_cyl.depth > 0.01f) {
            EXPECT_NEAR(s_cyl.depth, c_cyl.depth, 1e-3f) << "trial " << trial;
            EXPECT_GT(korvane_math::dot(s_cyl.normal, c_cyl.normal), 0.999f) << "trial " << trial;
            ++compared;
        }
    }
    EXPECT_GT(compared, 50);
}

// Cuboid pairs: A moved out along the normal by the deepest contact's depth
// ends with a minimum depth of about zero.
TEST(TesterProperties, MovingAOutByTheDepthLeavesTheBoxesTouching) {
    CuboidWide a;
    a.half_extents = Vec3x4::broadcast(v(0.3f, 0.2f, 0.4f));
    CuboidWide b;
    b.half_extents = Vec3x4::broadcast(v(0.5f, 0.4f, 0.3f));
    std::mt19937 random(31);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        PairPose pose = touching_boxes(random, v(0.3f, 0.2f, 0.4f), v(0.5f, 0.4f, 0.3f), 0.05f);
        PackedPairs pairs({pose});
        Convex4ContactManifoldWide m;
        PairWideTest<CuboidWide, CuboidWide>::test(a, b, pairs.context, m);
        const Deepest found = deepest(m);
        if (!found.found || found.depth < 0.01f) continue;
        EXPECT_NEAR(korvane_math::norm(found.normal), 1.0f, 1e-5f);
        pose.position_a = pose.position_a + found.depth * found.normal;
        // The search in B's frame with A placed by the relative pose.
        const korvane_math::Mat3 rb = pose.orientation_b.rotation_matrix();
        const korvane_math::Mat3 ra = pose.orientation_a.rotation_matrix();
        Mat3x4 relative;
        for (int j = 0; j < 3; ++j) {
            relative.col[j] = Vec3x4::broadcast(korvane_math::transpose_mul(rb, Vec3{{ra(0, j), ra(1, j), ra(2, j)}}));
        }
        const Vec3 offset = korvane_math::transpose_mul(rb, pose.position_a - pose.position_b);
        const DepthSearchSettings settings{std::nullopt, korvane_math::lanes_below(4) & ~korvane_math::lanes_below(1),
                                           splat(-1.0f), splat(1e-6f),
                                           60,           nullptr,
                                           false};
        const DepthSearchResult after =
            find_minimum_depth(b, a, DepthSearchPose<Mat3x4>{Vec3x4::broadcast(offset), relative},
                               Vec3x4::broadcast((1.0f / korvane_math::norm(offset)) * offset), settings);
        EXPECT_NEAR(after.depth[0], 0.0f, 2e-3f) << "trial " << trial << " depth " << found.depth;
        ++compared;
    }
    EXPECT_GT(compared, 30);
}

}  // namespace
}  // namespace phys_collision
