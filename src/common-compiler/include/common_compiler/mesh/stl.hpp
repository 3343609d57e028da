#pragma once
// STL files, binary or ASCII, as one triangle soup named "0": three vertices
// per facet in file order, the facet normal on each of its corners.

#include <cstdint>
#include <filesystem>
#include <span>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/mesh.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::stl {

inline constexpr const char kStlMeshName[] = "0";
inline constexpr const char kInvalidUtf8[] = "stream did not contain valid UTF-8";
inline constexpr const char kTruncatedHeader[] = "binary STL is shorter than its 84-byte header: {} bytes";
// Shorter or longer alike: bytes inserted or lost shift every record after them.
inline constexpr const char kFacetBytesMismatch[] =
    "binary STL declares {} facets ({} bytes) but holds {} bytes of facets";
// A reader failure, with the file it was reading.
inline constexpr const char kStlReadFailed[] = "{}: {}";
inline constexpr const char kAsciiExpected[] = "ASCII STL line {}: expected {}";
inline constexpr const char kAsciiBadNumber[] = "ASCII STL line {}: invalid number `{}`";
inline constexpr const char kAsciiUnterminated[] = "ASCII STL ends inside a facet";

// A file whose first line starts with "solid " is ASCII, anything else binary.
// Normals are kept when any facet normal is non-zero.
velor_utils::Result<korvane_scene_descriptor::mesh::MeshData, error::LoadError> read_stl_buf(
    std::span<const uint8_t> bytes);

velor_utils::Result<korvane_scene_descriptor::mesh::MeshData, error::LoadError> read_stl_file(
    const std::filesystem::path& path);

}  // namespace common_compiler::mesh::stl
