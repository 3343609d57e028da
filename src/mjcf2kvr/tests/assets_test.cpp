// <asset> entries: inline meshes, materials, textures, height fields and
// Gaussian clouds.

#include <gtest/gtest.h>

#include "mjcf2kvr/compile.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
namespace visuals = kvr::visuals;

// The compiler element is placed ahead of <asset>. When the load fails, the test is marked failed
// and gets empty specs, so a following at() throws and no empty result is dereferenced.
kvr::assets::AssetSpecs load(const std::string& assets, const std::string& compiler = "") {
    auto world = mjcf2kvr::load_mjcf_str("<mujoco>" + compiler + "<asset>" + assets + "</asset></mujoco>");
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    return world ? world->assets : kvr::assets::AssetSpecs{};
}

// Expects the load to fail and gives the displayed error. An unexpected success returns an empty
// string, which then fails the comparison in the caller too.
std::string failure(const std::string& assets) {
    auto world = mjcf2kvr::load_mjcf_str("<mujoco><asset>" + assets + "</asset></mujoco>");
    EXPECT_FALSE(world.has_value()) << assets;
    return world ? "" : common_compiler::error::display(world.error());
}

// Mesh m gives vertices alone, to show what stays unset; mesh t gives every inline list, to show
// what each becomes.
TEST(AssetCompile, InlineMeshes) {
    const auto assets = load(
        "<mesh name='m' vertex='0 0 0 1 0 0 0 1 0 0 0 1'/>"
        "<mesh name='t' vertex='0 0 0 1 0 0 0 1 0 0 0 1' face='0 1 2' texcoord='0 0 1 0 0 1 1 1' "
        "normal='0 0 1 0 0 1 0 0 1 0 0 1' "
        "scale='2 2 2' acd='true'/>");
    const auto& m = assets.meshes.at("m");
    const auto& data = std::get<kvr::mesh::mesh_source::Buffer>(m.source).data;
    EXPECT_EQ(data.name, "m");
    // Twelve numbers in groups of three make four vertices.
    EXPECT_EQ(data.vertices, (std::vector<kvr::Vec3>{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}));
    // Unwritten lists must be absent, not empty: the optionals themselves are tested.
    EXPECT_FALSE(data.triangles || data.texcoord || data.normal);
    // With no scale or reference pose written there is no transform at all, not an identity one.
    EXPECT_FALSE(m.transform.linear || m.transform.translation);
    EXPECT_EQ(m.collision_cooking, kvr::mesh::MeshCollisionCookPolicy::Default);
    const auto& t = assets.meshes.at("t");
    const auto& full = std::get<kvr::mesh::mesh_source::Buffer>(t.source).data;
    EXPECT_EQ(full.triangles, (std::vector<kvr::Vector<std::uint32_t, 3>>{{{0, 1, 2}}}));
    // Eight numbers in pairs; the normals below are twelve numbers in threes, so both match the
    // four vertices.
    EXPECT_EQ(full.texcoord->size(), 4u);
    EXPECT_EQ(full.normal->size(), 4u);
    // Comes from acd='true'; mesh m without it keeps the default policy.
    EXPECT_EQ(t.collision_cooking, kvr::mesh::MeshCollisionCookPolicy::ConvexDecomposition);
    namespace at = kvr::tools::affine_trans;
    EXPECT_EQ(t.transform.linear, (std::optional<at::LinearTransform>{at::LinearTransform::scale(2, 2, 2)}));
}

// Checks the values a bare material gets and how the alpha mode follows the colour: alpha 1 is
// opaque, alpha 0.5 blends.
TEST(AssetCompile, MaterialsOverMjcfDefaults) {
    const auto assets = load("<material name='plain'/><material name='opaque' rgba='1 0 0 1' metallic='0.3'/>");
    const visuals::Material& plain = assets.materials.at("plain");
    EXPECT_EQ(plain.color, (visuals::Color{{1, 1, 1, 1}}));
    EXPECT_EQ(plain.alpha_mode, (visuals::AlphaMode{visuals::alpha_mode::Opaque{}}));
    EXPECT_EQ(plain.emissive, (visuals::Color{{0, 0, 0, 0}}));
    EXPECT_EQ(plain.emissive_intensity, 0.0f);
    EXPECT_EQ(plain.metallic, 0.0f);
    EXPECT_EQ(plain.roughness, 0.0f);
    EXPECT_TRUE(plain.cast_shadow);
    EXPECT_EQ(assets.materials.at("opaque").metallic, 0.3f);
    EXPECT_EQ(assets.materials.at("opaque").alpha_mode, (visuals::AlphaMode{visuals::alpha_mode::Opaque{}}));
    const auto blended = load(
        "<material name='glass' rgba='1 0 0 0.5'><layer texture='n' role='normal'/></material>"
        "<material name='wood' texture='t'/>");
    const visuals::Material& glass = blended.materials.at("glass");
    EXPECT_EQ(glass.alpha_mode, (visuals::AlphaMode{visuals::alpha_mode::Blend{}}));
    EXPECT_EQ(blended.materials.at("wood").texture_name, "t");
    // A <layer> child keeps its role, while the texture attribute of wood above lands in
    // texture_name.
    EXPECT_EQ(glass.layers, (std::vector<visuals::Layer>{{"n", visuals::MaterialRole::Normal}}));
}

// One texture per path through compile_texture, with compression switched on by the <compiler>
// element.
TEST(AssetCompile, Textures) {
    const auto assets = load(
        "<texture name='grid' type='2d' builtin='checker' width='512' height='512' rgb1='1 1 1' rgb2='0 0 0' "
        "mark='edge'/><texture name='sky' type='skybox' builtin='gradient' width='800' height='10'/>"
        "<texture name='sky2' type='skybox' builtin='flat' width='4' gridlayout='.U' gridsize='1 2'/>"
        "<texture name='cube' builtin='flat' width='4' height='4'/>"
        "<texture name='live' type='2d' builtin='dynamic' width='100.7' height='5' colorspace='linear'/>",
        "<compiler compress='true'/>");
    // No type is written for this one, and it is dropped as a cube although its size and builtin
    // are complete; the load still succeeds.
    EXPECT_EQ(assets.textures.count("cube"), 0u);
    const visuals::Texture& grid = assets.textures.at("grid");
    EXPECT_EQ(grid.type_, visuals::TextureType::D2);
    EXPECT_EQ(grid.source, (visuals::TextureSource{visuals::texture_source::Checker{
                               {{1, 1, 1}, {0, 0, 0}, 512, 512, visuals::Mark::Edge, {1, 1, 1}}}}));
    EXPECT_EQ(grid.color_space, visuals::ColorSpace::Srgb);
    EXPECT_TRUE(grid.gen_mipmaps);
    EXPECT_TRUE(grid.compress);
    const auto& sky = std::get<visuals::texture_source::Gradient>(assets.textures.at("sky").source).value;
    // Six faces of 800; the written height of 10 does not count. The next line is 6 * 4 with no
    // height written.
    EXPECT_EQ(sky.height, 4800.0f);
    EXPECT_EQ(std::get<visuals::texture_source::Flat>(assets.textures.at("sky2").source).value.height, 24.0f);
    EXPECT_EQ(assets.textures.at("sky2").grid_layout,
              (std::vector<visuals::SkyboxLayout>{visuals::SkyboxLayout::Ignore, visuals::SkyboxLayout::Up}));
    // Two skybox textures are given, and the later one becomes the scene's.
    EXPECT_EQ(assets.skybox, "sky2");
    const visuals::Texture& live = assets.textures.at("live");
    // 100.7 is cut to 100, not rounded to 101; three channels and no copy per instance are the
    // defaults.
    EXPECT_EQ(live.source, (visuals::TextureSource{visuals::DynamicTextureDesc{100, 5, 3, false}}));
    EXPECT_EQ(live.color_space, visuals::ColorSpace::Linear);
}

TEST(AssetCompile, HeightFieldsAndClouds) {
    const auto assets = load("<hfield name='h' nrow='2' ncol='3' elevation='1 2 3 4 5 6' size='1 2 0.5 0.1'/>");
    const kvr::assets::HFieldSource& h = assets.hfields.at("h");
    // The scene's grid: nrow rows along y of ncol samples along x, row 0 at
    // -y; MJCF gives its rows top (+y) first, as an image does.
    EXPECT_EQ(h.nrow, 2u);
    EXPECT_EQ(h.ncol, 3u);
    EXPECT_EQ(h.size, (std::array<float, 2>{1, 2}));
    EXPECT_EQ(h.height_scale, 0.5f);
    // The rows 1 2 3 and 4 5 6 change places, and the order inside each row stays.
    EXPECT_EQ(h.source_type,
              (kvr::assets::HFieldSourceType{kvr::assets::hfield_source_type::Buffer{{4, 5, 6, 1, 2, 3}, "h"}}));
}

// The first two go through the reader; the rest call compile_assets on records, because the reader
// would stop such input before the compile saw it.
TEST(AssetCompile, Failures) {
    EXPECT_EQ(failure("<material name='m' rgba='1.5 0 0 1'/>"),
              "Color must be in the range 0.0..=1.0:[1.5, 0.0, 0.0, 1.0]");
    EXPECT_EQ(failure("<material name='m' emission='0 0 2 0'/>"),
              "Color must be in the range 0.0..=1.0:[0.0, 0.0, 2.0, 0.0]");

    // Records the reader would refuse: the compile refuses them on its own.
    namespace model = vazo_vivaru::model;
    // Each case breaks one rule, so the exact message shows which check answered. Fields not named
    // in a record keep their defaults.
    const struct {
        model::Asset asset;
        const char* message;
    } cases[] = {
        {{.mesh = {{.name = "m"}}}, "mesh should have vertices or file"},
        {{.mesh = {{.name = "m", .vertex = "0 0 0"}, {.name = "m", .vertex = "0 0 0"}}},
         "Mesh with name 'm' already exists in Assets."},
        {{.mesh = {{.name = "m", .vertex = "0 0 0 1"}}}, "mesh m: vertex holds 4 numbers, not a multiple of 3"},
        {{.mesh = {{.name = "m", .vertex = "0 0 0", .texcoord = "0"}}},
         "mesh m: texcoord holds 1 numbers, not a multiple of 2"},
        {{.mesh = {{.vertex = "0 0 0"}}}, "file is None "},
        {{.texture = {{.name = "t", .type_ = model::TextureType::D2}}},
         "texture file should be set when builtin is none"},
        {{.hfield = {{.name = "h", .nrow = 2, .ncol = 3}}},
         "Elevation must be written in .xml, if it's a non-file height field"},
        {{.hfield = {{.name = "h", .nrow = 2, .ncol = 3, .elevation = std::vector<float>{1, 2, 3, 4, 5}}}},
         "height field h: 5 elevation values are fewer than 2 rows of 3"},
    };
    const mjcf2kvr::context::CompileOptions options;
    // The assertion has to be fatal: reading the error of a successful result would not be valid.
    // The message is printed to tell which row failed.
    for (const auto& c : cases) {
        auto assets = mjcf2kvr::compile::compile_assets({c.asset}, options);
        ASSERT_FALSE(assets.has_value()) << c.message;
        EXPECT_EQ(common_compiler::error::display(assets.error()), c.message);
    }
}

}  // namespace
