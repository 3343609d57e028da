/*
 * Checks how MTL text becomes a material, its layers and entries in a texture map. Each conversion
 * goes through one helper that parses a single-material library and converts it against a base
 * folder. The texture map belongs to the test and is passed by reference, so entries from one
 * conversion are seen by the next; the colour space test depends on this. The last test covers the
 * parser alone.
 */
#include "common_compiler/mesh/mtl.hpp"

#include <gtest/gtest.h>

namespace common_compiler::mesh::obj {
namespace {

using korvane_scene_descriptor::visuals::AlphaMode;
constexpr auto kOpaque = korvane_scene_descriptor::visuals::alpha_mode::Opaque{};
constexpr auto kBlend = korvane_scene_descriptor::visuals::alpha_mode::Blend{};
using korvane_scene_descriptor::visuals::Color;
using korvane_scene_descriptor::visuals::MaterialRole;

// Puts a `newmtl` line in front, since statements before the first one belong to no material. It
// uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
Material convert(const std::string& mtl, TextureMap& textures, const std::filesystem::path& base = "/m") {
    auto library = parse_mtl("newmtl m\n" + mtl);
    EXPECT_TRUE(library.has_value());
    return mtl_material_to_kvr(library->materials.at(0), base, textures);
}

TEST(MtlMaterialTest, ConvertsColourOpacityAndRoughness) {
    struct Case {
        const char* mtl;
        Color color;
        AlphaMode alpha_mode;
        float roughness;
        float metallic;
    };
    // Without `Kd` the colour is 0.5 grey. `Tr` is the inverse of `d`, so `Tr 0.25` gives alpha 1
    // - 0.25 = 0.75, but `d` wins when both are present. Alpha below 1 selects Blend. Colour,
    // roughness and metallic are clamped to 0..1. A higher `Ns` means a lower roughness: 0 gives
    // 1, 250 gives 0.5 and 4000 gives 0. An unreadable `Pr` does not fail the library, and with
    // maps present both factors are 1.
    const Case cases[] = {
        {"Kd 0.8 0.2 0.2\n", {0.8f, 0.2f, 0.2f, 1}, kOpaque, 0.5f, 0},
        {"d 0.5\n", {0.5f, 0.5f, 0.5f, 0.5f}, kBlend, 0.5f, 0},
        {"Tr 0.25\n", {0.5f, 0.5f, 0.5f, 0.75f}, kBlend, 0.5f, 0},
        {"d 1\nTr 0.25\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 0.5f, 0},
        {"Kd 1.5 -0.2 0.5\n", {1, 0, 0.5f, 1}, kOpaque, 0.5f, 0},
        {"Ns 250\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 0.5f, 0},
        {"Ns 0\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 1, 0},
        {"Ns 4000\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 0, 0},
        {"Ns -10\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 1, 0},
        {"Pr 0.3\nPm 2\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 0.3f, 1},
        {"Pr abc\nmap_Pr r.png\nmap_Pm m.png\n", {0.5f, 0.5f, 0.5f, 1}, kOpaque, 1, 1},
    };
    for (const Case& c : cases) {
        TextureMap textures;
        const Material material = convert(c.mtl, textures);
        EXPECT_EQ(material.color, c.color) << c.mtl;
        EXPECT_EQ(material.alpha_mode, c.alpha_mode) << c.mtl;
        // The factors are compared with a tolerance of a few float steps, while the colour above
        // must match exactly.
        EXPECT_FLOAT_EQ(material.roughness, c.roughness) << c.mtl;
        EXPECT_FLOAT_EQ(material.metallic, c.metallic) << c.mtl;
    }
}

TEST(MtlMaterialTest, DiffuseOnlyKeepsTheDefaults) {
    TextureMap textures;
    const Material material = convert("Kd 0.8 0.2 0.2\n", textures);
    EXPECT_EQ(material.emissive, (Color{0, 0, 0, 0}));
    // This intensity is the default that stays when nothing emissive is given; the emissive colour
    // is zero, so it has no visible effect.
    EXPECT_EQ(material.emissive_intensity, 1000.0f);
    EXPECT_FALSE(material.texture_name.has_value());
    EXPECT_TRUE(material.layers.empty());
    EXPECT_TRUE(textures.empty());

    // A map without `Ke` turns the emissive colour white and the intensity to 1, because a zero
    // colour would hide the map.
    const Material emissive_map = convert("map_Ke glow.png\n", textures);
    EXPECT_EQ(emissive_map.emissive, (Color{1, 1, 1, 1}));
    EXPECT_EQ(emissive_map.emissive_intensity, 1.0f);
}

TEST(MtlMaterialTest, TextureStatementsRegisterTexturesAndLayers) {
    TextureMap textures;
    // Options such as `-s 2 2 1` and `-bm 0.5` are skipped with their arguments, backslashes
    // become slashes, quotes keep the space in a file name, and the trailing comment is dropped.
    const Material material = convert(
        "map_Kd -s 2 2 1 textures\\wood.png\nbump -bm 0.5 normal.png\nmap_Pr \"my rough.png\" # note\n", textures);
    EXPECT_EQ(material.texture_name, "/m/textures/wood.png");
    // The `map_Kd` image goes to `texture_name`, so only the bump and roughness maps count as
    // layers.
    ASSERT_EQ(material.layers.size(), 2u);
    EXPECT_EQ(material.layers[0].texture_name, "/m/normal.png");
    EXPECT_EQ(material.layers[0].role, MaterialRole::Normal);
    EXPECT_EQ(material.layers[1].texture_name, "/m/my rough.png");
    EXPECT_EQ(material.layers[1].role, MaterialRole::Roughness);
    EXPECT_EQ(textures.at("/m/textures/wood.png").color_space, ColorSpace::Srgb);
    EXPECT_EQ(textures.at("/m/normal.png").color_space, ColorSpace::Linear);

    // An empty quoted file name adds no layer and is not an error.
    const Material no_file = convert("bump \"\"\n", textures);
    EXPECT_TRUE(no_file.layers.empty());
}

TEST(MtlMaterialTest, OneImageInTwoColourSpacesGetsTwoTextures) {
    // A base-colour image reused as a roughness map must be decoded linearly there.
    TextureMap textures;
    const Material base = convert("map_Kd wood.png\n", textures);
    // The plain path is already taken by the sRGB entry, so the linear one gets a suffixed key.
    // This works only because both calls share `textures`.
    const Material rough = convert("map_Pr wood.png\n", textures);
    EXPECT_EQ(base.texture_name, "/m/wood.png");
    ASSERT_EQ(rough.layers.size(), 1u);
    EXPECT_EQ(rough.layers[0].texture_name, "/m/wood.png#linear");
    EXPECT_EQ(textures.at("/m/wood.png").color_space, ColorSpace::Srgb);
    EXPECT_EQ(textures.at("/m/wood.png#linear").color_space, ColorSpace::Linear);
    // The suffix is part of the key alone; the source must still name the real file.
    EXPECT_EQ(
        std::get<korvane_scene_descriptor::visuals::texture_source::File>(textures.at("/m/wood.png#linear").source)
            .value,
        "/m/wood.png");
    // A third use in a colour space already present finds its entry again, so the map stays at
    // two.
    const Material again = convert("map_Kd wood.png\n", textures);
    EXPECT_EQ(again.texture_name, "/m/wood.png");
    EXPECT_EQ(textures.size(), 2u);
}

TEST(MtlParseTest, MalformedNumbersFailTheLibrary) {
    EXPECT_FALSE(parse_mtl("newmtl a\nKd 1 x 1\n").has_value());
    EXPECT_FALSE(parse_mtl("newmtl a\nNs\n").has_value());
    // The `Kd` before the first `newmtl` is ignored and makes no material. Indices count from 0,
    // so `b`, the second material, has index 1.
    auto library = parse_mtl("# c\nKd 1 1 1\nnewmtl a\nKd 1 0 0\nnewmtl b\nillum 2\n");
    ASSERT_TRUE(library.has_value());
    ASSERT_EQ(library->materials.size(), 2u);
    EXPECT_EQ(library->index_by_name.at("b"), 1);
}

}  // namespace
}  // namespace common_compiler::mesh::obj
