#include "phys_collision/narrow_phase/minimum_depth.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "phys_collision/narrow_phase/sphere_hull.hpp"
#include "phys_collision/sdf/analytic_fields.hpp"
#include "test_shapes.hpp"
#include "tester_fixture.hpp"

namespace phys_collision {
namespace {

using namespace testing;

Mat3x4 identity() {
    return Mat3x4{
        {Vec3x4::broadcast(Vec3::unit(0)), Vec3x4::broadcast(Vec3::unit(1)), Vec3x4::broadcast(Vec3::unit(2))}};
}

struct BoxHullAndSphere {
    ShapeContainer container;
    ConvexHullWide hulls;
    SphereWide spheres{splat(0.5f)};
    BoxHullAndSphere() {
        const ShapeId id = container.set_mut<ConvexHull>().insert(testing::box_hull(v(1, 1, 1)));
        for (uint64_t& lane : hulls.ids) lane = id;
    }
    DepthSearchResult search(const Vec3x4& centres, size_t iterations, F32x4 minimum_depth, Mask4 inactive = Mask4{}) {
        const Mat3x4 r = identity();
        const DepthSearchSettings settings{std::nullopt, inactive,   minimum_depth, splat(1e-5f),
                                           iterations,   &container, true};
        return find_minimum_depth(hulls, spheres, DepthSearchPose<Mat3x4>{centres, r}, Vec3x4::broadcast(v(0, 1, 0)),
                                  settings);
    }
};

TEST(MinimumDepthSearch, BoxHullAgainstSphereKnownAnswers) {
    BoxHullAndSphere pair;
    Vec3x4 centres = Vec3x4::broadcast(v(0, 1.2f, 0));
    centres.set_lane(1, v(0, 2, 0));
    centres.set_lane(2, v(0.3f, 1.2f, -0.2f));
    centres.set_lane(3, v(1.3f, 0.1f, 0.2f));
    const DepthSearchResult found = pair.search(centres, 25, splat(-1.0f));
    EXPECT_NEAR(found.depth[0], 0.3f, 1e-5f);
    EXPECT_NEAR(found.normal.lane(0)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(found.depth[1], -0.5f, 1e-5f);
    EXPECT_NEAR(found.normal.lane(1)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(found.depth[2], 0.3f, 1e-5f);
    EXPECT_NEAR(found.witness_on_a.lane(2)[1], 1.0f, 1e-5f);  // on the hull's top face
    EXPECT_NEAR(found.depth[3], 0.2f, 1e-4f);                 // beside the +x face
    EXPECT_NEAR(found.normal.lane(3)[0], 1.0f, 1e-4f);
}

TEST(MinimumDepthSearch, EarlyReturnsAndZeroIterations) {
    BoxHullAndSphere pair;
    const Vec3x4 centres = Vec3x4::broadcast(v(0.5f, 1.2f, 0));
    // Every lane inactive: d₀, normal (0, 1, 0), witness zero.
    const DepthSearchResult idle = pair.search(centres, 25, splat(-1.0f), korvane_math::mask_splat(true));
    EXPECT_EQ(idle.normal.lane(0), v(0, 1, 0));
    EXPECT_EQ(idle.witness_on_a.lane(0), Vec3::zero());
    // Separated along the initial normal beyond the bound.
    const DepthSearchResult apart = pair.search(Vec3x4::broadcast(v(0, 5, 0)), 25, splat(-1.0f));
    EXPECT_NEAR(apart.depth[0], -3.5f, 1e-5f);
    EXPECT_EQ(apart.witness_on_a.lane(0), Vec3::zero());
    // No iterations: the initial normal and its support point.
    const DepthSearchResult first = pair.search(centres, 0, splat(-1.0f));
    EXPECT_EQ(first.normal.lane(0), v(0, 1, 0));
    EXPECT_NEAR(first.depth[0], 0.3f, 1e-6f);
    EXPECT_NEAR(first.witness_on_a.lane(0)[1], 1.0f, 1e-6f);
}

TEST(MinimumDepthSearch, SupportRules) {
    const Vec3x4 along_axis = Vec3x4::broadcast(v(0, 0, 0));
    const CylinderWide cylinder{splat(2.0f), splat(1.0f)};
    EXPECT_EQ(support_point(cylinder, along_axis, nullptr, Mask4{}).lane(0), v(0, -2, 0));  // d.y = 0: lower cap
    CuboidWide box;
    box.half_extents = Vec3x4::broadcast(v(1, 2, 3));
    EXPECT_EQ(support_point(box, Vec3x4::broadcast(v(-0.0f, 1, -1)), nullptr, Mask4{}).lane(0), v(-1, 2, -3));
    const CapsuleWide capsule{splat(1.0f), splat(0.5f)};
    EXPECT_EQ(support_point(capsule, Vec3x4::broadcast(v(0, -2, 0)), nullptr, Mask4{}).lane(0), v(0, -1.5f, 0));
    EllipsoidWide ellipsoid;
    ellipsoid.semi_axes = Vec3x4::broadcast(v(1, 2, 3));
    expect_near(support_point(ellipsoid, Vec3x4::broadcast(v(0, 0, 5)), nullptr, Mask4{}).lane(0), v(0, 0, 3));
    // No direction: the end of the x semi-axis, not a division by zero.
    EXPECT_EQ(support_point(ellipsoid, Vec3x4::broadcast(v(0, 0, 0)), nullptr, Mask4{}).lane(0), v(1, 0, 0));
}

TEST(SphereHullTester, RestingApartAndCentred) {
    BoxHullAndSphere pair;
    // Lane 2 sits exactly on the hull's computed centre: the search starts along (0, 1, 0).
    const Vec3 centre = pair.container.set<ConvexHull>()->get(pair.hulls.ids[0]).center;
    PackedPairs pairs({{v(0.2f, 1.4f, 0.1f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0, 3, 0), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {centre, Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.2f, 0.2f, 1.45f), Quat::identity(), v(0, 0, 0), testing::about(v(0, 1, 0), 0.3f)}},
                      &pair.container);
    Convex4ContactManifoldWide m;
    PairWideTest<SphereWide, ConvexHullWide>::test(pair.spheres, pair.hulls, pairs.context, m);
    const auto resting = contacts(m, 0);
    ASSERT_EQ(resting.size(), 1u);
    EXPECT_NEAR(resting[0].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(m.normal.lane(0)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(resting[0].offset[1], -0.5f, 1e-4f);  // on the sphere's surface
    EXPECT_TRUE(contacts(m, 1).empty());
    const auto centred = contacts(m, 2);
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_NEAR(centred[0].depth, 1.5f, 1e-4f);
    // Against a turned hull the normal is the turned face normal.
    const Vec3 face = testing::about(v(0, 1, 0), 0.3f).rotation_matrix() * v(0, 0, 1);
    const auto turned = contacts(m, 3);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_NEAR(korvane_math::dot(m.normal.lane(3), face), 1.0f, 1e-4f);
}

// A hull whose stored points stand 3 m along x from its frame: a sphere resting on its top there touches it, one
// over the frame's origin does not, and the contact lies under the sphere's centre.
TEST(SphereHullTester, AShiftedHullIsMetWhereItsPointsStand) {
    ShapeContainer container;
    const ShapeId id = testing::insert_shifted_box_hull(container, v(1, 1, 1), v(3, 0, 0));
    ConvexHullWide hulls;
    for (uint64_t& lane : hulls.ids) lane = id;
    PackedPairs pairs({{v(3.2f, 1.4f, 0.1f), Quat::identity(), v(0, 0, 0), Quat::identity()},
                       {v(0.2f, 1.4f, 0.1f), Quat::identity(), v(0, 0, 0), Quat::identity()}},
                      &container);
    Convex4ContactManifoldWide m;
    PairWideTest<SphereWide, ConvexHullWide>::test(SphereWide{splat(0.5f)}, hulls, pairs.context, m);
    const auto resting = contacts(m, 0);
    ASSERT_EQ(resting.size(), 1u);
    EXPECT_NEAR(resting[0].depth, 0.1f, 1e-5f);
    expect_near(m.normal.lane(0), v(0, 1, 0), 1e-5f);
    expect_near(resting[0].offset, v(0, -0.5f, 0), 2e-3f);  // within what the search reaches
    EXPECT_TRUE(contacts(m, 1).empty());
}

// Spheres around a box hull: the search's depth is the radius minus the exact
// distance to the box, and its normal the distance field's gradient, within
// what 25 iterations reach beside edges and corners.
TEST(SphereHullTester, AgreesWithTheBoxDistanceOutsideTheBox) {
    BoxHullAndSphere pair;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.6f, 1.6f);
    const AnalyticCuboidField box(Aabb3{v(-9, -9, -9), v(9, 9, 9)}, Aabb3{v(-1, -1, -1), v(1, 1, 1)}, v(1, 1, 1));
    int compared = 0;
    while (compared < 200) {
        const Vec3 centre{{unit(random), unit(random), unit(random)}};
        const SdfSample exact = *box.sample(centre);
        if (exact.value < 0.05f || exact.value > 0.55f) continue;
        PackedPairs pairs({{centre, Quat::identity(), v(0, 0, 0), Quat::identity(), 0.1f}}, &pair.container);
        Convex4ContactManifoldWide m;
        PairWideTest<SphereWide, ConvexHullWide>::test(pair.spheres, pair.hulls, pairs.context, m);
        const auto found = contacts(m, 0);
        ASSERT_EQ(found.size(), 1u) << centre[0] << "," << centre[1] << "," << centre[2];
        EXPECT_NEAR(found[0].depth, 0.5f - exact.value, 5e-3f) << centre[0] << "," << centre[1] << "," << centre[2];
        EXPECT_GT(korvane_math::dot(m.normal.lane(0), exact.gradient), 0.99f);
        EXPECT_GE(found[0].depth, 0.5f - exact.value - 1e-5f);  // never shallower than the truth
        ++compared;
    }
}

// The search with no lane ended for coming back to an earlier state.
struct NoCycles {
    static constexpr size_t kFirstKept = DepthSearchCycles::kFirstKept;
    Mask4 check(size_t, size_t, Mask4, DepthSimplexWide&, F32x4, const Vec3x4&, const Vec3x4&, U32x4) {
        return korvane_math::mask_splat(false);
    }
};

// The cycle check, counting the lanes it ends and those it hands another point of the cycle.
struct CountedCycles {
    static constexpr size_t kFirstKept = DepthSearchCycles::kFirstKept;
    static inline int ended = 0;
    static inline int moved = 0;
    DepthSearchCycles inner;
    Mask4 check(size_t iteration, size_t limit, Mask4 live, DepthSimplexWide& simplex, F32x4 best_depth,
                const Vec3x4& best_normal, const Vec3x4& next_normal, U32x4 stalled) {
        const F32x4 weight = simplex.a.weight, on_a = simplex.b.support_on_a.x;
        const Mask4 found = inner.check(iteration, limit, live, simplex, best_depth, best_normal, next_normal, stalled);
        const Mask4 changed =
            reinterpret_cast<Mask4>(reinterpret_cast<U32x4>(weight) != reinterpret_cast<U32x4>(simplex.a.weight)) |
            reinterpret_cast<Mask4>(reinterpret_cast<U32x4>(on_a) != reinterpret_cast<U32x4>(simplex.b.support_on_a.x));
        ended += std::popcount(korvane_math::lane_bits(found));
        moved += std::popcount(korvane_math::lane_bits(found & changed));
        return found;
    }
};

// Points on an ellipsoid with a little noise off it: a hull of a few hundred points, like a
// cooked link mesh.
ConvexHull noisy_ellipsoid(std::mt19937& random, const Vec3& semi_axes, int count) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> noise(0.97f, 1.0f);
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        Vec3 p{{normal(random), normal(random), normal(random)}};
        p = (noise(random) / korvane_math::norm(p)) * p;
        points.push_back(Vec3{{semi_axes[0] * p[0], semi_axes[1] * p[1], semi_axes[2] * p[2]}});
    }
    return testing::hull_of_points(points);
}

// Deeply overlapping hull pairs, some of whose lanes step round a cycle of simplices until the
// iteration limit: ending them when their state repeats gives every lane's depth, normal and
// witness to the bit.
TEST(MinimumDepthSearch, LanesThatRepeatAStateEndWithTheLimitsResult) {
    std::mt19937 random(5);
    ShapeContainer container;
    const ShapeId first = container.set_mut<ConvexHull>().insert(noisy_ellipsoid(random, v(0.1f, 0.06f, 0.04f), 500));
    const ShapeId second = container.set_mut<ConvexHull>().insert(noisy_ellipsoid(random, v(0.05f, 0.08f, 0.05f), 350));
    ConvexHullWide a, b;
    for (int lane = 0; lane < 4; ++lane) a.ids[lane] = lane % 2 == 0 ? first : second, b.ids[lane] = first;
    const ResolvedHullsWide hulls_a = resolve_hulls(a, &container, Mask4{});
    const ResolvedHullsWide hulls_b = resolve_hulls(b, &container, Mask4{});
    std::uniform_real_distribution<float> offset(-0.08f, 0.08f);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    const DepthSearchSettings settings{std::nullopt, Mask4{}, splat(-0.01f), splat(4e-7f), 25, &container, false};
    for (int search = 0; search < 300; ++search) {
        Vec3x4 position = Vec3x4::zero();
        Mat3x4 relative;
        for (int lane = 0; lane < 4; ++lane) {
            position.set_lane(lane, v(offset(random), offset(random), offset(random)));
            const Quat q = testing::about(v(angle(random), angle(random), angle(random)), angle(random));
            const korvane_math::Mat3 r = q.rotation_matrix();
            for (int j = 0; j < 3; ++j) {
                Vec3x4& column = relative.col[j];
                column.x[lane] = r(0, j), column.y[lane] = r(1, j), column.z[lane] = r(2, j);
            }
        }
        const Vec3x4 initial = Vec3x4::broadcast(v(0, 1, 0));
        const DepthSearchPose<Mat3x4> pose{position, relative};
        const DepthSearchResult plain = find_minimum_depth<ResolvedHullsWide, ResolvedHullsWide, Mat3x4, NoCycles>(
            hulls_b, hulls_a, pose, initial, settings);
        const DepthSearchResult ended = find_minimum_depth<ResolvedHullsWide, ResolvedHullsWide, Mat3x4, CountedCycles>(
            hulls_b, hulls_a, pose, initial, settings);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(std::bit_cast<uint32_t>(plain.depth[lane]), std::bit_cast<uint32_t>(ended.depth[lane]));
            for (const auto& [x, y] : {std::pair{plain.normal.lane(lane), ended.normal.lane(lane)},
                                       std::pair{plain.witness_on_a.lane(lane), ended.witness_on_a.lane(lane)}}) {
                for (int k = 0; k < 3; ++k) EXPECT_EQ(std::bit_cast<uint32_t>(x[k]), std::bit_cast<uint32_t>(y[k]));
            }
        }
    }
    EXPECT_GT(CountedCycles::ended, 20);
    EXPECT_GT(CountedCycles::moved, 10);
}

}  // namespace
}  // namespace phys_collision
