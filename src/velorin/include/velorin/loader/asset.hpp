#pragma once
// Asset bytes for compilation: the mesh and height-field files a World names
// become meshes and height fields, read either from the file system or from
// bytes fetched beforehand (a viewer's asset server). Both ways key files
// alike: the asset directory joined with the asset's path, lexically
// normalised; an OBJ file's material libraries under the paths it names them by.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/assets.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_hl/kvr2model/asset_load.hpp"

namespace velorin::loader {

using ByteMap = std::map<std::filesystem::path, std::vector<uint8_t>>;
using HFieldSources = std::map<std::string, korvane_scene_descriptor::assets::HFieldSource>;
using MeshAssets = std::map<std::string, korvane_scene_descriptor::mesh::MeshAsset>;
using velorin_hl::kvr2model::AssetLoadOutput;
using velorin_hl::kvr2model::LoadedMeshSource;
using velorin_hl::kvr2model::MeshesBySource;

inline constexpr std::string_view kHFieldMimeRaw = "image/vnd.mujoco.hfield";
inline constexpr std::string_view kHFieldMimePng = "image/png";
inline constexpr std::string_view kUnsupportedSuffix = "Unsupported file suffix";
inline constexpr std::string_view kZeroDimensions = "non-positive hfield dimensions in file : {}";
inline constexpr std::string_view kUnexpectedSize = "unexpected file size in file: {}";
inline constexpr std::string_view kRawTooShort = "hfield file shorter than its 8-byte header: {}";
// A PNG that cannot be decoded, named by its file as the raw format's faults are.
inline constexpr std::string_view kPngFailedInFile = "creating dynamic image failed in file: {}";
inline constexpr std::string_view kMissingBytes = "failed to load buf: {}";
inline constexpr std::string_view kMissingMeshFile = "failed to load file";
inline constexpr std::string_view kGridTooSmall = "height field '{}' needs at least 2 rows and 2 columns, has {} x {}";
inline constexpr std::string_view kHeightCount = "height field '{}' has {} heights, nrow x ncol is {} x {}";
// {} = the source ("hfield file \"/a/t.hfield\"", "height field 't'"), the
// sample's index in row-major order, its value.
inline constexpr std::string_view kHeightNotFinite = "{}: sample {} is {}, not a finite height";
// Bounds of a height field, whatever its source: the samples' memory (and the
// image's, decoded) and cells that the collision walk can step across.
inline constexpr uint64_t kMaxHFieldSamples = uint64_t(4096) * 4096;
inline constexpr float kMinHFieldHalfExtent = 1e-3f;
inline constexpr std::string_view kTooManySamples =
    "height field '{}' has {} x {} samples, more than the {} a height field may hold";
inline constexpr std::string_view kBadHFieldSize =
    "height field '{}' needs half-extents of at least {} and a finite, non-negative height, has {} {} {}";

// Where the asset bytes of one compile come from.
class LoadAsset {
public:
    virtual ~LoadAsset() = default;
    virtual velor_utils::Result<AssetLoadOutput, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const = 0;
};

// The file system, relative paths against one directory.
class FileAssetLoader final : public LoadAsset {
public:
    explicit FileAssetLoader(std::filesystem::path directory) : directory_(std::move(directory)) {}
    velor_utils::Result<AssetLoadOutput, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const override;

private:
    std::filesystem::path directory_;
};

// Bytes fetched beforehand, under the keys the file loader would read.
class BufAssetLoader final : public LoadAsset {
public:
    BufAssetLoader(ByteMap bytes, std::filesystem::path directory)
        : bytes_(std::move(bytes)), directory_(std::move(directory)) {}
    velor_utils::Result<AssetLoadOutput, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const override;

private:
    ByteMap bytes_;
    std::filesystem::path directory_;
};

// The byte-map key of an asset file.
std::filesystem::path asset_key(const std::filesystem::path& directory, std::string_view path);

struct LoadedMeshes {
    std::vector<LoadedMeshSource> sources;  // one per mesh asset, in the assets' order
    MeshesBySource meshes;                  // each file parsed once, however many assets name it
};

// Meshes, in two stages: every file (and an OBJ file's material libraries)
// into the byte map, then the meshes from the map (used entries are taken
// out of it). The first failure ends the load.
class KvrMeshesLoader {
public:
    KvrMeshesLoader(std::filesystem::path directory, MeshAssets assets)
        : directory_(std::move(directory)), assets_(std::move(assets)) {}

    velor_utils::Result<LoadedMeshes, common_compiler::error::LoadError> load_meshes();
    velor_utils::Result<LoadedMeshes, common_compiler::error::LoadError> load_from_buf(ByteMap& bytes);

private:
    std::filesystem::path directory_;
    MeshAssets assets_;
};

// Height fields, in two stages: every file into the byte map, then the
// fields from the map (used entries are taken out of it). The first failure
// ends the load.
class HFieldSetLoader {
public:
    HFieldSetLoader(std::filesystem::path directory, HFieldSources sources)
        : directory_(std::move(directory)), sources_(std::move(sources)) {}

    velor_utils::Result<std::map<std::string, velorin_core::model::hfield::HField>, common_compiler::error::LoadError>
    load_hfields();
    velor_utils::Result<std::map<std::string, velorin_core::model::hfield::HField>, common_compiler::error::LoadError>
    load_from_bufs(ByteMap& bytes);

private:
    std::filesystem::path directory_;
    HFieldSources sources_;
};

}  // namespace velorin::loader
