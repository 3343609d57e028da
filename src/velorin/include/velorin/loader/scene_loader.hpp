#pragma once
// The synchronous loaders: a scene file or scene bytes into a World or all
// the way into a compiled Model, every byte read from the file system.
//
//     auto model = velorin::loader::SceneLoaderFromFile{"models/pendulum.kvr.json"}.try_load();

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "korvane_scene_descriptor/world.hpp"
#include "velorin/loader/dispatch.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::loader {

struct SceneLoaderFromFile {
    std::filesystem::path path;
    LoadResult<velorin_core::model::Model> try_load() &&;
};

struct SceneLoaderFromBuf {
    std::optional<std::filesystem::path> source_path;
    std::vector<uint8_t> bytes;
    ModelFormat kind = ModelFormat::Mjcf;
    LoadResult<velorin_core::model::Model> try_load() &&;
};

// Compiles with the asset files under the World's own folder (its source
// path's parent), or under the working directory when it has none.
struct SceneLoaderFromKvr {
    korvane_scene_descriptor::World world;
    LoadResult<velorin_core::model::Model> try_load() &&;
};

struct KvrLoaderFromFile {
    std::filesystem::path path;
    LoadResult<korvane_scene_descriptor::World> try_load() &&;
};

struct KvrLoaderFromBuf {
    std::optional<std::filesystem::path> source_path;
    std::vector<uint8_t> bytes;
    ModelFormat kind = ModelFormat::Mjcf;
    LoadResult<korvane_scene_descriptor::World> try_load() &&;
};

struct KvrLoaderFromMsgpack {
    std::optional<std::filesystem::path> source_path;
    std::vector<uint8_t> bytes;
    LoadResult<korvane_scene_descriptor::World> try_load() &&;
};

// A scene file by extension into a compiled Model.
inline LoadResult<velorin_core::model::Model> load_model(const std::filesystem::path& path) {
    return SceneLoaderFromFile{path}.try_load();
}

}  // namespace velorin::loader
