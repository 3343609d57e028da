/*
 * Follows mesh cooking from registration to finished artifacts. A builder first canonicalizes a
 * sub-mesh to get an id and then registers that id under an asset name with a config. Collecting
 * requests turns the scene's geometries into instance requests that point at shared cook requests,
 * and build cooks those into artifacts. The tests check each stage for sharing, order and error
 * text, and call cook_mesh_request directly for its fallback outcomes. Since build consumes the
 * builder, checks on its registrations come before it.
 */
#include "velorin_mesh_cooking/pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"

namespace velorin_mesh_cooking::pipeline {
namespace {

using korvane_scene_descriptor::tools::affine_trans::linear_transform::Scale;
using Shape = CollisionGeometry::Shape;
using Policy = MeshCollisionCookPolicy;

const AssetPath kFile{AssetPath::File{"/m/parts.obj"}, std::nullopt};

// Both collision masks are set because a geometry with zero masks is passed over when requests are
// collected, unless a contact pair names it.
CollisionGeometry geometry(std::string mesh, Shape shape = Shape::Mesh, std::optional<LinearTransform> transform = {}) {
    CollisionGeometry g;
    g.shape = shape;
    g.mesh = std::move(mesh);
    g.mesh_transform = std::move(transform);
    g.collide_group = 1;
    g.collide_with = 1;
    return g;
}

// One cube sub-mesh registered under each asset name with the given configs.
MeshCookingBuilder builder_with(const std::vector<std::pair<std::string, CookingConfig>>& assets,
                                const std::string& submesh = "cube") {
    MeshCookingBuilder builder;
    for (const auto& [asset, config] : assets) {
        // The path is the same for each asset, so the assets share one canonical mesh with id 0.
        auto id = builder.canonicalize(canonical_path(kFile, submesh), asset, submesh, testing::cube());
        // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(id.has_value());
        EXPECT_TRUE(builder.register_source_mesh(asset, *id, config).has_value());
    }
    return builder;
}

TEST(MeshCookingBuilderTest, RegistrationSharesCanonicalMeshesAndKeepsTheFirstConfig) {
    MeshCookingBuilder builder = builder_with({{"a", {}}, {"b", {}}});
    EXPECT_EQ(builder.meshes().size(), 1u);
    EXPECT_EQ(builder.meshes()[0].name, "/m/parts.obj#cube");
    EXPECT_EQ(builder.registrations().at("a").info.mesh_ids, std::vector<size_t>{0});
    EXPECT_EQ(builder.registrations().at("b").info.mesh_ids, std::vector<size_t>{0});

    // Registering the same mesh with an equal config again is accepted and adds no second id.
    EXPECT_TRUE(builder.register_source_mesh("a", 0, {}).has_value());
    EXPECT_EQ(builder.registrations().at("a").info.mesh_ids.size(), 1u);
    // A different policy or a different transform is a conflict, and the first config stays in
    // force after both attempts.
    auto conflict = builder.register_source_mesh("a", 0, {{}, Policy::ConvexDecomposition});
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error().display(), "mesh source \"a\" was registered with conflicting cooking config");
    auto scaled = builder.register_source_mesh("a", 0, {{LinearTransform{Scale{{2, 1, 1}}}, {}}, Policy::Default});
    EXPECT_FALSE(scaled.has_value());
    EXPECT_EQ(builder.registrations().at("a").policy, Policy::Default);

    testing::MeshData broken = testing::cube();
    // Three normals for eight vertices make canonicalizing fail. The error wraps the inner text
    // with the asset and submesh, and no mesh is added to the builder.
    broken.normal = std::vector<testing::Vec3f>(3);
    auto failed = builder.canonicalize(canonical_path(kFile, "bad"), "c", "bad", broken);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(),
              "failed to canonicalize mesh source \"c\" submesh \"bad\": mesh \"/m/parts.obj#bad\" has inconsistent "
              "normal length: 3, expected 8");
    EXPECT_EQ(builder.meshes().size(), 1u);
}

TEST(MeshCookingBuilderTest, RequestsAreSharedPerMeshTransformAndPolicy) {
    // This registered scale of 2 on x combines with the geometry's 0.5 to the identity, so "wide"
    // can share the untransformed request.
    const CookingConfig doubled_x{{LinearTransform{Scale{{2, 1, 1}}}, {}}, Policy::Default};
    MeshCookingBuilder builder = builder_with({{"a", {}}, {"b", {}}, {"wide", doubled_x}});
    CookingScene scene;
    CollisionGeometry hidden = geometry("a");
    hidden.name = "hidden";
    hidden.collide_group = hidden.collide_with = 0;
    // Six geometries shrink to four instances and two cook requests. The hidden one is skipped,
    // and the scale of (1, 1, 1) counts as no transform and so repeats the first. The first three
    // instances share request 0, and the Sdf shape needs its own.
    scene.geometries = {
        geometry("a"), geometry("a", Shape::Mesh, LinearTransform{Scale{{1, 1, 1}}}),       geometry("b"),
        hidden,        geometry("wide", Shape::Mesh, LinearTransform{Scale{{0.5f, 1, 1}}}), geometry("a", Shape::Sdf),
    };
    auto collected = request::collect_mesh_cook_requests(builder.registrations(), scene);
    ASSERT_TRUE(collected.has_value());
    ASSERT_EQ(collected->requests.size(), 2u);
    EXPECT_EQ(collected->requests[0].source, "a");
    EXPECT_FALSE(collected->requests[0].transform.has_value());
    EXPECT_EQ(collected->requests[1].policy, Policy::Sdf);
    ASSERT_EQ(collected->instance_requests.size(), 4u);  // a, b, wide × 0.5, a as a field
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(collected->instance_requests[i].second, std::vector<size_t>{0});

    // A contact pair that names the geometry brings it in despite its zero masks.
    scene.contact_pair_geometry_names.insert("hidden");
    scene.geometries = {hidden};
    EXPECT_EQ(request::collect_mesh_cook_requests(builder.registrations(), scene)->requests.size(), 1u);

    auto cooked =
        std::move(builder).build(CookingScene{{geometry("a"), geometry("b"), geometry("a", Shape::Sdf)}, {}, {}}, {});
    ASSERT_TRUE(cooked.has_value()) << cooked.error().display();
    const auto& artifacts = cooked->artifacts;
    ASSERT_EQ(artifacts.instances.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<artifact::SingleConvex>(artifacts.instances[0]));
    EXPECT_TRUE(std::holds_alternative<artifact::Sdf>(artifacts.instances[1]));
    // The last part of the key is true for the Sdf shape, so "a" can have both a convex and a
    // field instance.
    EXPECT_EQ(artifacts.instance_ids_by_mesh.at({"b", std::nullopt, false}), std::vector<size_t>{0});
    EXPECT_EQ(artifacts.instance_ids_by_mesh.at({"a", std::nullopt, true}), std::vector<size_t>{1});
    // Counts registered assets, not used ones: "wide" is in no geometry of this scene.
    EXPECT_EQ(cooked->canonical_meshes.sources.size(), 3u);
}

TEST(MeshCookingBuilderTest, VariantSetsAddTheirMeshesUntransformed) {
    MeshCookingBuilder builder = builder_with({{"a", {}}, {"b", {}}});
    CollisionGeometry box;
    box.collide_group = 1;
    box.mesh_variant_set = "parts";
    // The set lists "b" twice, yet gives one instance per name in order of first use. Both names
    // lead to the same mesh, so one request remains, and it carries the name met first.
    CookingScene scene{{box}, {}, {{"parts", {"b", "a", "b"}}}};
    auto collected = request::collect_mesh_cook_requests(builder.registrations(), scene);
    ASSERT_TRUE(collected.has_value());
    ASSERT_EQ(collected->instance_requests.size(), 2u);
    EXPECT_EQ(collected->instance_requests[0].first, (key::MeshInstanceKey{"b", std::nullopt, false}));
    EXPECT_EQ(collected->instance_requests[1].first, (key::MeshInstanceKey{"a", std::nullopt, false}));
    EXPECT_EQ(collected->requests.size(), 1u);
    EXPECT_EQ(collected->requests[0].source, "b");
}

TEST(MeshCookingBuilderTest, CollectionErrors) {
    // The asset's policy is Sdf, so a Mesh shape has no convex form to use and is refused, while
    // the Sdf shape at the end is accepted.
    MeshCookingBuilder builder = builder_with({{"field", {{}, Policy::Sdf}}});
    struct Case {
        CollisionGeometry geometry;
        const char* message;
    };
    CollisionGeometry unnamed = geometry("x");
    // Removes the name after construction, which tests a missing name apart from an unknown one.
    unnamed.mesh.reset();
    const Case cases[] = {
        {geometry("missing"), "mesh source \"missing\" was not registered in MeshCookingBuilder"},
        {geometry("field"),
         "mesh geom Mesh references mesh source \"field\" whose default collision cooking policy Sdf does not provide "
         "a "
         "compatible convex path"},
        {unnamed, "mesh path is not specified"},
    };
    for (const Case& c : cases) {
        auto collected =
            request::collect_mesh_cook_requests(builder.registrations(), CookingScene{{c.geometry}, {}, {}});
        ASSERT_FALSE(collected.has_value()) << c.message;
        EXPECT_EQ(collected.error().display(), c.message);
    }
    EXPECT_TRUE(request::collect_mesh_cook_requests(builder.registrations(),
                                                    CookingScene{{geometry("field", Shape::Sdf)}, {}, {}})
                    .has_value());
}

TEST(MeshCookingBuilderTest, DecompositionCooksPartsAndReportsProgress) {
    const CookingConfig decompose{{}, Policy::ConvexDecomposition};
    MeshCookingBuilder builder;
    for (const char* name : {"p", "q", "r"}) {
        // The letters p, q and r give cubes of size 1, 2 and 3 under separate paths, so three
        // requests are cooked and none is shared.
        auto id =
            builder.canonicalize(canonical_path(kFile, name), name, name, testing::cube(1.0f + float(name[0] - 'p')));
        ASSERT_TRUE(builder.register_source_mesh(name, *id, decompose).has_value());
    }
    std::vector<float> progress;
    auto cooked = std::move(builder).build(CookingScene{{geometry("p"), geometry("q"), geometry("r")}, {}, {}}, {},
                                           [&](float fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(cooked.has_value());
    // One call comes before any cooking and one after each request, so three requests report four
    // fractions.
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
    // A cube is convex: one part each.
    ASSERT_EQ(cooked->artifacts.instances.size(), 3u);
    for (const auto& instance : cooked->artifacts.instances) {
        ASSERT_TRUE(std::holds_alternative<artifact::ConvexDecomposition>(instance));
        const auto& range = std::get<artifact::ConvexDecomposition>(instance);
        // The range is half-open, so a difference of 1 means a single hull.
        EXPECT_EQ(range.end - range.start, 1u);
    }
}

TEST(MeshCookingBuilderTest, CombinedTransformsThatCancelShareTheUntransformedRequest) {
    // An empty result stands for the identity, here 2 × 0.5 = 1 on x. It is what lets such a pair
    // use the same request as a plain mesh.
    EXPECT_FALSE(request::combine_transforms(LinearTransform{Scale{{2, 1, 1}}}, LinearTransform{Scale{{0.5f, 1, 1}}})
                     .has_value());
    // A quarter turn about z and its inverse, given as full matrices, must cancel as well.
    const auto rotated = request::combine_transforms(
        LinearTransform{
            korvane_scene_descriptor::tools::affine_trans::linear_transform::Linear{{0, -1, 0, 1, 0, 0, 0, 0, 1}}},
        LinearTransform{
            korvane_scene_descriptor::tools::affine_trans::linear_transform::Linear{{0, 1, 0, -1, 0, 0, 0, 0, 1}}});
    EXPECT_FALSE(rotated.has_value());
    // A scale times an identity matrix must still be recognised as a scale, even though one factor
    // was given in matrix form.
    const auto product = request::combine_transforms(
        LinearTransform{Scale{{2, 3, 4}}},
        LinearTransform{
            korvane_scene_descriptor::tools::affine_trans::linear_transform::Linear{{1, 0, 0, 0, 1, 0, 0, 0, 1}}});
    ASSERT_TRUE(product.has_value());
    EXPECT_TRUE(product->is_scale());
}

TEST(CookMeshRequestTest, TinyMeshesKeepASlabAndTransformsApply) {
    toolkit::diag::CookingDiag diag;
    // Only supplies the unit cube, as meshes()[0], for the scaled calls further down.
    MeshCookingBuilder builder = builder_with({{"big", {}}});
    // A plate thinner than the gate keeps a 0.001 slab; a box too small even
    // as a slab gets nothing.
    testing::MeshData plate = testing::cube();
    // Leaves the plate 0.0005 thick, with its middle at z = 0.00025.
    for (auto& v : plate.vertices) v[2] *= 0.0005f;
    auto thin = toolkit::canonicalize::canonicalize_mesh({plate.vertices, "plate", plate.triangles});
    ASSERT_TRUE(thin.has_value());
    auto slab = cook_mesh_request({"plate", std::nullopt, 0, Policy::Default}, thin->mesh, {}, diag);
    ASSERT_TRUE(std::holds_alternative<outcome::BoxFallback>(slab));
    // The slab is centred on the plate, so its top is the middle plus half of 0.001: 0.00075.
    EXPECT_FLOAT_EQ(std::get<outcome::BoxFallback>(slab).hull.aabb_max[2], 0.00025f + 0.0005f);
    EXPECT_EQ(diag.count(toolkit::diag::CookingDiagKind::TinyDegenerateGateSlabKept), 1u);

    // The triangles can come from the unit cube because the index list does not depend on the
    // size.
    auto tiny =
        toolkit::canonicalize::canonicalize_mesh({testing::cube(0.004f).vertices, "tiny", testing::cube().triangles});
    ASSERT_TRUE(tiny.has_value());
    auto nothing = cook_mesh_request({"tiny", std::nullopt, 0, Policy::Default}, tiny->mesh, {}, diag);
    EXPECT_TRUE(std::holds_alternative<outcome::Empty>(nothing));
    EXPECT_EQ(diag.count(toolkit::diag::CookingDiagKind::AabbFallbackIgnored), 1u);

    // The request's transform is applied while cooking: the unit cube's x maximum goes from 1 to
    // 3. The distance field below must show the same bound.
    auto scaled = cook_mesh_request({"big", LinearTransform{Scale{{3, 1, 1}}}, 0, Policy::Default}, builder.meshes()[0],
                                    {}, diag);
    ASSERT_TRUE(std::holds_alternative<outcome::SingleHull>(scaled));
    EXPECT_FLOAT_EQ(std::get<outcome::SingleHull>(scaled).hull.aabb_max[0], 3.0f);

    auto field =
        cook_mesh_request({"big", LinearTransform{Scale{{3, 1, 1}}}, 0, Policy::Sdf}, builder.meshes()[0], {}, diag);
    ASSERT_TRUE(std::holds_alternative<outcome::DistanceField>(field));
    EXPECT_FLOAT_EQ(std::get<outcome::DistanceField>(field).octree.mesh_bound.max[0], 3.0f);

    // All four points have z = 0, so the bound has no height. The fixture helper is used because
    // canonicalize_mesh is not needed to build it.
    toolkit::canonical_mesh::CanonicalMesh flat =
        testing::canonical_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    auto failed_field = cook_mesh_request({"flat", std::nullopt, 0, Policy::Sdf}, flat, {}, diag);
    // The failure arrives as one of the outcome's alternatives, not as a separate error result, so
    // callers must test for it like the others.
    ASSERT_TRUE(std::holds_alternative<error::MeshCookingError>(failed_field));
    EXPECT_EQ(
        std::get<error::MeshCookingError>(failed_field).display(),
        "failed to cook SDF octree for mesh \"flat\": SDF octree mesh bound must have positive size on every axis");
}

}  // namespace
}  // namespace velorin_mesh_cooking::pipeline
