#pragma once
// Wavefront OBJ files with their MTL libraries, read into an in-file mesh set:
// one mesh per object or group (and per material run within one), positions,
// texture coordinates and normals unified to one index per vertex, polygons
// fanned into triangles, points and lines ignored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/in_file_mesh_set.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::mesh::obj {

inline constexpr const char kEmptyObj[] = "Empty OBJ file:{}";
// A reader failure names the file it met: the reader's text alone does not.
inline constexpr const char kObjFailed[] = "OBJ file {}: {}";
inline constexpr const char kMtlLibrariesFailed[] = "Failed to parse MTL libraries of OBJ '{}': {}";
inline constexpr const char kMtlLibraryFailed[] = "Failed to parse MTL library {}: {}";
inline constexpr const char kMtlNotProvided[] =
    "MTL library '{}' (resolved '{}') not provided for OBJ '{}', using default materials";
inline constexpr const char kMtlReadFailed[] = "Failed to read MTL library {}: {}; using default materials";
inline constexpr const char kUsemtlNotFound[] =
    "usemtl '{}' references a material not found in the MTL libraries of OBJ '{}'";
inline constexpr const char kUnnamedObject[] = "unnamed_object";
inline constexpr const char kModelPrefix[] = "model";

// The reader's failures, by their texts.
enum class ObjError {
    OpenFileFailed,
    ReadError,
    UnrecognizedCharacter,
    PositionParseError,
    NormalParseError,
    TexcoordParseError,
    FaceParseError,
    MaterialParseError,
    InvalidObjectName,
    InvalidPolygon,
    FaceVertexOutOfBounds,
    FaceTexcoordOutOfBounds,
    FaceNormalOutOfBounds,
    FaceColorOutOfBounds,
    InvalidLoadOptionConfig,
    GenericFailure,
};
const char* text_of(ObjError error);

// Library bytes by resolved path, as the caller loaded them.
using MtlBuffers = std::map<std::filesystem::path, std::vector<uint8_t>>;

// One model of the reader: flat arrays with one index per vertex.
struct ObjModel {
    std::string name;
    std::vector<float> positions;   // 3 per vertex
    std::vector<float> texcoords;   // 2 per vertex, or empty
    std::vector<float> normals;     // 3 per vertex, or empty
    std::vector<uint32_t> indices;  // 3 per triangle
    std::optional<size_t> material_id;
};

velor_utils::Result<InFileMeshSet, error::LoadError> read_obj_set_buf(std::span<const uint8_t> bytes,
                                                                      const std::filesystem::path& path,
                                                                      const MtlBuffers& provided);

// Every library the OBJ names that can be read from disk.
MtlBuffers read_mtl_bufs_from_disk(const std::filesystem::path& obj_path, std::span<const uint8_t> bytes);

// (u, v) becomes (u, 1 - v).
MeshData obj_model_to_mesh(const ObjModel& model, std::string name);

}  // namespace common_compiler::mesh::obj
