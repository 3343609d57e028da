#pragma once
// The mesh-file reader: one file already in memory, chosen by extension (all
// lower or all upper case): stl, obj, dae, glb and gltf.

#include <cstdint>
#include <filesystem>
#include <span>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/in_file_mesh_set.hpp"
#include "common_compiler/mesh/obj.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh {

struct VelorMeshLoader {
    // provided: the MTL libraries an OBJ file names, by resolved path.
    static velor_utils::Result<InFileMeshSet, error::LoadError> read_buf(std::span<const uint8_t> bytes,
                                                                         const std::filesystem::path& path,
                                                                         const obj::MtlBuffers& provided);
};

}  // namespace common_compiler::mesh
