#pragma once
// Asset bytes for compilation: the height-field files a World names become
// height fields, read either from the file system or from bytes fetched
// beforehand (a viewer's asset server). Both ways key files alike: the asset
// directory joined with the asset's path, lexically normalised.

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

namespace velorin::loader {

using ByteMap = std::map<std::filesystem::path, std::vector<uint8_t>>;
using HFieldSources = std::map<std::string, korvane_scene_descriptor::assets::HFieldSource>;

inline constexpr std::string_view kHFieldMimeRaw = "image/vnd.mujoco.hfield";
inline constexpr std::string_view kHFieldMimePng = "image/png";
inline constexpr std::string_view kUnsupportedSuffix = "Unsupported file suffix";
inline constexpr std::string_view kZeroDimensions = "non-positive hfield dimensions in file : {}";
inline constexpr std::string_view kUnexpectedSize = "unexpected file size in file: {}";
inline constexpr std::string_view kRawTooShort = "hfield file shorter than its 8-byte header: {}";
inline constexpr std::string_view kPngFailed = "creating dynamic image failed";
inline constexpr std::string_view kMissingBytes = "failed to load buf: {}";
inline constexpr std::string_view kGridTooSmall = "height field '{}' needs at least 2 rows and 2 columns, has {} x {}";
inline constexpr std::string_view kHeightCount = "height field '{}' has {} heights, nrow x ncol is {} x {}";

// What the compile needs of the World's asset files.
struct LoadedAssets {
    velorin_core::model::hfield::HFieldAssets hfields;
};

// Where the asset bytes of one compile come from.
class LoadAsset {
public:
    virtual ~LoadAsset() = default;
    virtual velor_utils::Result<LoadedAssets, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const = 0;
};

// The file system, relative paths against one directory.
class FileAssetLoader final : public LoadAsset {
public:
    explicit FileAssetLoader(std::filesystem::path directory) : directory_(std::move(directory)) {}
    velor_utils::Result<LoadedAssets, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const override;

private:
    std::filesystem::path directory_;
};

// Bytes fetched beforehand, under the keys the file loader would read.
class BufAssetLoader final : public LoadAsset {
public:
    BufAssetLoader(ByteMap bytes, std::filesystem::path directory)
        : bytes_(std::move(bytes)), directory_(std::move(directory)) {}
    velor_utils::Result<LoadedAssets, common_compiler::error::LoadError> load_asset(
        korvane_scene_descriptor::assets::AssetSpecs assets) const override;

private:
    ByteMap bytes_;
    std::filesystem::path directory_;
};

// The byte-map key of an asset file.
std::filesystem::path asset_key(const std::filesystem::path& directory, std::string_view path);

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
