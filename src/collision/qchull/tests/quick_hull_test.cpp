/*
 * Tests the hull builder on simple solids, degenerate input, a low face limit and random point
 * clouds. Most results go through expect_valid_hull, which checks the geometry and topology of a
 * hull without needing a reference hull. The clouds use fixed seeds, and the degenerate cases
 * compare both the reported state and the size of the box that stands in for the hull.
 */
#include "qchull/quick_hull.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>

namespace qchull {
namespace {

const QuickHullConfig kOptions = QuickHullConfig::standard();

std::vector<Vec3d> cube_corners(double half = 0.5, Vec3d centre = {}) {
    std::vector<Vec3d> corners;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign on x, y and z, so i = 3 is (+,+,-).
        corners.push_back(centre + Vec3d{(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
    }
    return corners;
}

std::span<const uint32_t> face_of(const ConvexHull& hull, size_t f) {
    const size_t begin = hull.face_offsets[f];
    // Only face starts are stored, so the last face ends where the index array does.
    const size_t end = f + 1 < hull.face_offsets.size() ? hull.face_offsets[f + 1] : hull.face_indices.size();
    return std::span<const uint32_t>(hull.face_indices).subspan(begin, end - begin);
}

// Every point lies inside every face plane, every face is a convex polygon
// wound counter-clockwise about its outward normal, and V − E + F = 2.
void expect_valid_hull(const ConvexHull& hull, std::span<const Vec3d> points, double tolerance) {
    size_t edge_ends = 0;
    // Holds each face edge as a from-to pair. On a closed surface with one consistent winding, a
    // pair occurs once and its reverse occurs once in the neighbouring face.
    std::set<std::pair<uint32_t, uint32_t>> directed;
    for (size_t f = 0; f < hull.face_offsets.size(); ++f) {
        const std::span<const uint32_t> face = face_of(hull, f);
        ASSERT_GE(face.size(), 3u);
        edge_ends += face.size();
        const Vec3d& n = hull.face_normals[f];
        EXPECT_NEAR(norm(n), 1.0, 1e-9);
        for (size_t k = 0; k < face.size(); ++k) {
            const Vec3d& a = hull.vertices[face[k]];
            const Vec3d& b = hull.vertices[face[(k + 1) % face.size()]];
            const Vec3d& c = hull.vertices[face[(k + 2) % face.size()]];
            // The turn at each corner must not go against the normal; the small negative bound
            // lets corners on a straight line pass.
            EXPECT_GT(dot(cross(b - a, c - b), n), -tolerance) << "face " << f << " not convex";
            EXPECT_NEAR(dot(n, a), hull.face_plane_constants[f], tolerance) << "face " << f << " not planar";
            EXPECT_TRUE(directed.insert({face[k], face[(k + 1) % face.size()]}).second) << "edge used twice";
        }
        for (const Vec3d& p : points) {
            // An assertion that leaves the helper at the first outside point, so a bad plane does
            // not report thousands of them.
            ASSERT_LE(dot(n, p) - hull.face_plane_constants[f], tolerance) << "point outside face " << f;
        }
    }
    for (const auto& [a, b] : directed) EXPECT_TRUE(directed.count({b, a})) << "open edge " << a << "-" << b;
    const long vertices = static_cast<long>(hull.vertices.size());
    const long faces = static_cast<long>(hull.face_offsets.size());
    // An edge is counted once from each of its two faces, hence the halving. A cube gives 8 - 24 /
    // 2 + 6 = 2.
    EXPECT_EQ(vertices - static_cast<long>(edge_ends / 2) + faces, 2);
}

TEST(QuickHull, TetrahedronGivesFourTrianglesAndItsVolume) {
    const std::vector<Vec3d> points{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const auto hull = build_convex_hull(points, kOptions);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->state, ConvexHullConstructState::Success);
    EXPECT_EQ(hull->vertices.size(), 4u);
    EXPECT_EQ(hull->face_offsets.size(), 4u);
    // The volume is 1 * 2 * 3 / 6 = 1, and the centroid is the mean of the four corners.
    EXPECT_NEAR(hull->volume, 1.0, 1e-12);
    EXPECT_NEAR(hull->centroid.x, 0.25, 1e-12);
    EXPECT_NEAR(hull->centroid.z, 0.75, 1e-12);
    expect_valid_hull(*hull, points, 1e-12);
}

TEST(QuickHull, CubeCornersMergeIntoSixQuadrilaterals) {
    // Placed off the origin so that the signed volumes of near and far faces have to cancel
    // correctly to leave 8.
    const std::vector<Vec3d> points = cube_corners(1.0, Vec3d{3, -2, 5});
    const auto hull = build_convex_hull(points, kOptions);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->state, ConvexHullConstructState::Success);
    EXPECT_EQ(hull->vertices.size(), 8u);
    // Without merging of coplanar triangles there would be 12 faces here.
    ASSERT_EQ(hull->face_offsets.size(), 6u);
    for (size_t f = 0; f < 6; ++f) EXPECT_EQ(face_of(*hull, f).size(), 4u);
    EXPECT_NEAR(hull->volume, 8.0, 1e-12);
    // The sum holds twice the surface of 24.
    EXPECT_NEAR(hull->face_area_sum, 2.0 * 24.0, 1e-12);
    EXPECT_NEAR(hull->centroid.x, 3.0, 1e-12);
    EXPECT_NEAR(hull->centroid.y, -2.0, 1e-12);
    expect_valid_hull(*hull, points, 1e-12);
}

TEST(QuickHull, InteriorPointIsNotAVertex) {
    std::vector<Vec3d> points = cube_corners();
    points.push_back(Vec3d{0, 0, 0});
    const auto hull = build_convex_hull(points, kOptions);
    ASSERT_TRUE(hull);
    // The hull keeps only points that a remaining face uses, so the centre point must not show up
    // as a ninth vertex.
    EXPECT_EQ(hull->vertices.size(), 8u);
    EXPECT_EQ(hull->face_offsets.size(), 6u);
}

TEST(QuickHull, DegenerateInputGivesTheThinBoxWithItsState) {
    struct Case {
        const char* name;
        std::vector<Vec3d> points;
        ConvexHullConstructState state;
        Vec3d extent;  // full box size
    };
    std::vector<Vec3d> plane;
    for (int i = 0; i < 10; ++i) {
        // A 10 by 10 grid in the plane y = 2, with extents 1, 0 and 1; the flat axis is widened to
        // a tenth of 1.
        for (int j = 0; j < 10; ++j) plane.push_back(Vec3d{i / 9.0, 2.0, j / 9.0});
    }
    const Case cases[] = {
        {"three points",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         ConvexHullConstructState::PointCountLessThanFour,
         {1, 1, 0.1}},
        {"flat square",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         ConvexHullConstructState::VolumeTooSmall,
         {1, 1, 0.1}},
        {"points on a plane", plane, ConvexHullConstructState::VolumeTooSmall, {1, 0.1, 1}},
        // The thickness is a tenth of the smallest flat extent, never under 0.01.
        {"flat strip",
         {{0, 0, 0}, {1, 0, 0}, {0, 0.2, 0}, {1, 0.2, 0}},
         ConvexHullConstructState::VolumeTooSmall,
         {1, 0.2, 0.02}},
        {"small flat square",
         {{0, 0, 0}, {0.05, 0, 0}, {0, 0.05, 0}, {0.05, 0.05, 0}},
         ConvexHullConstructState::VolumeTooSmall,
         {0.05, 0.05, 0.01}},
        {"collinear",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}},
         ConvexHullConstructState::VolumeTooSmall,
         {4, 0.4, 0.4}},
        {"one point", {{5, 5, 5}}, ConvexHullConstructState::PointCountLessThanFour, {0.02, 0.02, 0.02}},
        {"no points", {}, ConvexHullConstructState::PointCountLessThanFour, {0.02, 0.02, 0.02}},
        {"one point four times",
         {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
         ConvexHullConstructState::VolumeTooSmall,
         {0.02, 0.02, 0.02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hull = build_convex_hull(c.points, kOptions);
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->state, c.state);
        // The hull is that of the replacement box, so it has eight corners however many points
        // went in.
        ASSERT_EQ(hull->vertices.size(), 8u);
        EXPECT_EQ(hull->face_offsets.size(), 6u);
        Vec3d lo = hull->vertices[0];
        Vec3d hi = hull->vertices[0];
        for (const Vec3d& v : hull->vertices) {
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min(lo[axis], v[axis]);
                hi[axis] = std::max(hi[axis], v[axis]);
            }
        }
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(hi[axis] - lo[axis], c.extent[axis], 1e-12) << axis;
        // Also checks that the box still holds the original points.
        expect_valid_hull(*hull, c.points, 1e-12);
    }
    // Around the origin when there are no points.
    const auto empty = build_convex_hull({}, kOptions);
    EXPECT_NEAR(empty->centroid.x, 0.0, 1e-12);
}

TEST(QuickHull, ExtremePointTiesTakeTheSmallestIndex) {
    // Points 1 and 2 share the largest x and points 3 and 4 the smallest, so the lower index of
    // each pair is expected.
    const std::vector<Vec3d> points{{0, 0, 0}, {1, 5, 0}, {1, -5, 0}, {-1, 0, 2}, {-1, 0, -2}};
    const ExtremePoints extremes = extreme_points(points);
    EXPECT_EQ(extremes.max[0], 1u);
    EXPECT_EQ(extremes.min[0], 3u);
    EXPECT_EQ(extremes.max[2], 3u);
}

TEST(QuickHull, FaceLimitStopsWithAPartialHull) {
    std::mt19937 random(7);
    std::normal_distribution<double> gauss;
    std::vector<Vec3d> points;
    for (int i = 0; i < 200; ++i) {
        const Vec3d p{gauss(random), gauss(random), gauss(random)};
        // Scaled to unit length, the points lie on a sphere, where each one is a corner of the
        // full hull. A hull of 200 such points made of triangles has 2 * 200 - 4 = 396 faces, far
        // beyond the limit of 40.
        points.push_back((1.0 / norm(p)) * p);
    }
    QuickHullConfig options = kOptions;
    options.max_faces = 40;
    const auto hull = build_convex_hull(points, options);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->state, ConvexHullConstructState::FaceCountLimitHit);
    // The limit is tested before triangles are added, so the partial hull does not exceed it.
    EXPECT_LE(hull->face_offsets.size(), 40u);
    double worst = 0.0;
    for (const Vec3d& p : points) {
        for (size_t f = 0; f < hull->face_offsets.size(); ++f) {
            worst = std::max(worst, dot(hull->face_normals[f], p) - hull->face_plane_constants[f]);
        }
    }
    // Some point must still lie clearly outside, which shows that the hull really is partial.
    EXPECT_GT(worst, 1e-3);
}

enum class Cloud { Cube, Ball, Sphere, Grid };

std::vector<Vec3d> cloud(Cloud kind, size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> gauss;
    std::vector<Vec3d> points;
    // The grid ignores count and seed: it has 1000 points spanning 0.9, 1.8 and 2.7.
    if (kind == Cloud::Grid) {
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                for (int k = 0; k < 10; ++k) points.push_back(Vec3d{0.1 * i, 0.2 * j, 0.3 * k});
            }
        }
        return points;
    }
    while (points.size() < count) {
        // Drawn for the sphere as well, though overwritten below. The draw advances the generator,
        // so skipping it would change the sphere clouds.
        Vec3d p{uniform(random), uniform(random), uniform(random)};
        // Redrawing points outside the unit ball keeps the rest evenly spread; the loop counts
        // accepted points only.
        if (kind == Cloud::Ball && dot(p, p) > 1.0) continue;
        if (kind == Cloud::Sphere) {
            p = Vec3d{gauss(random), gauss(random), gauss(random)};
            // Normalised Gaussian triples have no preferred direction, so the points spread evenly
            // over the sphere.
            p = (1.0 / norm(p)) * p;
        }
        // Scaled by 10 and moved off the origin, so the tolerances have to work for coordinates up
        // to about 13.
        points.push_back(Vec3d{10.0 * p.x + 3.0, 10.0 * p.y - 1.0, 10.0 * p.z});
    }
    return points;
}

TEST(QuickHull, RandomCloudsGiveClosedConvexHullsHoldingEveryPoint) {
    struct Case {
        Cloud kind;
        size_t count;
        unsigned seed;
    };
    const Case cases[] = {{Cloud::Cube, 10, 1},    {Cloud::Cube, 10000, 2}, {Cloud::Ball, 1000, 3},
                          {Cloud::Ball, 10000, 4}, {Cloud::Sphere, 500, 5}, {Cloud::Sphere, 3000, 6},
                          {Cloud::Grid, 1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cloud " << static_cast<int>(c.kind) << " of " << c.count);
        const std::vector<Vec3d> points = cloud(c.kind, c.count, c.seed);
        const auto hull = build_convex_hull(points, kOptions);
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->state, ConvexHullConstructState::Success);
        // Looser than the 1e-12 of the small solids, as the coordinates are larger and the faces
        // far more numerous.
        expect_valid_hull(*hull, points, 1e-9);
        if (c.kind == Cloud::Grid) {
            // The sides and edges of the grid hold many coplanar and collinear points, and all of
            // them must vanish into 6 faces with 8 corners.
            EXPECT_EQ(hull->vertices.size(), 8u);
            EXPECT_EQ(hull->face_offsets.size(), 6u);
            EXPECT_NEAR(hull->volume, 0.9 * 1.8 * 2.7, 1e-9);
        }
    }
}

}  // namespace
}  // namespace qchull
