/*
 * Feeds hand-made loader output to cook_mesh_assets and to compile_world, then inspects what comes
 * out. The first tests look at the cooked result directly: which in-file meshes a source selects,
 * how materials and textures are renamed and shared, and which inputs stop the cook or are
 * skipped. The last two go through the whole compile and check that mesh and height-field assets
 * end up as colliders.
 */
#include "velorin_hl/kvr2model/cook_mesh_assets.hpp"

#include <gtest/gtest.h>

#include "../scenes.hpp"
#include "loaded.hpp"
#include "velorin_core/model/asset/convex.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_hl/compile/compile.hpp"

namespace velorin_hl::testing {
namespace {

using kvr::mesh::MeshData;
using kvr::visuals::Material;
using kvr::visuals::Texture;
using kvr2model::AssetLoadOutput;
using kvr2model::AssetPath;
using kvr2model::InFileMeshMaterial;
using kvr2model::LoadedMeshSource;

// The material, if given, refers to the first texture by name. Textures are attached even without
// a material, which the "lonely" case below depends on.
InFileMeshMaterial in_file(MeshData mesh, std::optional<std::string> material = std::nullopt,
                           std::vector<std::string> textures = {}) {
    InFileMeshMaterial out;
    out.mesh = std::move(mesh);
    if (material) {
        Material m;
        m.name = *material;
        if (!textures.empty()) m.texture_name = textures.front();
        out.material = m;
    }
    for (auto& name : textures) {
        Texture t;
        t.name = name;
        t.source = kvr::visuals::texture_source::File{name + ".png"};
        out.textures.push_back(t);
    }
    return out;
}

// Shared by the map entry and the sources that read it; a source finds its meshes through an equal
// key.
const AssetPath kFile{AssetPath::File{"meshes/parts.obj"}, std::nullopt};

// An empty using_meshes selects all meshes of the file; otherwise the names in it are the
// selection.
LoadedMeshSource source(std::string asset, AssetPath key, std::set<std::string> using_meshes = {}) {
    LoadedMeshSource s;
    s.name = std::move(asset);
    s.source = std::move(key);
    s.using_meshes = std::move(using_meshes);
    return s;
}

// meshes/parts.obj: three cubes "a", "b" (material "steel" with texture
// "rust") and "c".
AssetLoadOutput three_mesh_file() {
    AssetLoadOutput loaded;
    // The sizes 1, 2 and 3 differ on purpose: sub_mesh_names later recognises a cube by its upper
    // x bound.
    loaded.meshes_by_source[kFile] = {in_file(cube("a")), in_file(cube("b", 2.0f), "steel", {"rust"}),
                                      in_file(cube("c", 3.0f))};
    return loaded;
}

velor_utils::Result<kvr2model::CookedMeshAssets, compile::CompileError> cook(AssetLoadOutput loaded,
                                                                             const kvr::World& world = {}) {
    // Left empty, so these cooks run without a progress sink.
    compile::progress::ProgressReporter progress;
    return kvr2model::cook_mesh_assets(std::move(loaded), world, {}, progress);
}

std::vector<std::string> sub_mesh_names(const kvr2model::CookedMeshAssets& cooked, const std::string& asset) {
    std::vector<std::string> names;
    auto ref = cooked.meshes.mesh_source(asset);
    EXPECT_TRUE(ref.has_value()) << asset;
    if (!ref) return names;
    // A cube spans 0 to its size, so an upper x bound of 1 means "a", 2 means "b", and other
    // values are taken as "c". This holds only for the cubes of three_mesh_file and others of the
    // same sizes.
    for (size_t i = 0; i < ref->sub_mesh_count(); ++i)
        names.push_back(ref->sub_mesh(i).bounds.max[0] == 1.0f   ? "a"
                        : ref->sub_mesh(i).bounds.max[0] == 2.0f ? "b"
                                                                 : "c");
    return names;
}

TEST(CookMeshAssetsTest, SelectsInFileMeshesAndImportsMaterialsOnce) {
    AssetLoadOutput loaded = three_mesh_file();
    // The third source writes the path with two separators. It equals kFile as a key, so it must
    // reuse the meshes already cooked for that file.
    loaded.mesh_sources = {source("all", kFile), source("only_b", kFile, {"b"}),
                           source("b_again", {AssetPath::File{"meshes//parts.obj"}, std::nullopt}, {"b"})};
    auto cooked = cook(std::move(loaded));
    ASSERT_TRUE(cooked.has_value()) << cooked.error().display();

    EXPECT_EQ(sub_mesh_names(*cooked, "all"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(sub_mesh_names(*cooked, "only_b"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(sub_mesh_names(*cooked, "b_again"), (std::vector<std::string>{"b"}));
    // The three sources refer to 3 + 1 + 1 = 5 sub-meshes, which share these three.
    EXPECT_EQ(cooked->meshes.meshes.size(), 3u);  // one canonical mesh per in-file mesh

    ASSERT_EQ(cooked->materials.size(), 1u);
    // Imported names are prefixed with the file path and "#", which keeps equal names from
    // different files apart. The material's texture reference has to be rewritten the same way, or
    // it would no longer match the key in textures.
    const Material& steel = cooked->materials.at("meshes/parts.obj#steel");
    EXPECT_EQ(steel.texture_name, "meshes/parts.obj#rust");
    ASSERT_EQ(cooked->textures.size(), 1u);
    EXPECT_TRUE(cooked->textures.contains("meshes/parts.obj#rust"));
    EXPECT_TRUE(cooked->meshes.materials.contains("meshes/parts.obj#steel"));
    // mesh_ids index the canonical meshes, and mesh_materials is indexed by the same id. The
    // source "only_b" has a single sub-mesh, so entry 0 is "b".
    const size_t b = cooked->meshes.mesh_source("only_b")->source->mesh_ids[0];
    EXPECT_EQ(cooked->meshes.mesh_materials[b], "meshes/parts.obj#steel");
}

TEST(CookMeshAssetsTest, StoppingFailures) {
    struct Case {
        const char* what;
        // Turns a valid three-mesh file into the failing input, so a case states just what it
        // changes.
        std::function<void(AssetLoadOutput&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"source not loaded",
         [](AssetLoadOutput& l) {
             // No entry of meshes_by_source has this key, so the lookup fails before a mesh is
             // selected.
             l.mesh_sources = {source("ghost", {AssetPath::Memory{"ghost"}, std::nullopt})};
         },
         "Mesh not found in assets: memory:ghost"},
        {"requested mesh not in the file",
         [](AssetLoadOutput& l) {
             // All missing names are reported together, leaving out "a", which exists. They come
             // out in sorted order, "yy" before "zz", whatever order they are written in here.
             l.mesh_sources = {source("x", kFile, {"a", "zz", "yy"})};
         },
         "Asset loading failed: mesh source meshes/parts.obj references missing in-file meshes: {\"yy\", \"zz\"}"},
        {"texture without a name",
         [](AssetLoadOutput& l) {
             // Index 1 is cube "b", the one mesh here that carries a material and a texture.
             l.meshes_by_source[kFile][1].textures[0].name.reset();
             l.mesh_sources = {source("x", kFile)};
         },
         "Asset loading failed: missing texture name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the edit changes it and cook takes it over.
        AssetLoadOutput loaded = three_mesh_file();
        c.edit(loaded);
        auto cooked = cook(std::move(loaded));
        ASSERT_FALSE(cooked.has_value());
        EXPECT_EQ(cooked.error().display(), c.message);
    }
}

TEST(CookMeshAssetsTest, InvalidMeshIsSkippedAndTexturesWithoutMaterialAreNotImported) {
    AssetLoadOutput loaded;
    MeshData flat = cube("flat");
    flat.vertices.clear();  // nothing to canonicalise
    flat.triangles.reset();
    // The emptied mesh is dropped without failing the cook, and the source keeps cube "a". The
    // "lonely" texture hangs on a mesh without a material, so nothing leads to its import.
    loaded.meshes_by_source[kFile] = {in_file(std::move(flat)), in_file(cube("a"), std::nullopt, {"lonely"})};
    loaded.mesh_sources = {source("m", kFile)};
    auto cooked = cook(std::move(loaded));
    ASSERT_TRUE(cooked.has_value()) << cooked.error().display();
    EXPECT_EQ(sub_mesh_names(*cooked, "m"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(cooked->textures.empty());
    EXPECT_TRUE(cooked->materials.empty());
}

// A free body whose only geometry is the mesh asset "box": the loader's answer
// compiles into a hull collider whose runtime index holds the cube's box.
TEST(CookMeshAssetsTest, CompileWorldTakesTheLoadersAnswer) {
    kvr::World world;
    Geometry g;
    g.shape = ShapeType::Mesh;
    g.mesh = "box";
    Link root = link("base");
    root.geoms.push_back(g);
    world.hierarchy.bodies.push_back(body(root, true));
    // The asset name "box" ties three things together: the geometry's mesh, this asset and the
    // loaded source below.
    ASSERT_TRUE(world.assets.add_mesh("box", {kvr::mesh::mesh_source::Buffer{cube("box", 2.0f)}, {}, {}}).has_value());

    AssetLoadOutput loaded;
    const AssetPath key{AssetPath::Memory{"box"}, std::nullopt};
    loaded.meshes_by_source[key] = {in_file(cube("box", 2.0f))};
    loaded.mesh_sources = {source("box", key)};
    std::vector<std::string> stages;
    compile::progress::ProgressReporter progress = [&](const compile::progress::CompileProgress& p) {
        stages.emplace_back(p.stage);
    };
    auto model = compile::compile_world(world, std::move(loaded), compile::default_plugins(), progress);
    ASSERT_TRUE(model.has_value()) << model.error().display();

    // The cube of size 2 reaches from 0 to 2 on each axis, and the hull's bounds must keep that
    // box in the mesh's own frame.
    const auto& index = model->get<velorin_core::model::asset::convex::RuntimeConvexHullIndex>();
    ASSERT_EQ(index.bounds.size(), 1u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(index.bounds[0].min[i], 0.0f);
        EXPECT_FLOAT_EQ(index.bounds[0].max[i], 2.0f);
    }
    const auto& scene = model->get<velorin_core::model::LowPhyScene>();
    ASSERT_EQ(scene.colliders.size(), 1u);
    // The 0 is the hull's index, the same entry whose bounds were checked above.
    EXPECT_EQ(velorin_core::model::collider::describe(scene.colliders[0].shape), "ConvexHull(0)");
    EXPECT_TRUE(model->contains<model::mesh::MeshModelSet>());
    // Comparing the full list means that an event from another stage would fail the test.
    EXPECT_EQ(stages, (std::vector<std::string>{"compile", "compile"}));  // no decomposition ran
}

TEST(CookMeshAssetsTest, HeightFieldsPassThroughToColliders) {
    kvr::World world;
    Geometry ground;
    ground.shape = ShapeType::HField;
    ground.hfield = "terrain";
    world.hierarchy.geoms.push_back(ground);

    // A function and not a value, because both compiles below consume their loader output.
    auto with_field = [] {
        velorin_core::model::hfield::HField field;
        field.asset_name = "terrain";
        field.nrow = field.ncol = 2;
        // One height per grid point, 2 * 2 = 4; the largest, 1, is also the top of the local box.
        field.heights = {0, 0, 0, 1};
        field.local_box = {{{-1, -1, -1000}}, {{1, 1, 1}}};
        AssetLoadOutput loaded;
        loaded.hfields = velorin_core::model::hfield::HFieldAssets(std::vector{field});
        return loaded;
    };
    auto model = compile::compile_world(world, with_field());
    ASSERT_TRUE(model.has_value()) << model.error().display();
    const auto& scene = model->get<velorin_core::model::LowPhyScene>();
    ASSERT_EQ(scene.colliders.size(), 1u);
    // The expected text comes from describing a shape with index 0, the only field loaded, so the
    // test does not fix the wording.
    EXPECT_EQ(velorin_core::model::collider::describe(scene.colliders[0].shape),
              velorin_core::model::collider::describe(velorin_core::model::collider::shape::HField{0}));
    EXPECT_EQ(model->get<velorin_core::model::hfield::HFieldAssets>().assets.size(), 1u);

    // Only the geometry's reference changes and the loader still supplies "terrain", so the name
    // cannot be resolved and the compile fails instead of leaving the collider out.
    world.hierarchy.geoms[0].hfield = "cliff";
    auto missing = compile::compile_world(world, with_field());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "hfield not found in kvr assets: cliff");
}

}  // namespace
}  // namespace velorin_hl::testing
