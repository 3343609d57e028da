// Mesh triangulation, subsets and their checks; materials from shader
// inputs and from MDL module files.

#include <gtest/gtest.h>

#include "stage_world.hpp"
#include "usd2kvr/mdl.hpp"

namespace usd2kvr {
namespace {

namespace kvr = korvane_scene_descriptor;
using test::StageFolder;

// Point i sits at (i % 3, i / 3, 0), a grid three wide, so point 5 is (2, 1, 0). Points 0, 1 and 2
// lie on one line: a triangle over them has no area, and the tests below still expect it to be
// kept. The children text goes inside the prim, after its attributes.
std::string mesh(const std::string& counts, const std::string& indices, int points, const std::string& children = "") {
    std::string pts;
    for (int i = 0; i < points; ++i) pts += fmt::format("{}({}, {}, 0)", i ? ", " : "", i % 3, i / 3);
    return fmt::format("#usda 1.0\ndef Mesh \"M\" {{\n int[] faceVertexCounts = [{}]\n int[] faceVertexIndices = [{}]\n"
                       " point3f[] points = [{}]\n{}\n}}\n",
                       counts, indices, pts, children);
}

// Ends in a newline so that several subsets can be joined with +. The indices count faces of the
// mesh, not points or corners.
std::string subset(const char* name, const char* faces) {
    return fmt::format("def GeomSubset \"{}\" {{ uniform token elementType = \"face\" uniform token familyName = "
                       "\"materialBind\" int[] indices = [{}] }}\n",
                       name, faces);
}

// The reference points into the world, so the world must outlive it. A missing key or a source
// that is not a Buffer throws.
const kvr::mesh::MeshData& data_of(const kvr::World& world, const std::string& key) {
    return std::get<kvr::mesh::mesh_source::Buffer>(world.assets.meshes.at(key).source).data;
}

TEST(MeshConversion, FansAndTopologyChecks) {
    StageFolder folder;
    auto quad = folder.convert(mesh("4", "0, 1, 2, 3", 4));
    ASSERT_TRUE(quad) << quad.error();
    // The key carries the approximation ("none" without one) and the prim path. The number before
    // the path equals the length of the text after it: 2 for "/M", 17 for "parts/tri.usda#/M"
    // further down.
    const auto& tris = *data_of(*quad, "mesh-whole:none:2:/M").triangles;
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0].data, (std::array<std::uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(tris[1].data, (std::array<std::uint32_t, 3>{0, 2, 3}));
    // The two-corner face yields no triangle, yet its corners still count: 3 + 2 covers the five
    // indices. The temporary world lives until the end of this statement, long enough for size().
    EXPECT_EQ(data_of(*folder.convert(mesh("3, 2", "0, 1, 2, 0, 1", 3)), "mesh-whole:none:2:/M").triangles->size(), 1u);

    struct Case {
        std::string stage;
        const char* message;
    };
    // The messages are compared whole. Counts 3 + 3 want six indices and get five; 2 + 2 covers
    // its four but makes no triangle; index 8 is the first one past 8 points; face 0 is claimed by
    // both subsets; face 5 does not exist among two faces.
    const Case cases[] = {
        {mesh("3, 3", "0, 1, 2, 0, 1", 3), "faceVertexCounts does not cover faceVertexIndices on mesh /M"},
        {mesh("2, 2", "0, 1, 1, 2", 3), "empty mesh /M: no triangles after triangulation"},
        {mesh("3", "0, 1, -1", 3), "negative faceVertexIndices value on mesh /M"},
        {mesh("3", "0, 1, 8", 8), "faceVertexIndices value 8 is out of range for mesh /M with 8 points"},
        {mesh("3, 3", "0, 1, 2, 0, 2, 3", 4, subset("a", "0") + subset("b", "0, 1")),
         "overlapping GeomSubset face index 0 on mesh /M"},
        {mesh("3, 3", "0, 1, 2, 0, 2, 3", 4, subset("a", "5")), "GeomSubset face index 5 is out of range for mesh /M"},
        {"#usda 1.0\ndef Mesh \"M\" { int[] faceVertexCounts = [3] }\n", "mesh /M is missing points"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder.error_of(c.stage), c.message) << c.stage;
}

TEST(MeshConversion, SubsetsAndRemainderGetCompactVertexLists) {
    StageFolder folder;
    // Four triangles over six points; A = {0, 1}, B = {3}, face 2 left over.
    auto world = folder.convert(mesh("3, 3, 3, 3", "0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5", 6,
                                     subset("A", "0, 1") + subset("B", "3")));
    ASSERT_TRUE(world) << world.error();
    std::vector<std::string> names;
    for (const auto& g : world->hierarchy.geoms) names.push_back(*g.name);
    // No collider and no body to weigh: no whole-mesh geometry, only the visual parts.
    EXPECT_EQ(names, (std::vector<std::string>{"/M/A", "/M/B", "/M"}));
    // Subsets come first in file order, then the leftover faces under the mesh's own path. A
    // visual part has an empty collision mask and no mass.
    const auto& a = world->hierarchy.geoms[0];
    EXPECT_EQ(a.collision_mask, (kvr::multibody::geom::CollisionMask{0, 0}));
    EXPECT_EQ(a.inertial.mass, 0.0f);
    const auto& a_data = data_of(*world, *a.mesh);
    // Faces 0 and 1 use points 0, 1, 2 and 1, 2, 3: points 1 and 2 are stored once, which leaves
    // four vertices out of six.
    EXPECT_EQ(a_data.vertices.size(), 4u);
    EXPECT_EQ(a_data.triangles->size(), 2u);
    // Face 2 uses points 2, 3 and 4. Point 2 stands at (2, 0, 0) on the grid, so the first vertex
    // shows where the renumbering starts.
    const auto& rest = data_of(*world, *world->hierarchy.geoms[2].mesh);
    EXPECT_EQ(rest.vertices.size(), 3u);
    EXPECT_EQ(rest.vertices[0], (kvr::Vec3{{2, 0, 0}}));  // point 2 renumbered first
}

TEST(MeshConversion, PrimsReferencingOneMeshShareItsAsset) {
    StageFolder folder;
    folder.write("parts/tri.usda", mesh("3", "0, 1, 2", 3));
    auto world = folder.convert(R"(#usda 1.0
def Mesh "a" ( references = @parts/tri.usda@</M> ) {}
def Mesh "b" ( references = @parts/tri.usda@</M> ) {}
def Mesh "c" ( references = @parts/tri.usda@</M> prepend apiSchemas = ["PhysicsCollisionAPI", "PhysicsMeshCollisionAPI"] ) {
    uniform token physics:approximation = "convexDecomposition"
}
)");
    ASSERT_TRUE(world) << world.error();
    ASSERT_EQ(world->hierarchy.geoms.size(), 3u);
    // The key names the layer and prim that the mesh comes from, not the referencing prim, which
    // is why /a and /b meet in one asset.
    EXPECT_EQ(world->hierarchy.geoms[0].mesh, "mesh-whole:none:17:parts/tri.usda#/M");
    EXPECT_EQ(world->hierarchy.geoms[1].mesh, world->hierarchy.geoms[0].mesh);
    EXPECT_EQ(world->hierarchy.geoms[2].mesh, "mesh-whole:convexDecomposition:17:parts/tri.usda#/M");
    // Three geoms, two assets: the cooking policy is stored on the asset, so /c needs its own copy
    // of the same triangles.
    ASSERT_EQ(world->assets.meshes.size(), 2u);
    EXPECT_EQ(world->assets.meshes.at(*world->hierarchy.geoms[2].mesh).collision_cooking,
              kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition);
}

TEST(MaterialConversion, ShaderInputsAndMdlModules) {
    StageFolder folder;
    // These three bytes are no picture; the conversion passes on the path without decoding the
    // file.
    folder.write("mdl/tex/red.png", "png");
    // The open bracket and the commas inside the comments would upset the argument splitting if
    // comments were not removed first.
    folder.write("mdl/Red.mdl", R"(mdl 1.4;
import ::OmniPBR;
// a comment, (with a bracket
export material Red(*) = OmniPBR(
    diffuse_color_constant: color(0.8f, 0.1f, 0.1f),  /* inline, comment */
    diffuse_texture: texture_2d("./tex/red.png", ::tex::gamma_srgb),
    reflection_roughness_constant: 0.4f
);
export material TooBright(*) = OmniPBR(diffuse_color_constant: color(1.2, 0.1, 0.1));
export material Glass(*) = mdl::OmniGlass::OmniGlass(glass_color: color(0.1, 0.2, 0.3));
)");
    const std::string looks = R"(
def Material "Mdl" { def Shader "S" { asset info:mdl:sourceAsset = @mdl/Red.mdl@ token info:mdl:sourceAsset:subIdentifier = "Red" } }
def Material "Glass" { def Shader "S" { asset info:mdl:sourceAsset = @mdl/Red.mdl@ token info:mdl:sourceAsset:subIdentifier = "Glass" } }
def Material "Preview" { def Shader "S" { uniform token info:id = "UsdPreviewSurface" color3f inputs:diffuseColor = (0.2, 0.4, 0.6) } }
def Material "Clamped" { def Shader "S" { uniform token info:id = "x" color3f inputs:diffuse_color_constant = (1.5, -0.2, 0.3) } }
def Material "NoId" { def Shader "S" { color3f inputs:diffuseColor = (0.2, 0.4, 0.6) } }
)";
    auto world = folder.convert("#usda 1.0\n" + looks);
    ASSERT_TRUE(world) << world.error();
    const auto& materials = world->assets.materials;
    // Five materials, four results, keyed by shader path: the shader in NoId has neither an
    // info:id nor an MDL source, so it is skipped.
    EXPECT_EQ(materials.size(), 4u);
    EXPECT_FALSE(materials.contains("/NoId/S"));
    EXPECT_EQ(materials.at("/Mdl/S").color.rgba, (std::array<float, 4>{0.8f, 0.1f, 0.1f, 1.0f}));
    // The texture path is resolved against the module's folder, not the stage's, and its "./" is
    // dropped.
    EXPECT_EQ(materials.at("/Mdl/S").texture_name, (folder.dir() / "mdl/tex/red.png").string());
    EXPECT_EQ(materials.at("/Glass/S").color.rgba, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(materials.at("/Glass/S").texture_name);
    const auto& preview = materials.at("/Preview/S");
    EXPECT_EQ(preview.color.rgba, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
    // The shader sets just a colour, so roughness and metallic show their defaults.
    EXPECT_EQ(preview.roughness, 0.5f);
    EXPECT_EQ(preview.metallic, 0.0f);
    // Shader inputs are clamped to 0..1, here 1.5 to 1 and -0.2 to 0, while the same excess in an
    // MDL module is an error, as the last check shows.
    EXPECT_EQ(materials.at("/Clamped/S").color.rgba, (std::array<float, 4>{1.0f, 0.0f, 0.3f, 1.0f}));

    EXPECT_EQ(folder.error_of("#usda 1.0\ndef Material \"M\" { def Shader \"S\" { asset info:mdl:sourceAsset = @mdl/Red.mdl@ "
                              "token info:mdl:sourceAsset:subIdentifier = \"TooBright\" } }\n"),
              "Color must be in the range 0.0..=1.0:[1.2, 0.1, 0.1, 1.0]");
}

TEST(MaterialConversion, MdlArgumentScanning) {
    using mdl::parse_material;
    const std::filesystem::path file = "/m/a.mdl";
    // Gives nullopt both when the material is not found and when it has no usable colour.
    auto colour = [&](const char* call) {
        auto m = parse_material(mdl::strip_comments(std::string("export material A(*) = ") + call), "A", file);
        return m ? m->color : std::nullopt;
    };
    EXPECT_EQ(colour("OmniPBR(diffuse_color_constant: color(0.5))"), std::nullopt);
    // The trailing comma counts as a fourth, empty argument, so the colour is dropped.
    EXPECT_EQ(colour("OmniPBR(diffuse_color_constant: color(1.0, 0.5, 0.25,))"), std::nullopt);
    // Commas within quotes do not split arguments, and float3 is accepted like color.
    EXPECT_EQ(colour("OmniPBR(x: \"a, b\", /* c, d */ diffuse_color_constant: float3(0.1, 0.2, 0.3))"),
              (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    // A texture call without arguments leaves the texture unset, but the material itself still
    // parses.
    auto empty = parse_material("export material A(*) = OmniPBR(diffuse_texture: texture_2d())", "A", file);
    EXPECT_FALSE(empty->texture);
    EXPECT_FALSE(parse_material("export material B(*) = OmniPBR()", "A", file));
}

}  // namespace
}  // namespace usd2kvr
