/*
 * Checks mesh variant sets from the default choice of shape through to the colliders the compiler
 * lays out for them. A geom that names a set gets a run of colliders as long as the set's largest
 * variant, with the default shape first and disabled placeholders behind it. The tests follow that
 * run through the geometry map, the collider list and the local bounds, then edit a valid scene in
 * several ways and compare the exact compile errors.
 */
#include "velorin_hl/model/mesh_variant_sets.hpp"

#include <gtest/gtest.h>

#include "variant_scene.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/compile/compile.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_hl/model/collider_bounds.hpp"

namespace velorin_hl::testing {
namespace {

using model::geometry::PrimitiveKind;
using model::geometry::ShapeSelection;
using model::mesh_variant_sets::MeshVariantSets;
namespace selection = model::geometry::selection;

TEST(MeshVariantSetsTest, DefaultSelectionAndListing) {
    MeshVariantSets sets;
    // The keys go in out of order, so the listing below shows that named_sources sorts by name:
    // "a", "ab", "b". The sources inside a set keep their given order.
    sets.sets["b"] = {{"m2", {}}};
    sets.sets["a"] = {{"m0", {}}, {"m1", {}}};
    sets.sets["ab"] = {{"m3", {}}};
    struct Case {
        Geometry geometry;
        ShapeSelection expected;
    };
    // Primitive shapes select themselves even when they name a set, a mesh with a known set
    // selects variant 0, and the other cases are fixed. Naming an absent set gives the same fixed
    // result as naming none, so this call reports no error; the compiler does that.
    const Case cases[] = {
        {shaped(ShapeType::Sphere, "a"), selection::Primitive{PrimitiveKind::Sphere}},  // a primitive stays one
        {shaped(ShapeType::Capsule), selection::Primitive{PrimitiveKind::Capsule}},
        {shaped(ShapeType::Cylinder), selection::Primitive{PrimitiveKind::Cylinder}},
        {shaped(ShapeType::Box), selection::Primitive{PrimitiveKind::Cuboid}},
        {shaped(ShapeType::Ellipsoid), selection::Primitive{PrimitiveKind::Ellipsoid}},
        {shaped(ShapeType::Mesh, "a"), selection::Mesh{0}},
        {shaped(ShapeType::Mesh, "absent"), selection::Fixed{}},
        {shaped(ShapeType::Mesh), selection::Fixed{}},
        {shaped(ShapeType::Plane), selection::Fixed{}},
        {shaped(ShapeType::HField), selection::Fixed{}},
        {shaped(ShapeType::InfinitePlane), selection::Fixed{}},
        {shaped(ShapeType::Sdf), selection::Fixed{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.geometry.shape));
        EXPECT_EQ(sets.default_selection(c.geometry), c.expected);
    }
    const auto listed = sets.named_sources();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, "a");
    EXPECT_EQ(listed[0].second, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(listed[1].first, "ab");
    EXPECT_EQ(listed[2].first, "b");
    EXPECT_TRUE(MeshVariantSets{}.named_sources().empty());
}

TEST(MeshVariantSetsTest, SpansHoldTheLargestVariant) {
    // Two geoms share "vs", one starting from a mesh and one from a sphere, so the run length can
    // be seen to depend on the set and not on the geom's own shape.
    const kvr::World world =
        variant_world({shaped(ShapeType::Mesh, "vs", "mesh"), shaped(ShapeType::Sphere, "vs", "ball")});
    auto model = compile::compile_world(world, variant_assets());
    ASSERT_TRUE(model.has_value()) << model.error().display();

    const auto& sets = model->get<MeshVariantSets>();
    ASSERT_EQ(sets.sets.at("vs").size(), 2u);
    EXPECT_EQ(sets.sets.at("vs")[0].hull_indices.size(), 1u);
    EXPECT_EQ(sets.sets.at("vs")[1].hull_indices.size(), 3u);

    const auto& apparent = model->get<model::apparent::ApparentModel>();
    const auto& colliders = model->get<velorin_core::model::LowPhyScene>().colliders;
    // One geometry index per collider, placeholders included. The lookups by collider index below
    // depend on the two lists having the same length.
    ASSERT_EQ(apparent.collider_geometries.size(), colliders.size());
    struct Span {
        const char* geometry;
        const char* first_shape;
    };
    for (const Span& span : {Span{"mesh", "ConvexHull"}, Span{"ball", "Sphere"}}) {
        SCOPED_TRACE(span.geometry);
        const auto& map = apparent.geometry_low_maps[apparent.geometry_by_name.at(span.geometry)];
        // The variants need 1 and 3 hulls, so the run is max(1, 3) = 3 colliders, for the sphere
        // as well, though its default shape fills just one.
        ASSERT_EQ(map.collider_count, 3u);
        const auto& first = colliders[map.first_collider];
        EXPECT_TRUE(first.enabled);
        // rfind with start position 0 can match at the front alone, so this is a prefix test that
        // ignores the shape's parameters in the description.
        EXPECT_EQ(velorin_core::model::collider::describe(first.shape).rfind(span.first_shape, 0), 0u);
        for (size_t k = 0; k < 3; ++k) {  // placeholders map back to their geometry too
            EXPECT_EQ(apparent.collider_geometries[map.first_collider + k],
                      apparent.geometry_by_name.at(span.geometry));
        }
        for (size_t k = 1; k < 3; ++k) {
            // Placeholders must stay disabled, since the geom begins with a one-collider shape and
            // the two spare slots have no real shape to collide with.
            EXPECT_FALSE(colliders[map.first_collider + k].enabled);
            EXPECT_EQ(velorin_core::model::collider::describe(colliders[map.first_collider + k].shape),
                      velorin_core::model::collider::describe(velorin_core::model::collider::shape::Sphere{0.0f}));
        }
    }
    // The bound listing users query takes the placeholders (radius 0, never
    // used while disabled) as the point at their origin, not as a bad size.
    const auto bounds = model::collider_bounds::collider_local_bounds(*model);
    ASSERT_TRUE(bounds.has_value()) << bounds.error();
    ASSERT_EQ(bounds->size(), colliders.size());
    const auto& ball = apparent.geometry_low_maps[apparent.geometry_by_name.at("ball")];
    // Slot 0 of the ball's run is the real sphere; slots 1 and 2 are its placeholders, and their
    // boxes have equal min and max on each axis.
    for (size_t k = 1; k < 3; ++k) {
        const auto& placeholder = (*bounds)[ball.first_collider + k];
        EXPECT_EQ(placeholder.index, ball.first_collider + k);
        EXPECT_FALSE(placeholder.unbounded);
        for (size_t axis = 0; axis < 3; ++axis) EXPECT_EQ(placeholder.max[axis] - placeholder.min[axis], 0.0f);
    }
}

TEST(MeshVariantSetsTest, RefusedScenes) {
    struct Case {
        const char* what;
        std::function<void(kvr::World&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"unknown set",
         [](kvr::World& w) {
             // The second geom names a valid set, so the error has to come from the first one, and
             // the message identifies it by its name "mesh".
             w.hierarchy.bodies[0].link.geoms.push_back(shaped(ShapeType::Mesh, "vs", "second"));
             w.hierarchy.bodies[0].link.geoms[0].mesh_variant_set = "nope";
         },
         "geom Some(\"mesh\") references unknown mesh variant set 'nope'"},
        {"set on a plane", [](kvr::World& w) { w.hierarchy.geoms.push_back(shaped(ShapeType::Plane, "vs", "floor")); },
         "mesh variant sets are only supported on primitive or mesh geoms"},
        {"scaled variant geometry",
         [](kvr::World& w) {
             // Doubles x alone, which is enough to make the transform differ from the identity.
             w.hierarchy.bodies[0].link.geoms[0].mesh_transform =
                 kvr::tools::affine_trans::LinearTransform::scale(2, 1, 1);
         },
         "geom Some(\"mesh\") with a mesh variant set must not use a non-identity mesh transform: variant candidates "
         "are compiled model-global without geom-local transforms"},
        {"variant mesh not loaded",
         [](kvr::World& w) {
             // No geom refers to "other", yet its sources are still looked up, so an unused set
             // with a missing mesh stops the compile. The next case adds the same missing mesh to
             // "vs", which a collidable geom uses, and there the failure comes from cooking with a
             // different message.
             w.mesh_variant_sets["other"] = {"other", {"ghost"}};
         },
         "Mesh not found in assets: mesh variant set \"other\": source ghost: mesh asset \"ghost\" not loaded"},
        {"collidable variant mesh not loaded",
         [](kvr::World& w) { w.mesh_variant_sets["vs"].meshes.push_back("ghost"); },
         "Mesh cooking failed: mesh source \"ghost\" was not registered in MeshCookingBuilder"},
        {"variant mesh not cooked",
         [](kvr::World& w) {
             // "ghostless" is among the loaded assets, so the lookup succeeds. It fails later
             // because no collidable geom uses a set that contains it, and so no hulls were
             // cooked.
             w.mesh_variant_sets["other"] = {"other", {"ghostless"}};
         },
         "Mesh cooking failed: mesh variant set \"other\": source ghostless has no cooked convex hulls; a variant "
         "source must be referenced by a collidable geom (or named in an explicit contact pair) so collision "
         "artifacts are cooked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world per case, because the edits change it in place and would otherwise pile up
        // and hide which one caused the error.
        kvr::World world = variant_world({shaped(ShapeType::Mesh, "vs", "mesh")});
        c.edit(world);
        auto model = compile::compile_world(world, variant_assets());
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error().display(), c.message);
    }
}

}  // namespace
}  // namespace velorin_hl::testing
