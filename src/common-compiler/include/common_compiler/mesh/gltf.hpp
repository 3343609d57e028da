#pragma once
// glTF and GLB files: every triangle primitive of every mesh, under the key
// "{mesh}/{primitive}". Materials, textures and node transforms are not read.

#include <cstdint>
#include <span>
#include <string>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/in_file_mesh_set.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::gltf {

inline constexpr const char kInvalidContent[] = "invalid content: <{}> at file {}";
inline constexpr const char kCannotImportBuffer[] = "can't import buffer: <{}> at file {}";
inline constexpr const char kMissingPositions[] = "missing positions at file {} mesh {} primitive {}";
inline constexpr const char kMissingIndices[] = "missing indices at file {} mesh {} primitive {}";
inline constexpr const char kIndicesNotUnsigned[] =
    "indices of component type {} are no unsigned byte, short or int at file {} mesh {} primitive {}";
inline constexpr const char kIndexCountNotTriangles[] =
    "index count {} is not a multiple of three at file {} mesh {} primitive {}";

// Compressed buffers are decoded first; external buffers are read relative
// to the file's directory.
velor_utils::Result<InFileMeshSet, error::LoadError> read_gltf_buf(std::span<const uint8_t> bytes,
                                                                   const std::string& path_text);

}  // namespace common_compiler::mesh::gltf
