/*
 * Compiles one small world and checks how geometry views report boxes and poses, and how size,
 * shape and friction overrides change them. Each test gets a fresh model, instance state and
 * viewer. A view is looked up by name and takes the state as an argument, so an override lands in
 * that state while the model keeps its compiled values. Tests read overrides back through the
 * collider records, the GeomOverrides version and the state's PhysMaterials. Refusals are proved
 * by the absence of those entries, so they are tried before the first accepted override.
 */
#include "velorin_hl/model/view/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "variant_scene.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/data/collider_overrides.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/data/make_data.hpp"

namespace velorin_hl::testing {
namespace {

using model::geometry::GeometryView;
using model::geometry::GeomOverrides;
using model::geometry::PrimitiveKind;
using model::geometry::Size;
using velorin_core::data::ColliderAttrOverrides;
namespace selection = model::geometry::selection;
using Vec = korvane_math::Vec3;

// On the free body "base" at (0, 0, 1): "mesh" (set vs, default "one"),
// "ball" (a sphere naming vs), "cap" (capsule radius 0.5, half length 0.5 at
// (1, 0, 0)); on the world: "floor" (infinite plane), "plate" (plane 2 × 3).
kvr::World geometry_world() {
    Geometry cap = shaped(ShapeType::Capsule, std::nullopt, "cap");
    cap.position = {{1, 0, 0}};
    kvr::World world =
        variant_world({shaped(ShapeType::Mesh, "vs", "mesh"), shaped(ShapeType::Sphere, "vs", "ball"), cap});
    // The lift belongs to the link and the capsule's (1, 0, 0) to the geometry, so a pose that
    // drops either one fails in BoxesAndPoses.
    world.hierarchy.bodies[0].link.local_translation = {{0, 0, 1}};
    world.hierarchy.geoms.push_back(shaped(ShapeType::InfinitePlane, std::nullopt, "floor"));
    Geometry plate = shaped(ShapeType::Plane, std::nullopt, "plate");
    // Half extents: 2 and 3 give a box from (-2, -3, 0) to (2, 3, 0).
    plate.size = {2, 3, 0};
    plate.collision_mask = {0, 0};
    world.hierarchy.geoms.push_back(plate);
    return world;
}

struct GeometryViewFixture : ::testing::Test {
    void SetUp() override {
        auto compiled = compile::compile_world(geometry_world(), variant_assets());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with the
        // optionals below still empty.
        ASSERT_TRUE(compiled.has_value()) << compiled.error().display();
        model.emplace(std::move(*compiled));
        data.emplace(data::make_data(*model));
        viewer.emplace(*model::view::SceneTreeViewer::create(*model));
    }
    // Meant for names that geometry_world defines; a lookup that should fail goes through the
    // viewer directly.
    GeometryView view(std::string_view name) {
        auto found = viewer->get_geom_by_name(name);
        EXPECT_TRUE(found.has_value()) << name;
        return *found;
    }
    const ColliderAttrOverrides& records() const { return data->get<ColliderAttrOverrides>(); }
    // Needs an existing GeomOverrides entry, so call it after something has created one; tests for
    // absence use try_get.
    uint64_t version() const { return data->get<GeomOverrides>().version; }

    // State and viewer are both built from the model, so it is declared first and, members being
    // destroyed in reverse order, goes last.
    std::optional<velorin_core::model::Model> model;
    std::optional<velorin_core::data::InstanceState> data;
    std::optional<model::view::SceneTreeViewer> viewer;
};

// ASSERT_TRUE leaves only this helper when there is no box; the calling test carries on.
void expect_box(const std::optional<velorin_core::model::collider::Aabb>& box, Vec min, Vec max) {
    ASSERT_TRUE(box.has_value());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box->min[i], min[i], 1e-5f) << i;
        EXPECT_NEAR(box->max[i], max[i], 1e-5f) << i;
    }
}

TEST_F(GeometryViewFixture, BoxesAndPoses) {
    auto missing = viewer->get_geom_by_name("nope");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "missing geom :nope");

    EXPECT_FALSE(view("floor").get_local_aabb(*data).has_value());
    expect_box(view("plate").get_local_aabb(*data), {{-2, -3, 0}}, {{2, 3, 0}});
    // Half length 0.5 plus the cap radius 0.5 reaches 1 along z.
    expect_box(view("cap").get_local_aabb(*data), {{-0.5f, -0.5f, -1}}, {{0.5f, 0.5f, 1}});  // long along z
    expect_box(view("mesh").get_local_aabb(*data), {{0, 0, 0}}, {{1, 1, 1}});                // the cube "one" only

    // The capsule sits at (1, 0, 0) on the base placed at (0, 0, 1).
    velorin_core::algorithm::forward_kinematics::forward_kinematics(
        viewer->low_scene(), data->get_mut<velorin_core::data::kinematics::LinkKinematics>(),
        data->get_mut<velorin_core::data::kinematics::GlobalTransforms>(),
        data->get<velorin_core::data::DofKinematics>());
    // Relies on the forward kinematics run just above. Link (0, 0, 1) plus offset (1, 0, 0) gives
    // (1, 0, 1).
    const auto pose = view("cap").get_pose(*data);
    EXPECT_NEAR(pose.translation[0], 1.0f, 1e-6f);
    EXPECT_NEAR(pose.translation[2], 1.0f, 1e-6f);
    // The plate hangs on the world, so the base's lift must not reach it; the zero tolerance asks
    // for exactly 0.
    EXPECT_NEAR(view("plate").get_pose(*data).translation[2], 0.0f, 0.0f);

    view("floor").materialize_override(*data);  // overrides present: the record rule, still no box
    EXPECT_FALSE(view("floor").get_local_aabb(*data).has_value());
    // A plane keeps its sized box, although its collider is unbounded.
    expect_box(view("plate").get_local_aabb(*data), {{-2, -3, 0}}, {{2, 3, 0}});
    // Materializing created the entry read here but changed no shape, so the version still stands
    // at 0.
    EXPECT_EQ(version(), 0u);
    // The records sit where the capsule sits on its link; the box stays in the capsule's frame.
    expect_box(view("cap").get_local_aabb(*data), {{-0.5f, -0.5f, -1}}, {{0.5f, 0.5f, 1}});
    // Radius 0.25 and half length 1 put the ends at 1.25 along z.
    ASSERT_TRUE(view("cap").set_size_override(*data, {0.25f, 1, 0}));
    expect_box(view("cap").get_local_aabb(*data), {{-0.25f, -0.25f, -1.25f}}, {{0.25f, 0.25f, 1.25f}});
}

TEST_F(GeometryViewFixture, SizeOverrides) {
    EXPECT_FALSE(view("mesh").set_size_override(*data, {1, 1, 1}));  // a mesh variant has no size
    // A refused override must not even create the entry.
    EXPECT_EQ(data->try_get<GeomOverrides>(), nullptr);

    const GeometryView ball = view("ball");
    EXPECT_FALSE(ball.set_size_override(*data, {0, 1, 1}));
    ASSERT_TRUE(ball.set_size_override(*data, {1, 0, 0}));  // only the radius counts
    // The span maps the geometry to its colliders; the same index serves the state's records and
    // the model's own list.
    const auto& span = ball.low_map();
    EXPECT_EQ(velorin_core::model::collider::describe(records().colliders[span.first_collider].shape),
              velorin_core::model::collider::describe(velorin_core::model::collider::shape::Sphere{1.0f}));
    expect_box(ball.get_local_aabb(*data), {{-1, -1, -1}}, {{1, 1, 1}});
    const uint64_t after_first = version();
    ASSERT_TRUE(ball.set_size_override(*data, {1, 0, 0}));
    EXPECT_EQ(version(), after_first);  // the same bits: no change
    // The model keeps its collider.
    EXPECT_EQ(velorin_core::model::collider::describe(viewer->low_scene().colliders[span.first_collider].shape),
              velorin_core::model::collider::describe(velorin_core::model::collider::shape::Sphere{0.5f}));
}

TEST_F(GeometryViewFixture, ShapeOverrides) {
    const GeometryView ball = view("ball");
    const GeometryView mesh = view("mesh");
    struct Refused {
        const char* what;
        std::function<bool()> call;
    };
    // The set holds two variants, ordinals 0 and 1, so 2 is the first one past it. The last case
    // gives a size that suits a sphere but leaves a box with two zero extents.
    const Refused refused[] = {
        {"plane", [&] { return view("plate").set_shape_override(*data, selection::Primitive{PrimitiveKind::Sphere}); }},
        {"fixed", [&] { return mesh.set_shape_override(*data, selection::Fixed{}); }},
        {"ordinal past the set", [&] { return mesh.set_shape_override(*data, selection::Mesh{2}); }},
        {"mesh on a geometry without set", [&] { return view("cap").set_shape_override(*data, selection::Mesh{0}); }},
        {"box with a sphere's size",
         [&] {
             return view("ball").set_shape_override(*data, selection::Primitive{PrimitiveKind::Cuboid}, Size{1, 0, 0});
         }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(r.call());
        // Checked after each case, as all of them share one state and a single entry left behind
        // would spoil the later checks.
        EXPECT_EQ(data->try_get<GeomOverrides>(), nullptr);
    }

    // The mesh geometry switched to the three-hull variant fills its span,
    // then back to "one": two placeholders disabled and out of the box.
    const auto& span = mesh.low_map();
    // Three colliders are reserved although the default "one" fills a single one, so switching to
    // the larger variant stays within the span.
    ASSERT_EQ(span.collider_count, 3u);
    ASSERT_TRUE(mesh.set_shape_override(*data, selection::Mesh{1}));
    EXPECT_EQ(mesh.get_shape_selection(*data), (model::geometry::ShapeSelection{selection::Mesh{1}}));
    for (uint64_t k = 0; k < 3; ++k) EXPECT_TRUE(records().colliders[span.first_collider + k].enabled);
    expect_box(mesh.get_local_aabb(*data), {{0, 0, 0}}, {{5, 1, 1}});
    ASSERT_TRUE(mesh.set_shape_override(*data, selection::Mesh{0}));
    EXPECT_FALSE(records().colliders[span.first_collider + 1].enabled);
    EXPECT_FALSE(records().colliders[span.first_collider + 2].enabled);
    expect_box(mesh.get_local_aabb(*data), {{0, 0, 0}}, {{1, 1, 1}});

    // A box stands in for the mesh; the sphere geometry becomes a mesh.
    ASSERT_TRUE(mesh.set_shape_override(*data, selection::Primitive{PrimitiveKind::Cuboid}, Size{1, 2, 3}));
    expect_box(mesh.get_local_aabb(*data), {{-1, -2, -3}}, {{1, 2, 3}});
    ASSERT_TRUE(ball.set_shape_override(*data, selection::Mesh{1}));
    // Repeating the selection must leave the version alone, and the records must carry that same
    // number.
    const uint64_t before = version();
    ASSERT_TRUE(ball.set_shape_override(*data, selection::Mesh{1}));
    EXPECT_EQ(version(), before);
    EXPECT_EQ(records().geom_override_version, before);
    EXPECT_EQ(ball.mesh_variant_sources(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(view("cap").mesh_variant_sources().empty());
}

TEST_F(GeometryViewFixture, FrictionAndIndependentWorlds) {
    const GeometryView ball = view("ball");
    const uint64_t slot = ball.low_map().material;
    // The call's result is not looked at here; the missing PhysMaterials entry below shows that
    // negative, NaN and infinite values were all turned down.
    for (Size bad : {Size{-1, 0, 0}, Size{NAN, 0, 0}, Size{INFINITY, 0, 0}}) ball.set_friction_override(*data, bad);
    EXPECT_EQ(data->try_get<velorin_core::model::PhysMaterials>(), nullptr);
    // Negative zero compares equal to zero, so it passes where -1 does not.
    ball.set_friction_override(*data, {-0.0f, 0.5f, 0.25f});
    ASSERT_NE(data->try_get<velorin_core::model::PhysMaterials>(), nullptr);
    EXPECT_EQ(data->get<velorin_core::model::PhysMaterials>().values[slot].friction[1], 0.5f);
    // The model's own slot keeps its value, so the override went to a copy held by the state.
    EXPECT_EQ(model->get<velorin_core::model::PhysMaterials>().values[slot].friction[1], 0.005f);

    auto other = data::make_data(*model);
    ball.set_size_override(*data, {2, 0, 0});
    ball.set_size_override(other, {3, 0, 0});
    // Both states come from one model and may reach equal version numbers; the differing ids still
    // tell their overrides apart.
    EXPECT_NE(data->get<GeomOverrides>().id, other.get<GeomOverrides>().id);
    expect_box(ball.get_local_aabb(*data), {{-2, -2, -2}}, {{2, 2, 2}});
    expect_box(ball.get_local_aabb(other), {{-3, -3, -3}}, {{3, 3, 3}});
}

}  // namespace
}  // namespace velorin_hl::testing
