/*
 * Tests the single-precision polyhedron record made from box corners, from points and from scaled
 * points, along with its helpers for face lookup, removal of near duplicates and fan
 * triangulation. The shapes are small enough for their volumes, centroids and bounds to be worked
 * out by hand. Two tests edit or fill the face table directly, to check how it is read apart from
 * how it is built.
 */
#include "qchull/convex_polyhedron.hpp"

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace qchull {
namespace {

const QuickHullConfig kOptions = QuickHullConfig::standard();

Vec3 v(float x, float y, float z) { return Vec3{{x, y, z}}; }

TEST(ConvexPolyhedron, BoxCornersGiveTheBoxRecord) {
    std::array<Vec3, 8> corners{};
    // The box spans x -1 to 1, y 0 to 2 and z 1 to 3, so its centre (0,1,2) differs on each axis
    // and swapped axes would show.
    for (int i = 0; i < 8; ++i) corners[i] = v((i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 3.0f : 1.0f);
    const auto box = from_box_corners(corners, kOptions);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->state, ConvexHullConstructState::Success);
    EXPECT_EQ(box->vertices.size(), 8u);
    ASSERT_EQ(box->faces.size(), 6u);
    for (size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(box->face(f).size(), 4u);
        const ConvexPolyhedronFace& face = box->faces[f];
        // Every face centre lies on its plane, every vertex on or inside it.
        EXPECT_NEAR(korvane_math::dot(face.normal, face.centre), face.offset, 1e-6f);
        for (const Vec3& vertex : box->vertices) EXPECT_LE(korvane_math::dot(face.normal, vertex), face.offset + 1e-6f);
    }
    EXPECT_FLOAT_EQ(box->volume, 2.0f * 2.0f * 2.0f);
    // The sum is twice the surface: six faces of area 4 make 24, stored as 48.
    EXPECT_FLOAT_EQ(box->face_area_sum, 2.0f * 24.0f);
    EXPECT_NEAR(box->centroid[0], 0.0f, 1e-6f);
    EXPECT_NEAR(box->centroid[1], 1.0f, 1e-6f);
    EXPECT_NEAR(box->centroid[2], 2.0f, 1e-6f);
    EXPECT_EQ(box->aabb.min, v(-1, 0, 1));
    EXPECT_EQ(box->aabb.max, v(1, 2, 3));
    EXPECT_FALSE(box->local_origin);
    // Each of the six quadrilaterals splits into two triangles.
    EXPECT_EQ(fan_triangulation(*box).size(), 12u);
}

TEST(ConvexPolyhedron, ABrokenFaceTableStopsInsteadOfReadingPastIt) {
    std::array<Vec3, 8> corners{};
    for (int i = 0; i < 8; ++i) corners[i] = v((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    auto box = from_box_corners(corners, kOptions);
    ASSERT_TRUE(box);
    EXPECT_THROW((void)box->face(box->face_offsets.size()), velor_utils::FatalError);
    // The last face now starts one past the end of the index array.
    box->face_offsets.back() = static_cast<uint32_t>(box->face_indices.size() + 1);
    EXPECT_THROW((void)box->face(box->face_offsets.size() - 1), velor_utils::FatalError);
    // The box has 24 indices and its last two faces start at 16 and 20. Setting the last start to
    // 0 makes the face before it end at 0, ahead of its own start.
    box->face_offsets.back() = 0;
    EXPECT_THROW((void)box->face(box->face_offsets.size() - 2), velor_utils::FatalError);
}

TEST(ConvexPolyhedron, NearDuplicatesSnapToOneGridCell) {
    std::vector<Vec3d> copies(8, Vec3d{1, 2, 3});
    EXPECT_EQ(dedup_close_points(copies).size(), 1u);
    const std::vector<Vec3d> close{{0, 0, 0}, {1, 1, 1}, {1e-9, 0, 0}, {1 + 1e-9, 1, 1}, {0.5, 0.5, 0.5}};
    const std::vector<Vec3d> kept = dedup_close_points(close);
    ASSERT_EQ(kept.size(), 3u);
    // The third survivor is the fifth input point, so the order of first appearance is kept.
    EXPECT_EQ(kept[2], (Vec3d{0.5, 0.5, 0.5}));
    EXPECT_EQ(dedup_close_points({Vec3d{4, 4, 4}}).size(), 1u);
    EXPECT_TRUE(dedup_close_points({}).empty());

    const std::vector<Vec3> eight(8, v(1, 2, 3));
    const auto point = from_points(eight, kOptions);
    ASSERT_TRUE(point);
    // The eight copies shrink to one point before the hull is built, hence the point count state
    // and not VolumeTooSmall. The bounds are those of the 0.02 fallback cube.
    EXPECT_EQ(point->state, ConvexHullConstructState::PointCountLessThanFour);
    EXPECT_NEAR(point->aabb.max[0] - point->aabb.min[0], 0.02f, 1e-6f);
}

TEST(ConvexPolyhedron, ScaledPointsAndLocalOrigin) {
    std::vector<Vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(v((i & 1) ? 11.0f : 10.0f, (i & 2) ? 11.0f : 10.0f, (i & 4) ? 11.0f : 10.0f));
    QuickHullConfig options = kOptions;
    options.shift_to_local_origin = true;
    const auto shifted = from_points(corners, options);
    ASSERT_TRUE(shifted);
    ASSERT_TRUE(shifted->local_origin);
    EXPECT_EQ(*shifted->local_origin, v(10.5f, 10.5f, 10.5f));
    for (const Vec3& vertex : shifted->vertices) {
        // Exact comparison works because 10, 10.5, 11 and 0.5 have exact binary values.
        for (size_t axis = 0; axis < 3; ++axis) EXPECT_EQ(std::fabs(vertex[axis]), 0.5f);
    }
    const auto scaled = from_scaled_points(corners, v(2.0f, 1.0f, 1.0f), kOptions);
    ASSERT_TRUE(scaled);
    EXPECT_FLOAT_EQ(scaled->volume, 2.0f);
    // Scaling is about the origin, so the low x side moves from 10 to 20; scaling about the box
    // centre would give 9.5.
    EXPECT_EQ(scaled->aabb.min[0], 20.0f);
}

TEST(ConvexPolyhedron, FanTriangulationKeepsTheWinding) {
    ConvexPolyhedron quad{};
    // Offsets store only where faces start, so the single face runs to the end of the indices. Its
    // first index, 4, is shared by both triangles.
    quad.face_offsets = {0};
    quad.face_indices = {4, 5, 6, 7};
    const auto triangles = fan_triangulation(quad);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[0], (std::array<uint32_t, 3>{4, 5, 6}));
    EXPECT_EQ(triangles[1], (std::array<uint32_t, 3>{4, 6, 7}));
}

}  // namespace
}  // namespace qchull
