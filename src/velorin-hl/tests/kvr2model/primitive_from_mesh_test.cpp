#include "velorin_hl/kvr2model/primitive_from_mesh.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "../scenes.hpp"

namespace velorin_hl::testing {
namespace {

using model::mesh::MeshModelSet;
constexpr auto kAabb = kvr::others::ShapeFit::Aabb;
constexpr auto kInertiaBox = kvr::others::ShapeFit::InertiaBox;

// Asset "m": the eight corners of the box lo..hi; "empty": a mesh without vertices.
// With `closed` the corners are joined into the box's twelve triangles.
MeshModelSet box_mesh(kvr::Vec3 lo, kvr::Vec3 hi, std::optional<kvr::Vec3> offset = std::nullopt, bool closed = false) {
    MeshModelSet set;
    velorin_mesh_cooking::toolkit::canonical_mesh::CanonicalMesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({i & 4 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 1 ? hi[2] : lo[2]});
    mesh.bounds = {lo, hi};
    if (closed) {
        mesh.triangles = {{{0, 1, 3}}, {{0, 3, 2}}, {{4, 6, 7}}, {{4, 7, 5}}, {{0, 4, 5}}, {{0, 5, 1}},
                          {{2, 3, 7}}, {{2, 7, 6}}, {{0, 2, 6}}, {{0, 6, 4}}, {{1, 5, 7}}, {{1, 7, 3}}};
    }
    set.meshes.push_back(mesh);
    set.meshes.emplace_back();
    set.mesh_materials.resize(2);
    set.sources["m"] = {{0}, offset, std::nullopt};
    set.sources["empty"] = {{1}, std::nullopt, std::nullopt};
    return set;
}

Geometry over_mesh(ShapeType shape, std::string mesh = "m") {
    Geometry g;
    g.shape = shape;
    g.mesh = std::move(mesh);
    return g;
}

void expect_vec(const auto& actual, std::array<float, 3> expected) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
}

TEST(PrimitiveFromMeshTest, FittedSizes) {
    struct Case {
        ShapeType shape;
        kvr::Vec3 lo, hi;
        std::array<float, 3> size;
    };
    const Case cases[] = {
        {ShapeType::Box, {{-1, -2, -3}}, {{1, 2, 3}}, {1, 2, 3}},
        {ShapeType::Ellipsoid, {{-1, -2, -3}}, {{1, 2, 3}}, {1, 2, 3}},
        {ShapeType::Sphere, {{-1, -2, -3}}, {{1, 2, 3}}, {3, 0, 0}},
        {ShapeType::Capsule, {{-0.5f, -0.5f, -2}}, {{0.5f, 0.5f, 2}}, {0.5f, 1.5f, 0}},
        {ShapeType::Capsule, {{-1, -1, -0.5f}}, {{1, 1, 0.5f}}, {1, 0, 0}},  // shorter than its radius
        {ShapeType::Cylinder, {{-0.5f, -1, -2}}, {{0.5f, 1, 2}}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        Geometry g = over_mesh(c.shape);
        g.position = {{4, 5, 6}};
        ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(g, box_mesh(c.lo, c.hi), kAabb).has_value());
        expect_vec(g.size, c.size);
        expect_vec(g.position, {4, 5, 6});  // the box is centred on the mesh origin
        EXPECT_FALSE(g.mesh.has_value());
        EXPECT_EQ(g.shape, c.shape);
    }
}

TEST(PrimitiveFromMeshTest, PlacementAndUntouchedShapes) {
    // The source offset (0, 0, 1) and a geometry scale 2 along x, under a
    // quarter turn about z: the box centre (0, 0, 1) lands at (0, 0, 1) and
    // the x half extent doubles.
    Geometry g = over_mesh(ShapeType::Box);
    g.mesh_transform = kvr::tools::affine_trans::LinearTransform::scale(2, 1, 1);
    const float h = std::sqrt(0.5f);
    g.orientation = kvr::Quat{{0, 0, h, h}};
    ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(g, box_mesh({{-1, -1, -1}}, {{1, 1, 1}}, kvr::Vec3{{0, 0, 1}}), kAabb)
                    .has_value());
    expect_vec(g.size, {2, 1, 1});
    expect_vec(g.position, {0, 0, 1});
    EXPECT_FALSE(g.mesh_transform.has_value());

    // Offset (1, 0, 0) rotated a quarter turn about z moves the geometry along y.
    Geometry turned = over_mesh(ShapeType::Sphere);
    turned.orientation = kvr::Quat{{0, 0, h, h}};
    ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(turned, box_mesh({{0, -1, -1}}, {{2, 1, 1}}), kAabb).has_value());
    expect_vec(turned.position, {0, 1, 0});

    for (ShapeType shape : {ShapeType::Mesh, ShapeType::Plane, ShapeType::HField}) {
        Geometry kept = over_mesh(shape);
        ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(kept, box_mesh({{-1, -1, -1}}, {{1, 1, 1}}), kAabb).has_value());
        EXPECT_EQ(kept.mesh, "m");
    }
}

kvr::Vec3 axis_of(const kvr::Quat& q, size_t axis) { return kvr::rotate(q, kvr::Vec3::unit(axis)); }

TEST(PrimitiveFromMeshTest, InertiaBoxOfAClosedBox) {
    // A solid box is its own inertia box. Half extents (3, 2, 1) about
    // (1, 0, 0): the box's axes come ordered by falling moment, so the
    // geometry turns its z onto the mesh's long x.
    const MeshModelSet set = box_mesh({{-2, -2, -1}}, {{4, 2, 1}}, std::nullopt, true);
    struct Case {
        ShapeType shape;
        std::array<float, 3> size;
    };
    const Case cases[] = {
        {ShapeType::Box, {1, 2, 3}},
        {ShapeType::Ellipsoid, {1, 2, 3}},
        {ShapeType::Sphere, {2, 0, 0}},          // the mean half extent
        {ShapeType::Capsule, {1.5f, 2.25f, 0}},  // radius the mean of x and y, less half of it along z
        {ShapeType::Cylinder, {1.5f, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        Geometry g = over_mesh(c.shape);
        g.position = {{0, 0, 5}};
        ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(g, set, kInertiaBox).has_value());
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(g.size[i], c.size[i], 1e-5f) << i;
        expect_vec(g.position, {1, 0, 5});
        EXPECT_NEAR(std::fabs(axis_of(g.orientation, 2)[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(axis_of(g.orientation, 1)[1]), 1.0f, 1e-5f);
        EXPECT_NEAR(g.orientation.norm(), 1.0f, 1e-5f);
        EXPECT_FALSE(g.mesh.has_value());
    }
    // A mesh of bare vertices has no volume: it gets the bounding box.
    Geometry open = over_mesh(ShapeType::Box);
    ASSERT_TRUE(kvr2model::fit_primitive_to_mesh(open, box_mesh({{-2, -2, -1}}, {{4, 2, 1}}), kInertiaBox).has_value());
    expect_vec(open.size, {3, 2, 1});
    EXPECT_EQ(open.orientation, kvr::Quat::identity());
}

TEST(PrimitiveFromMeshTest, FailuresAndVisitingOrder) {
    const MeshModelSet set = box_mesh({{-1, -1, -1}}, {{1, 1, 1}});
    Geometry missing = over_mesh(ShapeType::Box, "nowhere");
    auto failed = kvr2model::fit_primitive_to_mesh(missing, set, kAabb);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "Mesh not found in assets: nowhere");
    Geometry empty = over_mesh(ShapeType::Box, "empty");
    failed = kvr2model::fit_primitive_to_mesh(empty, set, kAabb);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(),
              "Mesh has no vertices, cannot compute primitive shape: mesh source has no vertices");

    // Links first, then the world: the world's bad geometry is met after the
    // link's good one was fitted.
    kvr::multibody::hierarchy::Hierarchy hierarchy;
    Link root = link("root");
    root.geoms.push_back(over_mesh(ShapeType::Box));
    hierarchy.bodies.push_back(body(root));
    hierarchy.geoms.push_back(over_mesh(ShapeType::Box, "nowhere"));
    EXPECT_TRUE(kvr2model::has_primitive_from_mesh(hierarchy));
    ASSERT_FALSE(kvr2model::obtain_primitive_geom_from_mesh(hierarchy, set, kAabb).has_value());
    EXPECT_FALSE(hierarchy.bodies[0].link.geoms[0].mesh.has_value());
    hierarchy.geoms.clear();
    EXPECT_FALSE(kvr2model::has_primitive_from_mesh(hierarchy));
}

}  // namespace
}  // namespace velorin_hl::testing
