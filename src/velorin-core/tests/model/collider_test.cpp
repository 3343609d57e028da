/*
 * Exercises collider geometry: the local bounding box of shapes under a rotation and translation,
 * the text form of two shapes, the index stream that triangulates a grid, and the downcasts of a
 * height-field table. Bounds are computed against a model, because the long axis and the asset
 * tables are looked up there. A hull or height-field shape is made from just an id, so its table
 * has to be added to the model before its bound is asked for.
 */
#include "velorin_core/model/collider.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fatal_text.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace {

using namespace velorin_test;
using velorin_core::model::Collider;
using velorin_core::model::collider::Aabb;
using velorin_core::model::collider::Shape;
namespace shape = velorin_core::model::collider::shape;
using velorin_core::model::hfield::HField;
using velorin_core::model::hfield::HFieldAssets;
using velorin_core::model::hfield::TrianglesIter;

// The axis decides the direction of capsules: 2 lays them along z, 0 along x. The height field
// gets id 0 and a box that is lopsided in z, 0 to 2, so a wrong turn shows up in its bound.
Model model_with_axis(uint64_t axis) {
    Model model = finish(LowPhySceneBuilder(axis));
    HField field;
    field.nrow = 2;
    field.ncol = 2;
    field.local_box = Aabb{v3(-1, -1, 0), v3(1, 1, 2)};
    std::vector<HField> fields{field};
    model.add_module(HFieldAssets(std::move(fields)));
    return model;
}

void expect_box(const std::optional<Aabb>& box, const Vec3& lo, const Vec3& hi) {
    ASSERT_TRUE(box.has_value());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box->min[i], lo[i], 1e-5f) << "min " << i;
        EXPECT_NEAR(box->max[i], hi[i], 1e-5f) << "max " << i;
    }
}

Collider make(const Shape& s, const Quat& rotation = Quat::identity(), const Vec3& translation = v3(0, 0, 0)) {
    Collider c;
    c.shape = s;
    c.rotation = rotation;
    c.translation = translation;
    return c;
}

TEST(Collider, LocalBounds) {
    const Model z = model_with_axis(2);
    const Model x = model_with_axis(0);
    const float h = 0.5f * std::sqrt(2.0f);
    const float quarter = static_cast<float>(M_PI / 2);
    expect_box(make(shape::Sphere{0.5f}, Quat::identity(), v3(1, 0, 0)).compute_local_bound(z), v3(0.5f, -0.5f, -0.5f),
               v3(1.5f, 0.5f, 0.5f));
    // The bound is that of the turned box around the sphere, so at 45° it grows from 0.5 to 0.5·√2
    // ≈ 0.707 in x and y.
    expect_box(make(shape::Sphere{0.5f}, about(v3(0, 0, 1), quarter / 2)).compute_local_bound(z), v3(-h, -h, -0.5f),
               v3(h, h, 0.5f));
    // The caps add the radius to the half length, 1 + 0.25 = 1.25, while the cylinder further down
    // ends at 1.
    expect_box(make(shape::Capsule{1.0f, 0.25f}).compute_local_bound(z), v3(-0.25f, -0.25f, -1.25f),
               v3(0.25f, 0.25f, 1.25f));
    expect_box(make(shape::Capsule{1.0f, 0.25f}).compute_local_bound(x), v3(-1.25f, -0.25f, -0.25f),
               v3(1.25f, 0.25f, 0.25f));
    expect_box(make(shape::Cylinder{1.0f, 0.25f}).compute_local_bound(z), v3(-0.25f, -0.25f, -1.0f),
               v3(0.25f, 0.25f, 1.0f));
    expect_box(make(shape::Cuboid{v3(1, 2, 3)}, about(v3(0, 0, 1), quarter)).compute_local_bound(z), v3(-2, -1, -3),
               v3(2, 1, 3));
    // A quarter turn about x sends (x, y, z) to (x, -z, y), so z from 0 to 2 becomes y from -2 to
    // 0.
    expect_box(make(shape::HField{0}, about(v3(1, 0, 0), quarter)).compute_local_bound(z), v3(-1, -2, -1), v3(1, 0, 1));
    EXPECT_FALSE(make(shape::InfinitePlane{}).compute_local_bound(z).has_value());
}

TEST(Collider, MissingAssetTablesAreFatal) {
    const Model z = model_with_axis(2);
    EXPECT_EQ(fatal_text([&] { (void)make(shape::ConvexHull{3}).compute_local_bound(z); }),
              "missing runtime convex hull index for convex hull shape 3");
    Model with_hulls = model_with_axis(2);
    // The bound needs nothing of a hull but its local_box, so a type with that one member will do.
    struct Prepared {
        Aabb local_box;
    };
    with_hulls.add_module(velorin_core::model::asset::convex::RuntimeConvexHullIndex::from_prepared_hulls(
        std::vector<Prepared>{{Aabb{v3(0, 0, 0), v3(1, 1, 1)}}}));
    expect_box(make(shape::ConvexHull{0}).compute_local_bound(with_hulls), v3(0, 0, 0), v3(1, 1, 1));
    EXPECT_THROW((void)make(shape::ConvexHull{1}).compute_local_bound(with_hulls), velor_utils::FatalError);
}

TEST(Collider, DescribesShapes) {
    EXPECT_EQ(velorin_core::model::collider::describe(shape::Sphere{0.5f}), "Sphere { radius: 0.5 }");
    EXPECT_EQ(velorin_core::model::collider::describe(shape::ConvexHull{3}), "ConvexHull(3)");
}

TEST(TrianglesIter, ThreeByThreeGrid) {
    TrianglesIter it(3, 3);
    std::vector<uint64_t> indices;
    while (auto i = it.next()) indices.push_back(*i);
    // 3 × 3 vertices make 2 × 2 cells of two triangles each, with three indices per triangle.
    ASSERT_EQ(indices.size(), 8u * 3u);
    // Vertices are numbered along a row, so the first cell has corners 0, 1, 3 and 4 and is split
    // along the edge 1-3; the last cell starts at vertex 4.
    EXPECT_EQ(std::vector<uint64_t>(indices.begin(), indices.begin() + 6), (std::vector<uint64_t>{0, 1, 3, 1, 4, 3}));
    EXPECT_EQ(std::vector<uint64_t>(indices.end() - 6, indices.end()), (std::vector<uint64_t>{4, 5, 7, 5, 8, 7}));
    TrianglesIter one_row(3, 1);
    EXPECT_FALSE(one_row.next().has_value());
}

}  // namespace

namespace {

// The height-field component is an asset set: reached through its module
// face or its asset-set face, it downcasts to the set and to itself.
TEST(HFieldAssets, AnswersAsItsAssetSet) {
    using Set = velor_utils::asset::AssetSet<HField>;
    const Model model = model_with_axis(2);
    const HFieldAssets& assets = model.get<HFieldAssets>();
    const velor_utils::any::AsAny& as_module = static_cast<const velorin_core::plugin::Module&>(assets);
    const velor_utils::any::AsAny& as_set = static_cast<const Set&>(assets);
    for (const velor_utils::any::AsAny* face : {&as_module, &as_set}) {
        const Set* set = velor_utils::any::downcast<Set>(*face);
        ASSERT_NE(set, nullptr);
        // The downcast has to arrive at the same set from either face, so the address is compared
        // and not just tested for null.
        EXPECT_EQ(set, static_cast<const Set*>(&assets));
        EXPECT_EQ(set->assets.size(), 1u);
    }
    EXPECT_EQ(velor_utils::any::downcast<velorin_core::model::LowPhyScene>(as_module), nullptr);
}

}  // namespace
