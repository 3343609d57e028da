/*
 * Loads meshes from in-memory bytes and inline buffers and checks how assets map to parsed
 * geometry. Each asset gets an entry in mesh_sources, whose source is the key into
 * meshes_by_source, so assets naming the same file share one parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "common_compiler/error.hpp"
#include "velorin/loader/asset.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
using common_compiler::error::display;
using velorin::loader::ByteMap;

constexpr std::string_view kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

kvr::mesh::MeshAsset file_mesh(std::string path) {
    kvr::mesh::MeshAsset asset;
    asset.source = kvr::mesh::mesh_source::Path{std::move(path), {}};
    return asset;
}

// Three vertices and no faces are enough, since the tests look at how the buffer is keyed and not
// at its shape.
kvr::mesh::MeshAsset buffer_mesh() {
    kvr::mesh::MeshAsset asset;
    kvr::mesh::MeshData data;
    data.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    asset.source = kvr::mesh::mesh_source::Buffer{data};
    return asset;
}

TEST(MeshAssets, OneParsePerSourceKey) {
    kvr::assets::AssetSpecs assets;
    assets.meshes.emplace("first", file_mesh("meshes/a.obj"));
    // Spelled differently from the first path, but it must normalise to the same key.
    assets.meshes.emplace("second", file_mesh("meshes/./a.obj"));
    assets.meshes.emplace("inline", buffer_mesh());
    const velorin::loader::BufAssetLoader loader({{"scene/meshes/a.obj", bytes_of(kTetrahedron)}}, "scene");
    auto loaded = loader.load_asset(assets);
    ASSERT_TRUE(loaded) << display(loaded.error());
    ASSERT_EQ(loaded->mesh_sources.size(), 3u);
    EXPECT_EQ(loaded->meshes_by_source.size(), 2u);  // the file once, the buffer once
    // The entries come back ordered by name, not by insertion: "first", "inline", "second". That
    // is why index 2 is compared with index 0 below and index 1 is the buffer.
    const auto& first = loaded->mesh_sources[0];
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(std::get<kvr::mesh::AssetPath::File>(first.source.location).path, "scene/meshes/a.obj");
    EXPECT_EQ(loaded->mesh_sources[2].source, first.source);
    EXPECT_EQ(loaded->meshes_by_source.at(first.source).front().mesh.vertices.size(), 4u);
    const auto& inline_source = loaded->mesh_sources[1].source;
    // A buffer has no path, so its key carries the asset's name.
    EXPECT_EQ(std::get<kvr::mesh::AssetPath::Memory>(inline_source.location).name, "inline");
}

TEST(MeshAssets, BuffersNeedNoBytesAndMissingFilesAreNamed) {
    kvr::assets::AssetSpecs inline_only;
    inline_only.meshes.emplace("inline", buffer_mesh());
    // An empty byte map is enough because an inline mesh never looks up a file.
    EXPECT_TRUE(velorin::loader::BufAssetLoader({}, "").load_asset(inline_only));

    kvr::assets::AssetSpecs missing;
    missing.meshes.emplace("gone", file_mesh("gone.stl"));
    auto loaded = velorin::loader::BufAssetLoader({}, "scene").load_asset(missing);
    ASSERT_FALSE(loaded);
    // The message names the path after joining it to the base directory, which is the key that was
    // looked up.
    EXPECT_EQ(display(loaded.error()), "Invalid path `scene/gone.stl`: failed to load file");
}

}  // namespace
