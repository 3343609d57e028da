#include "phys_collision/shapes/convex_hull/convex_hull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "phys_collision/shapes/convex_hull/convex_hull_wide.hpp"
#include "test_shapes.hpp"

namespace phys_collision {
namespace {

using phys_raycast::Ray;

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

// Corners ordered so that the +x corners are points 2, 3, 5 and 6.
ConvexMesh ordered_cube() {
    ConvexMesh mesh;
    mesh.points = {v(-1, -1, -1), v(-1, 1, -1), v(1, -1, -1), v(1, 1, -1),
                   v(-1, -1, 1),  v(1, -1, 1),  v(1, 1, 1),   v(-1, 1, 1)};
    mesh.indices = {0, 1, 2, 1, 3, 2, 4, 5, 6, 4, 6, 7, 0, 4, 7, 0, 7, 1,
                    2, 3, 6, 2, 6, 5, 0, 2, 5, 0, 5, 4, 1, 7, 6, 1, 6, 3};
    return mesh;
}

TEST(RuntimeHullBuild, TrianglesFaceAwayFromTheMeanPoint) {
    // A tetrahedron with mixed windings.
    ConvexMesh mesh{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)}, {0, 1, 2, 0, 3, 1, 0, 3, 2, 1, 2, 3}};
    const auto built = build_hull_from_convex_mesh(mesh);
    ASSERT_TRUE(built);
    const ConvexHull& hull = built->first;
    EXPECT_EQ(built->second, ConvexHullConstructState::Success);
    ASSERT_EQ(hull.face_count(), 4u);
    const Vec3 mean = v(0.25f, 0.25f, 0.25f);
    for (size_t f = 0; f < 4; ++f) {
        const std::span<const VertexRef> refs = hull.face(f);
        const Vec3 centroid =
            (1.0f / 3.0f) * (hull.point(refs[0].index()) + hull.point(refs[1].index()) + hull.point(refs[2].index()));
        EXPECT_GT(korvane_math::dot(hull.plane(f).normal, centroid - mean), 0.0f) << "face " << f;
    }
    // (0, 1, 2) winds towards the mean: stored as (0, 2, 1).
    EXPECT_EQ(hull.face(0)[1].index(), 2u);
    EXPECT_EQ(hull.face(0)[2].index(), 1u);
    EXPECT_EQ(hull.face(1)[1].index(), 1u);
    EXPECT_NEAR(hull.volume, 1.0f / 6.0f, 1e-7f);
    EXPECT_NEAR(hull.center[0], 0.25f, 1e-6f);
    // Five points: the second bundle repeats point 4. Four faces: no filler lanes.
    mesh.points.push_back(v(0.1f, 0.1f, 0.1f));
    const ConvexHull five = build_hull_from_convex_mesh(mesh)->first;
    ASSERT_EQ(five.points.size(), 2u);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(five.points[1].x[lane], 0.1f);
}

// The corners of face f's patch, as point indices.
std::vector<uint32_t> patch_corners(const ConvexHull& hull, size_t f) {
    std::vector<uint32_t> out;
    for (const VertexRef& ref : hull.face_patch(f)) out.push_back(ref.index());
    return out;
}

// Coplanar triangles come back together as the flat face they were cut from, its outline
// counter-clockwise seen from outside; faces of no flat neighbour, and corners on a straight run
// of the outline, stay as they are.
TEST(RuntimeHullBuild, FacePatchesJoinTheTrianglesOfEachFlatFace) {
    struct Case {
        const char* name;
        ConvexHull hull;
        size_t faces;
        size_t patches;
        size_t corners;  // of every patch
    };
    // The cube with a corner in the middle of the edge its top (z = 1) shares with its side y = 1.
    ConvexMesh mid_edge = ordered_cube();
    mid_edge.points.push_back(v(0, 1, 1));
    mid_edge.indices = {0, 1, 2, 1, 3, 2, 4, 5, 6, 4, 6, 8, 4, 8, 7, 0, 4, 7, 0, 7, 1, 2, 3, 6,
                        2, 6, 5, 0, 2, 5, 0, 5, 4, 1, 7, 8, 1, 8, 6, 1, 6, 3};
    std::vector<Vec3> ball;
    for (int i = 0; i < 40; ++i) {
        const float z = -1.0f + (2.0f * static_cast<float>(i) + 1.0f) / 40.0f;
        const float r = std::sqrt(1.0f - z * z), a = 2.39996323f * static_cast<float>(i);
        ball.push_back(v(r * std::cos(a), r * std::sin(a), z));
    }
    const ConvexMesh tetra{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)}, {0, 1, 2, 0, 3, 1, 0, 3, 2, 1, 2, 3}};
    Case cases[] = {
        {"a cube's two triangles a side", build_hull_from_convex_mesh(ordered_cube())->first, 12, 6, 4},
        {"a cooked box", testing::box_hull(v(2, 1, 0.5f)), 12, 6, 4},
        {"a corner on an edge's middle", build_hull_from_convex_mesh(mid_edge)->first, 14, 6, 4},
        {"a tetrahedron", build_hull_from_convex_mesh(tetra)->first, 4, 4, 3},
        {"a ball", testing::hull_of_points(ball), 76, 76, 3},
    };
    for (const Case& c : cases) {
        const ConvexHull& hull = c.hull;
        ASSERT_EQ(hull.face_count(), c.faces) << c.name;
        EXPECT_EQ(hull.patch_indices_start.size(), c.patches) << c.name;
        for (size_t f = 0; f < hull.face_count(); ++f) {
            const std::vector<uint32_t> corners = patch_corners(hull, f);
            ASSERT_EQ(corners.size(), c.corners) << c.name << " face " << f;
            const FacePlane plane = hull.plane(f);
            for (size_t k = 0; k < corners.size(); ++k) {
                const Vec3 p = hull.point(corners[k]);
                const Vec3 q = hull.point(corners[(k + 1) % corners.size()]);
                const Vec3 r = hull.point(corners[(k + 2) % corners.size()]);
                EXPECT_NEAR(korvane_math::dot(plane.normal, p), plane.offset, 1e-5f) << c.name << " face " << f;
                EXPECT_GT(korvane_math::dot(korvane_math::cross(q - p, r - q), plane.normal), 0.0f)
                    << c.name << " face " << f;
            }
            // Every corner of the face itself is on its patch.
            for (const VertexRef& ref : hull.face(f)) {
                if (c.name == std::string_view("a corner on an edge's middle") && ref.index() == 8) continue;
                EXPECT_NE(std::find(corners.begin(), corners.end(), ref.index()), corners.end()) << c.name;
            }
        }
    }
}

TEST(RuntimeHullBuild, UnusableMeshesGiveNoHullAndFlatOnesVolumeTooSmall) {
    const ConvexMesh tetra{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)}, {0, 1, 2, 0, 3, 1, 0, 3, 2, 1, 2, 3}};
    ConvexMesh out_of_range = tetra;
    out_of_range.indices[7] = 4;
    ConvexMesh collinear{{v(0, 0, 0), v(1, 0, 0), v(2, 0, 0), v(3, 0, 0)}, {0, 1, 2, 1, 2, 3, 0, 2, 3, 0, 1, 3}};
    const ConvexMesh few_indices{tetra.points, {0, 1, 2, 0, 3, 1, 0, 3, 2}};
    const ConvexMesh ragged{tetra.points, {0, 1, 2, 0, 3, 1, 0, 3, 2, 1, 2, 3, 0}};
    ConvexMesh three_points{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)}, tetra.indices};
    for (const ConvexMesh* mesh :
         std::initializer_list<const ConvexMesh*>{&out_of_range, &collinear, &few_indices, &ragged, &three_points}) {
        EXPECT_FALSE(build_hull_from_convex_mesh(*mesh));
    }
    const ConvexMesh flat{{v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1), v(0.5f, 0, 0.5f)},
                          {0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4, 2, 3, 4}};
    const auto built = build_hull_from_convex_mesh(flat);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->second, ConvexHullConstructState::VolumeTooSmall);
    EXPECT_EQ(built->first.center, v(0.5f, 0, 0.5f));
    // Five faces: the second plane bundle holds three filler lanes.
    ASSERT_EQ(built->first.bounding_planes.size(), 2u);
    const PlaneBundle& last = built->first.bounding_planes[1];
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(std::bit_cast<uint32_t>(last.offset[lane]), 0xFF7FFFFFu);
        EXPECT_EQ(last.normal_y[lane], 0.0f);
    }
}

TEST(RuntimeHullQueries, SupportTiesGoToTheLowestLaneThenTheEarliestBundle) {
    const ConvexHull hull = build_hull_from_convex_mesh(ordered_cube())->first;
    EXPECT_EQ(hull.support_point_local_narrow(v(1, 0, 0)).index, 5u);
    EXPECT_EQ(hull.support_point_local_narrow(v(1, 1, 1)).point, v(1, 1, 1));
    EXPECT_EQ(hull.support_point_local_narrow(v(-1, -1, -1)).index, 0u);

    ShapeContainer container;
    ConvexHullWide wide;
    wide.ids[0] = container.set_mut<ConvexHull>().insert(hull);
    wide.ids[1] = wide.ids[0];
    Vec3x4 directions = Vec3x4::broadcast(v(1, 1, 1));
    directions.set_lane(1, v(-1, -1, 1));
    const SupportPoints support =
        wide.support_point_local_masked(directions, &container, korvane_math::Mask4{0, 0, -1, 0});
    EXPECT_EQ(support.indices[0], 6u);
    EXPECT_EQ(support.points.lane(1), v(-1, -1, 1));
    EXPECT_EQ(support.points.lane(2), Vec3::zero());
    EXPECT_EQ(support.points.lane(3), Vec3::zero());  // filler id
    EXPECT_EQ(wide.get_center(&container, 1).lane(0), Vec3::zero());
    EXPECT_EQ(wide.get_convexhull_shift_wide(&container, 2).lane(1), Vec3::zero());
    EXPECT_FLOAT_EQ(wide.hull_scale_wide(&container, 1)[0], 1.0f);
    EXPECT_THROW((void)wide.support_point_local_masked(directions, nullptr, korvane_math::Mask4{}),
                 velor_utils::FatalError);
    wide.ids[2] = wide.ids[0] + 7;
    EXPECT_THROW((void)wide.get_center(&container, 3), velor_utils::FatalError);
}

// The scan's rule, one bundle after another: per lane the strictly largest product (the
// earlier bundle keeps a tie), then across lanes the largest (the lower lane keeps a tie).
uint64_t support_by_rule(const ConvexHull& hull, const Vec3& d) {
    float best[4];
    uint64_t bundle[4] = {0, 0, 0, 0};
    for (int lane = 0; lane < 4; ++lane) best[lane] = korvane_math::dot(hull.point(static_cast<size_t>(lane)), d);
    for (uint64_t b = 1; b < hull.points.size(); ++b) {
        for (int lane = 0; lane < 4; ++lane) {
            const PointBundle& p = hull.points[b];
            const float value = p.x[lane] * d[0] + p.y[lane] * d[1] + p.z[lane] * d[2];
            if (value > best[lane]) best[lane] = value, bundle[lane] = b;
        }
    }
    int lane = 0;
    for (int l = 1; l < 4; ++l)
        if (best[l] > best[lane]) lane = l;
    return bundle[lane] * 4 + static_cast<uint64_t>(lane);
}

// The cube's corners, then an n × n × n grid on its surface (the corners again among them), the
// first `limit` points of it where given, all moved by `offset`.
ConvexHull cube_with_surface_grid(int n, size_t limit = std::numeric_limits<size_t>::max(),
                                  Vec3 offset = Vec3::zero()) {
    ConvexMesh mesh = ordered_cube();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                if (i == 0 || i == n - 1 || j == 0 || j == n - 1 || k == 0 || k == n - 1) {
                    const float step = 2.0f / static_cast<float>(n - 1);
                    mesh.points.push_back(v(-1.0f + step * static_cast<float>(i), -1.0f + step * static_cast<float>(j),
                                            -1.0f + step * static_cast<float>(k)));
                }
    if (mesh.points.size() > limit) mesh.points.resize(limit);
    for (Vec3& p : mesh.points) p += offset;
    return build_hull_from_convex_mesh(mesh)->first;
}

TEST(RuntimeHullQueries, SupportFollowsTheScanRuleOverManyBundlesAndTies) {
    // A 9 × 9 × 9 grid: 99 bundles, the last padded, in 17 groups of the spatial order, and ties
    // along every axis and diagonal and between the repeated corners. A 41 × 41 × 41 grid: 2,403
    // bundles in 401 groups, more than the query keeps the bounds of. The 3 × 3 × 3 and 5 × 5 × 5
    // grids (2 and 5 groups) take the small hulls' largest-first scan, runs of four bundles and a
    // shorter last run.
    for (const auto& [n, bundles, groups] :
         {std::tuple{3, 9u, 2u}, std::tuple{5, 27u, 5u}, std::tuple{9, 99u, 17u}, std::tuple{41, 2403u, 401u}}) {
        const ConvexHull hull = cube_with_surface_grid(n);
        ASSERT_EQ(hull.points.size(), bundles);
        ASSERT_EQ(hull.support_groups.group_count, groups);
        for (float x : {-1.0f, -0.5f, 0.0f, 1.0f})
            for (float y : {-1.0f, 0.0f, 0.25f, 1.0f})
                for (float z : {-1.0f, 0.0f, 1.0f}) {
                    const Vec3 d = v(x, y, z);
                    EXPECT_EQ(hull.support_point_local_narrow(d).index, support_by_rule(hull, d))
                        << n << ": " << x << " " << y << " " << z;
                }
    }
    // Group counts at the edges of a box bundle (four groups, sixteen with AVX-512) and point counts
    // short of a whole group or bundle: 16 groups (one full wide bundle), 32 and 33, with the
    // grid's ties, and directions in general position. Moved off the origin, every product may be
    // negative, below the bound of a box bundle's lanes that hold no group. 11 and 12 groups: the
    // most that every group is measured for with AVX-512, and the fewest bounded there.
    for (const auto& [n, points, groups, offset] :
         {std::tuple{9, 384u, 16u, 0.0f}, std::tuple{9, 381u, 16u, -3.0f}, std::tuple{13, 768u, 32u, 0.0f},
          std::tuple{13, 745u, 32u, 3.0f}, std::tuple{13, 769u, 33u, -3.0f}, std::tuple{9, 394u, 17u, -3.0f},
          std::tuple{9, 259u, 11u, -3.0f}, std::tuple{9, 282u, 12u, 0.0f}}) {
        const ConvexHull hull = cube_with_surface_grid(n, points, v(offset, offset, offset));
        ASSERT_EQ(hull.support_groups.group_count, groups);
        for (float x : {-1.0f, -0.3f, 0.0f, 0.7f, 1.0f})
            for (float y : {-1.0f, 0.0f, 0.2f, 1.0f})
                for (float z : {-1.0f, -0.6f, 0.0f, 1.0f}) {
                    const Vec3 d = v(x, y, z);
                    EXPECT_EQ(hull.support_point_local_narrow(d).index, support_by_rule(hull, d))
                        << points << ": " << x << " " << y << " " << z;
                }
    }
    // Directions the grouped and the largest-first scans leave to the plain one: not finite in any
    // component (a bound that is NaN would send the grouped scan to a group that does not exist).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const int n : {5, 9}) {
        const ConvexHull hull = cube_with_surface_grid(n);
        for (const Vec3& d :
             {v(nan, 0, 1), v(0, nan, 1), v(1, 0, nan), v(std::numeric_limits<float>::infinity(), 0, 0)})
            EXPECT_EQ(hull.support_point_local_narrow(d).index, support_by_rule(hull, d)) << n;
    }
}

TEST(RuntimeHullQueries, BatchedSupportQueriesAnswerAsEachAlone) {
    // Hulls of every path side by side in one batch: the small hulls' scans (2 and 5 groups), the
    // grouped query of one, two and three box bundles with AVX-512 (17 and 33 groups, one moved off
    // the origin so that every product is negative) and more bundles than the batch keeps (401
    // groups), with the grids' ties; directions with ties, in general position and not finite.
    std::vector<ConvexHull> hulls;
    for (const auto& [n, points, offset] :
         {std::tuple{3, 1000u, 0.0f}, std::tuple{5, 1000u, 0.0f}, std::tuple{9, 394u, -3.0f},
          std::tuple{13, 769u, 0.0f}, std::tuple{41, 100000u, 0.0f}, std::tuple{9, 1000u, 0.0f}})
        hulls.push_back(cube_with_surface_grid(n, points, v(offset, offset, offset)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vec3> directions;
    for (float x : {-1.0f, -0.3f, 0.0f, 1.0f})
        for (float y : {-1.0f, 0.0f, 0.2f, 1.0f})
            for (float z : {-1.0f, 0.0f, 0.7f}) directions.push_back(v(x, y, z));
    directions.push_back(v(nan, 0, 1));
    directions.push_back(v(0, std::numeric_limits<float>::infinity(), 0));
    for (size_t count = 1; count <= kSupportBatchLimit; count += 3) {
        for (size_t start = 0; start < directions.size(); ++start) {
            SupportBatch batch;
            for (size_t i = 0; i < count; ++i) {
                const Vec3& d = directions[(start + 5 * i) % directions.size()];
                batch.hulls[i] = &hulls[(start + i) % hulls.size()];
                batch.x[i] = d[0], batch.y[i] = d[1], batch.z[i] = d[2];
            }
            batch.count = count;
            uint64_t indices[kSupportBatchLimit];
            support_indices_local(batch, indices);
            for (size_t i = 0; i < count; ++i) {
                const Vec3 d = v(batch.x[i], batch.y[i], batch.z[i]);
                EXPECT_EQ(indices[i], support_by_rule(*batch.hulls[i], d))
                    << count << " queries, " << i << ": " << d[0] << " " << d[1] << " " << d[2];
            }
        }
    }
    // Two hull sets at once give the points of each set asked alone (skipped lanes and lanes
    // without a hull zero).
    ResolvedHullsWide a, b;
    a.hulls[0] = &hulls[2], a.hulls[1] = &hulls[0], a.hulls[3] = &hulls[3];
    b.hulls[0] = &hulls[5], b.hulls[1] = &hulls[4], b.hulls[2] = &hulls[1], b.hulls[3] = &hulls[3];
    Vec3x4 da = Vec3x4::broadcast(v(0.3f, -1.0f, 0.2f)), db = Vec3x4::broadcast(v(1.0f, 1.0f, 0.0f));
    da.set_lane(3, v(-1, 0, 0));
    db.set_lane(0, v(0, 0, -1));
    const korvane_math::Mask4 skip{0, 0, 0, -1};
    Vec3x4 on_a, on_b;
    support_points_local_masked(a, da, b, db, skip, on_a, on_b);
    const Vec3x4 alone_a = a.support_points_local_masked(da, skip), alone_b = b.support_points_local_masked(db, skip);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(on_a.lane(lane), alone_a.lane(lane)) << lane;
        EXPECT_EQ(on_b.lane(lane), alone_b.lane(lane)) << lane;
    }
    EXPECT_EQ(on_a.lane(2), Vec3::zero());
    EXPECT_EQ(on_b.lane(3), Vec3::zero());
}

// The pick's rule, one plane after another: per lane a face replaces the best when it is a
// tolerance nearer, or as near and better aligned, or (aligned alike, within three tolerances)
// when it holds the point; then across lanes by the same rule.
uint64_t face_by_rule(const ConvexHull& hull, const Vec3& d, const Vec3& p, float tolerance) {
    struct Candidate {
        float dist, align;
        uint32_t face;
    };
    const uint32_t last = static_cast<uint32_t>(hull.face_count() - 1);
    auto candidate = [&](uint32_t f) {
        const FacePlane plane = hull.plane(f);
        const float dist = std::fabs(korvane_math::dot(plane.normal, p) - plane.offset);
        return Candidate{std::isfinite(dist) ? dist : std::numeric_limits<float>::max(),
                         korvane_math::dot(plane.normal, d), f};
    };
    auto wins = [&](const Candidate& best, const Candidate& next, float band) {
        const float delta = best.dist - next.dist;
        if (delta >= tolerance || (delta > -tolerance && next.align > best.align)) return true;
        return delta > band && std::fabs(best.align - next.align) < 1.5e-6f &&
               hull.is_in_face_scalar(p, std::min(next.face, last));
    };
    Candidate best[4];
    for (uint32_t lane = 0; lane < 4; ++lane) best[lane] = candidate(lane);
    for (uint32_t f = 4; f < 4 * hull.bounding_planes.size(); ++f)
        if (wins(best[f % 4], candidate(f), -3.0f * tolerance)) best[f % 4] = candidate(f);
    Candidate winner = best[0];
    for (int lane = 1; lane < 4; ++lane) {
        const float delta = winner.dist - best[lane].dist;
        if (delta >= -tolerance && (delta >= tolerance || best[lane].align > winner.align ||
                                    (std::fabs(winner.align - best[lane].align) < 1.5e-6f &&
                                     hull.is_in_face_scalar(p, std::min(best[lane].face, last)))))
            winner = best[lane];
    }
    return winner.face;
}

TEST(RuntimeHullQueries, RepresentativeFaceFollowsThePickRule) {
    // The cube: two coplanar triangles to a side, points on its faces, edges and corners, and
    // points so far out that distances are checked for being finite (the last is not finite).
    ConvexMesh mesh = ordered_cube();
    const ConvexHull hull = build_hull_from_convex_mesh(mesh)->first;
    const float inf = std::numeric_limits<float>::infinity();
    const Vec3 points[] = {v(1, 1, 0),           v(1, 1, 1),     v(0.5f, -1, 0.2f), v(1, 0, 0),
                           v(0.3f, 0.2f, 0.99f), v(2e30f, 1, 0), v(inf, 1, 0)};
    const Vec3 directions[] = {v(1, 1, 0), v(0, 0, 1), v(1, 0, 0), v(-0.2f, -1, 0)};
    for (const float tolerance : {-1e-4f, 0.0f, 1e-4f, 0.5f})  // a negative one screens nothing
        for (const Vec3& p : points)
            for (const Vec3& d : directions)
                EXPECT_EQ(hull.pick_representative_face(d, p, tolerance).face, face_by_rule(hull, d, p, tolerance))
                    << tolerance;
}

// A sphere of latitude rings: each quad between two rings is planar and split in two
// coplanar triangles (aligned faces, decided by containment), caps of triangle fans.
ConvexMesh ring_sphere(int rings, int segments) {
    ConvexMesh mesh;
    const float pi = 3.14159265f;
    mesh.points.push_back(v(0, 0, -1));
    for (int r = 1; r < rings; ++r) {
        const float polar = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            const float around = 2.0f * pi * static_cast<float>(s) / static_cast<float>(segments);
            mesh.points.push_back(
                v(std::sin(polar) * std::cos(around), std::sin(polar) * std::sin(around), -std::cos(polar)));
        }
    }
    mesh.points.push_back(v(0, 0, 1));
    const auto at = [&](int r, int s) { return static_cast<uint32_t>(1 + (r - 1) * segments + (s % segments)); };
    const uint32_t top = static_cast<uint32_t>(mesh.points.size() - 1);
    for (int s = 0; s < segments; ++s) {
        mesh.indices.insert(mesh.indices.end(), {0, at(1, s + 1), at(1, s)});
        mesh.indices.insert(mesh.indices.end(), {top, at(rings - 1, s), at(rings - 1, s + 1)});
        for (int r = 1; r + 1 < rings; ++r) {
            mesh.indices.insert(mesh.indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1)});
            mesh.indices.insert(mesh.indices.end(), {at(r, s), at(r + 1, s + 1), at(r + 1, s)});
        }
    }
    return mesh;
}

// A ring sphere cut flat at |z| = 0.7: the caps are fans of coplanar triangles, aligned alike.
ConvexMesh flattened_ring_sphere(int rings, int segments) {
    ConvexMesh mesh = ring_sphere(rings, segments);
    for (Vec3& p : mesh.points) p[2] = std::clamp(p[2], -0.7f, 0.7f);
    return mesh;
}

TEST(RuntimeHullQueries, RepresentativeFaceOfManyPlanesFollowsThePickRule) {
    // 224 faces in 56 bundles (the pick's blocks of four and the bundles after them), and hulls of
    // 512 to 864 faces (32 to 54 groups), round and with flat caps of coplanar faces, whose picks
    // measure only the face groups near the point; points on the surface, at vertices, inside and
    // outside, directions along and across the faces, tolerances from none to one that chains
    // many faces.
    const struct {
        ConvexMesh mesh;
        size_t faces;
        bool grouped;
    } cases[] = {{ring_sphere(8, 16), 224, false},
                 {ring_sphere(19, 24), 864, true},
                 {flattened_ring_sphere(19, 24), 0, true},
                 // 32 groups (whole box bundles of four or sixteen) and 33, the last one half full.
                 {ring_sphere(17, 16), 512, true},
                 {ring_sphere(14, 20), 520, true}};
    for (const auto& [mesh, faces, grouped] : cases) {
        const ConvexHull hull = build_hull_from_convex_mesh(mesh)->first;
        if (faces != 0) {
            ASSERT_EQ(hull.face_count(), faces);
        }
        ASSERT_EQ(hull.face_groups.group_count >= 32, grouped) << hull.face_count();
        std::vector<Vec3> points;
        for (size_t i = 0; i < hull.face_count(); i += 5) {
            const std::span<const VertexRef> refs = hull.face(i);
            const Vec3 a = hull.point(refs[0].index()), b = hull.point(refs[1].index()),
                       c = hull.point(refs[2].index());
            points.push_back((1.0f / 3.0f) * (a + b + c));            // on the face
            points.push_back(0.5f * (a + b));                         // on an edge
            points.push_back(a);                                      // at a vertex
            points.push_back(0.98f * ((1.0f / 3.0f) * (a + b + c)));  // just inside
            points.push_back(1.02f * ((1.0f / 3.0f) * (a + b + c)));  // just outside
        }
        const Vec3 directions[] = {v(0, 0, 1), v(1, 0, 0), v(0.3f, -0.8f, 0.52f), v(-1, -1, -1)};
        for (const float tolerance : {-1e-4f, 0.0f, 1e-5f, 1e-3f, 0.05f})
            for (const Vec3& p : points)
                for (const Vec3& d : directions)
                    ASSERT_EQ(hull.pick_representative_face(d, p, tolerance).face, face_by_rule(hull, d, p, tolerance))
                        << hull.face_count() << " faces, " << tolerance << " at " << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(RuntimeHullQueries, FaceContainmentByKeptEdgesAgreesWithEdgesCrossedOnTheWay) {
    const ConvexHull hull = build_hull_from_convex_mesh(ring_sphere(8, 16))->first;
    ASSERT_EQ(hull.triangle_edges.size(), hull.bounding_planes.size());
    ConvexHull bare = hull;
    bare.triangle_edges.clear();
    size_t inside = 0;
    for (uint32_t f = 0; f < hull.face_count(); ++f) {
        const std::span<const VertexRef> refs = hull.face(f);
        const Vec3 a = hull.point(refs[0].index()), b = hull.point(refs[1].index()), c = hull.point(refs[2].index());
        for (const Vec3& p : {(1.0f / 3.0f) * (a + b + c), 0.5f * (a + b), a, 1.5f * a - 0.5f * b, c + (c - a)}) {
            const bool kept = hull.is_in_face_scalar(p, f);
            EXPECT_EQ(kept, bare.is_in_face_scalar(p, f)) << f;
            // Four faces at once: the same answer in the face's lane, the last face's past the count.
            const korvane_math::Mask4 four = hull.in_triangle_faces(
                f / 4, korvane_math::splat(p[0]), korvane_math::splat(p[1]), korvane_math::splat(p[2]));
            EXPECT_EQ(four[f % 4] != 0, kept) << f;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const uint32_t other = std::min<uint32_t>(f / 4 * 4 + lane, hull.face_count() - 1);
                EXPECT_EQ(four[lane] != 0, bare.is_in_face_scalar(p, other)) << f << " lane " << lane;
            }
            inside += kept ? 1 : 0;
        }
    }
    EXPECT_GE(inside, 2 * hull.face_count());  // the centroids and the midpoints of an edge at least
    EXPECT_LT(inside, 5 * hull.face_count());
}

TEST(RuntimeHullQueries, BoxFaceContainmentAndRepresentativeFaces) {
    const ConvexHull hull = build_hull_from_convex_mesh(ordered_cube())->first;
    const Aabb3 box = hull.compute_aabb();
    EXPECT_FLOAT_EQ(box.min[0], -1.01f);
    EXPECT_FLOAT_EQ(box.max[2], 1.01f);
    // Face 0 is the triangle (0, 1, 2) of the z = −1 side, stored (0, 2, 1).
    EXPECT_TRUE(hull.is_in_face_scalar(v(0.5f, -0.5f, -1), 0));
    EXPECT_TRUE(hull.is_in_face_scalar(v(0, 0, -1), 0));  // on the diagonal edge
    EXPECT_FALSE(hull.is_in_face_scalar(v(0.5f, 0.5f, -1), 0));

    const RepresentativeFace top = hull.pick_representative_face(v(0, 1, 0), v(0.2f, 1, 0.3f), 1e-4f);
    EXPECT_EQ(top.normal, v(0, 1, 0));
    const std::span<const VertexRef> refs = hull.face(top.face);
    EXPECT_TRUE(hull.is_in_face_scalar(v(0.2f, 1, 0.3f), static_cast<uint32_t>(top.face)));
    EXPECT_EQ(refs.size(), 3u);
    const RepresentativeFace side = hull.pick_representative_face(v(0.2f, 0, -1), v(0.9f, 0.1f, -1), 1e-4f);
    EXPECT_EQ(side.normal, v(0, 0, -1));

    const ConvexHull unit = testing::box_hull(v(0.5f, 0.5f, 0.5f));
    const Aabb3 unit_box = unit.compute_aabb();
    for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(unit_box.min[axis], -0.51f);
        EXPECT_FLOAT_EQ(unit_box.max[axis], 0.51f);
    }
}

TEST(RuntimeHullQueries, RayCasts) {
    const ConvexHull hull = build_hull_from_convex_mesh(ordered_cube())->first;
    struct Case {
        const char* name;
        Ray ray;
        bool skip_inside;
        float max_distance;
        bool hit;
        float distance;
        Vec3 normal;
    };
    const Case cases[] = {
        {"from +x", {v(5, 0.2f, 0.1f), v(-1, 0, 0)}, false, 100.0f, true, 4.0f, v(1, 0, 0)},
        {"slanted onto top", {v(-1, 3, 0), v(0.6f, -0.8f, 0)}, false, 100.0f, true, 2.5f, v(0, 1, 0)},
        {"inside", {v(0, 0, 0), v(0, 2, 0)}, false, 100.0f, true, 0.0f, v(0, -2, 0)},
        {"inside skipped", {v(0, 0, 0), v(0, 1, 0)}, true, 100.0f, false, 0, {}},
        {"miss", {v(5, 2, 0), v(-1, 0, 0)}, false, 100.0f, false, 0, {}},
        {"parallel outside a face", {v(-5, 1.5f, 0), v(1, 0, 0)}, false, 100.0f, false, 0, {}},
        {"entry at max distance", {v(5, 0, 0), v(-1, 0, 0)}, false, 4.0f, false, 0, {}},
        {"entry before max distance", {v(5, 0, 0), v(-1, 0, 0)}, false, 4.0001f, true, 4.0f, v(1, 0, 0)},
        {"pointing away", {v(5, 0, 0), v(1, 0, 0)}, false, 100.0f, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = hull.raycast(c.ray, c.skip_inside, c.max_distance);
        ASSERT_EQ(hit.has_value(), c.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(hit->normal[k], c.normal[k], 1e-6f);
    }
    ConvexHull shifted = hull;
    shifted.shift = v(10, 0, 0);
    const auto hit = shifted.raycast(Ray{v(15, 0, 0), v(-1, 0, 0)}, false, 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->distance, 4.0f);
    EXPECT_FLOAT_EQ(shifted.compute_aabb().min[0], 8.99f);
}

TEST(RuntimeHullQueries, TrianglesComeOutInReverseFanOrder) {
    const ConvexHull hull = build_hull_from_convex_mesh(ConvexMesh{{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)},
                                                                   {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}})
                                ->first;
    std::vector<std::array<Vec3, 3>> triangles;
    hull.for_each_triangle([&](const std::array<Vec3, 3>& t) { triangles.push_back(t); });
    ASSERT_EQ(triangles.size(), 4u);
    EXPECT_EQ(triangles[0][0], v(0, 0, 0));
    EXPECT_EQ(triangles[0][1], v(1, 0, 0));
    EXPECT_EQ(triangles[0][2], v(0, 1, 0));
    EXPECT_EQ(hull.referenced_point_count(), 4u);
}

}  // namespace
}  // namespace phys_collision
