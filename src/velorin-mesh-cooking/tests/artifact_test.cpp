/*
 * Tests the keys and storage that link mesh instances to cooked hulls: when a transform counts as
 * identity, how instances refer to ranges in a shared hull list, and how instance ids are looked
 * up by mesh key. A last test checks how box faces are split into triangles.
 */
#include "velorin_mesh_cooking/pipeline/artifact.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "qchull/convex_polyhedron.hpp"

namespace velorin_mesh_cooking::pipeline {
namespace {

using convex::ConvexHullData;
using korvane_scene_descriptor::tools::affine_trans::LinearTransform;
using korvane_scene_descriptor::tools::affine_trans::linear_transform::Linear;
using korvane_scene_descriptor::tools::affine_trans::linear_transform::Scale;

TEST(MeshTransformKeyTest, IdentityIsAbsentAndEverythingElseStays) {
    const float nan = std::nanf("");
    struct Case {
        const char* label;
        std::optional<LinearTransform> transform;
        bool absent;
    };
    // Identity is matched exactly but across both forms, and negative zeros count as zeros. A
    // shear of 1e-9 or a NaN scale therefore keeps its key.
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"unit scale", LinearTransform{Scale{{1, 1, 1}}}, true},
        {"identity matrix", LinearTransform{Linear{{1, 0, 0, 0, 1, 0, 0, 0, 1}}}, true},
        {"negative zeros", LinearTransform{Linear{{1, -0.0f, -0.0f, -0.0f, 1, -0.0f, -0.0f, -0.0f, 1}}}, true},
        {"mirror", LinearTransform{Scale{{1, 1, -1}}}, false},
        {"double", LinearTransform{Scale{{2, 2, 2}}}, false},
        {"tiny shear", LinearTransform{Linear{{1, 1e-9f, 0, 0, 1, 0, 0, 0, 1}}}, false},
        {"NaN", LinearTransform{Scale{{nan, 1, 1}}}, false},
    };
    for (const Case& c : cases) {
        const auto key = key::mesh_transform_key(c.transform);
        EXPECT_EQ(!key.has_value(), c.absent) << c.label;
        if (key) {
            // A key that is kept also keeps its form, scale or matrix.
            EXPECT_EQ(key->is_scale(), c.transform->is_scale()) << c.label;
        }
    }
    const LinearTransform diagonal{Linear{{2, 0, 0, 0, 2, 0, 0, 0, 2}}};
    // A diagonal matrix equals the scale with the same factors, so both must hash alike or a
    // hashed lookup would miss one of them. The same holds for -0.0 and 0.0 below.
    EXPECT_EQ(diagonal, (LinearTransform{Scale{{2, 2, 2}}}));
    EXPECT_EQ(key::hash_transform(diagonal), key::hash_transform(LinearTransform{Scale{{2, 2, 2}}}));
    EXPECT_EQ(key::hash_transform(LinearTransform{Linear{{2, -0.0f, 0, 0, 2, 0, 0, 0, 2}}}),
              key::hash_transform(diagonal));
}

// The volume is simply set to size, not computed from the points; the hulls here just need to
// differ.
ConvexHullData hull_of_size(float size) {
    return ConvexHullData{
        {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}}, {{0, 1, 2}}, {0, 0, 0}, {size, size, size}, size};
}

TEST(PreparedCollisionArtifactsTest, InstancesIndexTheirHulls) {
    artifact::PreparedCollisionArtifacts artifacts;
    // Each insert returns the new instance's index, and later expectations build on these
    // positions, so a mismatch stops the test.
    ASSERT_EQ(*artifacts.insert_single_convex_instance(0, hull_of_size(1)), 0u);
    ASSERT_EQ(*artifacts.insert_aabb_fallback_instance(1, hull_of_size(2)), 1u);
    auto decomposition =
        artifacts.insert_convex_decomposition_instance(2, {hull_of_size(3), hull_of_size(4), hull_of_size(5)});
    ASSERT_EQ(*decomposition, 2u);
    // The range is half open: two hulls are already stored, so three more occupy 2, 3 and 4, with
    // end at 5.
    const auto& range = std::get<artifact::ConvexDecomposition>(artifacts.instances[2]);
    EXPECT_EQ(range.start, 2u);
    EXPECT_EQ(range.end, 5u);
    EXPECT_EQ(artifacts.hull_indices_for_instance(2), (std::vector<size_t>{2, 3, 4}));
    EXPECT_EQ(artifacts.hull_indices_for_instance(1), (std::vector<size_t>{1}));

    // An empty decomposition is refused with an error naming the mesh id, and the counts below
    // show that nothing was added.
    auto empty = artifacts.insert_convex_decomposition_instance(7, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().display(),
              "invalid cooked convex hulls for mesh id 7: prepared hull range must contain at least one convex hull");
    EXPECT_EQ(artifacts.convex_hulls.size(), 5u);
    EXPECT_EQ(artifacts.instances.size(), 3u);

    // The three keys share a name and differ in the flag or the transform, which must be enough to
    // keep their entries apart.
    key::MeshInstanceKey mesh_key{"arm", std::nullopt, false};
    key::MeshInstanceKey sdf_key{"arm", std::nullopt, true};
    key::MeshInstanceKey scaled_key{"arm", LinearTransform{Scale{{2, 2, 2}}}, false};
    artifacts.insert_name_instance_ids(mesh_key, {0});
    artifacts.insert_name_instance_ids(sdf_key, {1});
    artifacts.insert_name_instance_ids(scaled_key, {2});
    artifacts.insert_name_instance_ids(mesh_key, {0, 2});
    EXPECT_EQ(artifacts.instance_ids_by_mesh.size(), 3u);
    // Inserting under an existing key adds no fourth entry, and id 0, given both times, appears
    // once.
    EXPECT_EQ(artifacts.instance_ids_by_mesh.at(mesh_key), (std::vector<size_t>{0, 2}));
}

TEST(ConvexHullDataTest, BoxFacesFanIntoTwoTrianglesEach) {
    // Bits 0, 1 and 2 of i give x, y and z, which makes a unit cube.
    std::array<korvane_math::Vec3, 8> corners;
    for (int i = 0; i < 8; ++i)
        corners[i] = korvane_math::Vec3{{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}};
    auto box = qchull::from_box_corners(corners, qchull::QuickHullConfig::standard());
    ASSERT_TRUE(box.has_value());
    ASSERT_EQ(box->face_offsets.size(), 6u);
    const ConvexHullData data = ConvexHullData::from_phys_convex_hull(*box);
    ASSERT_EQ(data.triangles.size(), 12u);
    for (size_t f = 0; f < 6; ++f) {
        const auto face = box->face(f);
        // Triangles 2f and 2f + 1 come from face f, and both start at its first vertex, as a fan
        // over four corners does: 6 faces give 12 triangles.
        EXPECT_EQ(data.triangles[2 * f][0], face[0]);
        EXPECT_EQ(data.triangles[2 * f + 1][0], face[0]);
    }
    EXPECT_NEAR(data.volume, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace velorin_mesh_cooking::pipeline
