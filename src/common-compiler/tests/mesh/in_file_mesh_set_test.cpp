/*
 * Checks two steps between reading a mesh file and rendering it: giving in-file meshes distinct
 * names, and turning a mesh set into render bundles. The naming test feeds a table of names
 * through one growing set of used names. The bundle test builds a set by hand, then breaks and
 * repairs its references, so each conversion sees the edits made before it.
 */
#include "common_compiler/mesh/in_file_mesh_set.hpp"

#include <gtest/gtest.h>

namespace common_compiler::mesh {
namespace {

// A name not yet used is returned as it is, even when reserved; reserved names only block
// generated ones. The suffix starts at the item's index and counts up: for an unnamed item at
// index 2, `mesh_2` and `mesh_2_2` are reserved, so the result is `mesh_2_3`.
TEST(UniqueInFilePathTest, CountsFromThePositionPastTakenAndReservedNames) {
    struct Item {
        std::string name;
        size_t index;
        std::string expected;
    };
    struct Case {
        const char* label;
        std::string prefix;
        std::unordered_set<std::string> reserved;
        std::vector<Item> items;
    };
    const Case cases[] = {
        {"repeated name", "model", {"a"}, {{"a", 0, "a"}, {"a", 1, "a_1"}, {"a", 2, "a_2"}}},
        {"counter starts at position", "model", {"a"}, {{"a", 0, "a"}, {"a", 4, "a_4"}}},
        {"unnamed", "model", {}, {{"", 0, "model_0"}, {"", 1, "model_1"}}},
        {"generated base reserved", "mesh", {"mesh_2", "mesh_2_2"}, {{"", 2, "mesh_2_3"}}},
        {"two cubes", "model", {"cube"}, {{"cube", 0, "cube"}, {"cube", 1, "cube_1"}}},
    };
    for (const Case& c : cases) {
        // Shared by the items of one case and filled by the calls themselves, so a later item
        // collides with an earlier one.
        std::unordered_set<std::string> used;
        for (const Item& item : c.items) {
            EXPECT_EQ(unique_in_file_path(item.name, c.prefix, item.index, used, c.reserved), item.expected) << c.label;
            EXPECT_TRUE(used.contains(item.expected)) << c.label;
        }
    }
}

TEST(InFileMeshSetTest, RenderMeshesResolveMaterialsAndTexturesInOrder) {
    MeshData mesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  std::vector<korvane_scene_descriptor::Vector<std::uint32_t, 3>>{{0, 1, 2}},
                  {},
                  {},
                  {},
                  "0"};
    auto raw = InFileMeshSet::into_render_meshes(InFileMeshSet::from_raw_mesh(mesh));
    ASSERT_TRUE(raw.has_value());
    ASSERT_EQ(raw->size(), 1u);
    EXPECT_EQ((*raw)[0].first, "0");
    EXPECT_FALSE((*raw)[0].second.material.has_value());

    InFileMeshSet set;
    set.name = "/m/a.obj";
    Material material;
    material.name = "wood";
    material.texture_name = "/m/wood.png";
    // The middle layer has no texture name and adds no texture to the bundle.
    material.layers = {{"/m/n.png", korvane_scene_descriptor::visuals::MaterialRole::Normal},
                       {std::nullopt, korvane_scene_descriptor::visuals::MaterialRole::Rgb},
                       {"/m/wood.png", korvane_scene_descriptor::visuals::MaterialRole::Roughness}};
    set.materials["wood"] = material;
    // Only the base texture is registered, so the first conversion must fail on the normal map.
    set.textures["/m/wood.png"] = Texture{"/m/wood.png", {}, {}, {}, false, false, {}};
    set.meshes.emplace("a", InFileMesh{mesh, "wood"});
    auto missing = InFileMeshSet::into_render_meshes(set);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(display(missing.error()), "Texture `/m/n.png` not found in /m/a.obj");

    set.textures["/m/n.png"] = Texture{"/m/n.png", {}, {}, {}, false, false, {}};
    auto bundles = InFileMeshSet::into_render_meshes(set);
    ASSERT_TRUE(bundles.has_value());
    const auto& textures = (*bundles)[0].second.textures;
    // The base texture comes first, then the named layers in order. An image used twice is listed
    // twice, which gives 1 + 2 = 3 entries.
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0].name, "/m/wood.png");
    EXPECT_EQ(textures[1].name, "/m/n.png");
    EXPECT_EQ(textures[2].name, "/m/wood.png");

    // An unknown material name is an error here, not a mesh without material.
    set.meshes.begin().value().material = "stone";
    EXPECT_EQ(display(InFileMeshSet::into_render_meshes(set).error()), "Material `stone` not found in /m/a.obj");
}

}  // namespace
}  // namespace common_compiler::mesh
