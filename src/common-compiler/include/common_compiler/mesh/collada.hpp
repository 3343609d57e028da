#pragma once
// Collada files: the scene's mesh instances with one material each, placed
// by their node transforms; texture coordinates flipped to (u, 1 - v).

#include <cstdint>
#include <span>
#include <string>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/in_file_mesh_set.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::collada {

inline constexpr const char kReadFailed[] = "{}: {}";
inline constexpr const char kCountMismatch[] = "Mesh count{} is not equal to material count{} in dae file {}";
inline constexpr const char kColorOutOfRange[] = "Color must be in the range 0.0..=1.0:{}";
inline constexpr const char kTexcoordCount[] = "mesh {} in dae file {} has {} texture coordinates for {} vertices";
inline constexpr const char kMeshPrefix[] = "mesh";

velor_utils::Result<InFileMeshSet, error::LoadError> read_collada_buf(std::span<const uint8_t> bytes,
                                                                      const std::string& path_text);

}  // namespace common_compiler::mesh::collada
