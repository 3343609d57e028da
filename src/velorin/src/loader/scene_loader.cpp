/*
 * Runs the loaders to their end: the Kvr loaders stop at a World, the Scene loaders go on to
 * compile it into a Model. Both take files through the same kFiles loader, and the Scene loaders
 * for files and buffers finish in SceneLoaderFromKvr.
 */
#include "velorin/loader/scene_loader.hpp"

#include "common_compiler/load_buf.hpp"
#include "velor_utils/path.hpp"
#include "velorin/compile/compile_kvr.hpp"

namespace velorin::loader {

namespace {

using korvane_scene_descriptor::World;
using velor_utils::error;
using velorin_core::model::Model;

const common_compiler::FileLoader kFiles;

// Passes a failed load through unchanged, so the caller sees the loader's own error and not a
// compile error.
LoadResult<Model> compiled(LoadResult<World> world) {
    if (!world) return error(std::move(world.error()));
    return SceneLoaderFromKvr{std::move(*world)}.try_load();
}

}  // namespace

LoadResult<Model> SceneLoaderFromFile::try_load() && { return compiled(load_world_from_file(path, kFiles)); }

LoadResult<Model> SceneLoaderFromBuf::try_load() && {
    return compiled(load_world_from_buf(source_path, bytes, kind, kFiles));
}

LoadResult<Model> SceneLoaderFromKvr::try_load() && {
    // Stays empty for a world that has no source path. It must be worked out before the world is
    // moved into compile_kvr.
    std::filesystem::path directory;
    if (world.source_path) {
        auto parent = velor_utils::path::parent_path(*world.source_path);
        if (!parent) return error(LoadError::compile(std::move(parent.error())));
        directory = std::move(*parent);
    }
    return compile::compile_kvr(std::move(world), directory);
}

LoadResult<World> KvrLoaderFromFile::try_load() && { return load_world_from_file(path, kFiles); }

LoadResult<World> KvrLoaderFromBuf::try_load() && { return load_world_from_buf(source_path, bytes, kind, kFiles); }

LoadResult<World> KvrLoaderFromMsgpack::try_load() && {
    return load_world_from_buf(source_path, bytes, ModelFormat::Kvrb, kFiles);
}

}  // namespace velorin::loader
