#pragma once
// Scene files read on the asset server's load tasks, one load at a time:
// the scene file into a World (includes and manifests read through the
// same reader), the host's on_kvr_loaded, every asset file the World names
// as raw bytes, then the material libraries the loaded OBJ files name;
// finally the World and its bytes go to the compile and spawn. Each stage
// is a SceneLoadEvent; a stage moves at most once per frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common_compiler/load_buf.hpp"
#include "dazoduda/io.hpp"
#include "dazoduda/loader.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_app/app.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_utils/result.hpp"
#include "velorin/loader/batch_requester.hpp"

namespace dazoduda::io {

enum class SceneLoadingState : uint8_t { Idle = 0, Loading = 1 };

}  // namespace dazoduda::io

namespace dazoduda::io::kvr {

inline constexpr std::string_view kLogTarget = "dazoduda::io::kvr";
inline constexpr std::string_view kLoadKvrFromFileCmd = "dazoduda::io::kvr::LoadKvrFromFileCmd";
inline constexpr std::string_view kLoadingFrom = "Loading KVR from: {}";
inline constexpr std::string_view kContextReadFailed = "ContextLoader failed to read buffer";
inline constexpr std::string_view kWorldReadFailed = "KvrWorldLoader failed to read buffer";
inline constexpr std::string_view kExistsCheckFailed = "ContextLoader failed to check whether {} exists: {}";
inline constexpr std::string_view kUnknownFailure = "Found unknown kvr failing id {}";
inline constexpr std::string_view kBusy = "Loading system is busy, please wait.";
inline constexpr std::string_view kNotUtf8 = "Scene path is not valid UTF-8: {}";
inline constexpr std::string_view kAssetsFailed = "Some assets load failed, aborting scene loading";
inline constexpr std::string_view kMtlFailed = "Failed to load MTL library {}: {}; using default materials";
inline constexpr std::string_view kSceneLoadingFailed = "Scene loading failed";
inline constexpr std::string_view kFailedToLoad = "Failed to load {}";
inline constexpr std::string_view kKvrError = "[KVR-ERROR] Scene loading failed";
inline constexpr std::string_view kLoadedMissing = "asset must be exist if load state is Loaded";

using io::AssetSource;

// A source's path as the asset server's path text.
std::string server_path(const AssetSource& source, const std::filesystem::path& path);

// Scene files of every scene format into a World.
class KvrWorldLoader final : public velor_app::asset::Loader<korvane_scene_descriptor::World, loader::NoSettings> {
public:
    static constexpr std::string_view kTypePath = "dazoduda::io::kvr::KvrWorldLoader";
    std::string_view type_path() const override { return kTypePath; }
    std::vector<std::string> extensions() const override {
        return {"xml", "urdf", "usd", "usda", "usdc", "json", "kvrb"};
    }
    std::string read_failure(const std::string& path, const std::string& error) const override;
    velor_utils::Result<korvane_scene_descriptor::World, std::string> load(
        std::span<const uint8_t> bytes, const loader::NoSettings&,
        const velor_app::asset::LoadContext& context) const override;
};

// The byte source of the format loaders while one scene file is read: the
// files it names come through the load context (the scene's source), which
// records them as the scene's dependencies.
class ContextLoader final : public common_compiler::Load2Buf {
public:
    explicit ContextLoader(const velor_app::asset::LoadContext& context) : context_(&context) {}
    velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> try_load(
        const std::filesystem::path& path) const override;
    bool exists(const std::filesystem::path& path) const override;

private:
    const velor_app::asset::LoadContext* context_;
};

// One raw-bytes request; its strong handle keeps the load alive.
struct BinaryRequest {
    velor_app::asset::Handle<loader::BinaryAsset> handle;
    bool operator==(const BinaryRequest& other) const { return handle == other.handle; }
};

}  // namespace dazoduda::io::kvr

template <>
struct std::hash<dazoduda::io::kvr::BinaryRequest> {
    size_t operator()(const dazoduda::io::kvr::BinaryRequest& request) const noexcept;
};

namespace dazoduda::io::kvr {

using Batch = velorin::loader::BatchBinaryRequester<BinaryRequest, std::string>;
using ByteMap = velorin::loader::ByteMap;
using FailedMap = std::map<std::filesystem::path, std::string>;

class AssetServerWarp final : public velorin::loader::RemoteAssetServer<BinaryRequest> {
public:
    AssetServerWarp(AssetSource source, velor_app::asset::AssetServer& server, velor_app::World& world)
        : source_(std::move(source)), server_(server), world_(world) {}
    BinaryRequest load(const std::filesystem::path& path) override;

private:
    AssetSource source_;
    velor_app::asset::AssetServer& server_;
    velor_app::World& world_;
};

class BinaryAssetOwner final : public velorin::loader::AssetOwner<BinaryRequest, std::string> {
public:
    BinaryAssetOwner(velor_app::asset::Assets<loader::BinaryAsset>& store, const velor_app::asset::AssetServer& server)
        : store_(store), server_(server) {}
    Answer take(const BinaryRequest& request) override;

private:
    velor_app::asset::Assets<loader::BinaryAsset>& store_;
    const velor_app::asset::AssetServer& server_;
};

struct LoadingDescriptor {
    velor_app::asset::Handle<korvane_scene_descriptor::World> handle;
};
struct LoadingAssets {
    std::unique_ptr<korvane_scene_descriptor::World> world;
    Batch batch;
};
struct LoadingMaterialLibraries {
    std::unique_ptr<korvane_scene_descriptor::World> world;
    Batch batch;
    ByteMap bytes;
};
struct Loaded {
    std::unique_ptr<korvane_scene_descriptor::World> world;
    ByteMap bytes;
};
struct Finished {
    std::variant<Loaded, FailedMap> outcome;
};
using KvrLoadTaskStatus = std::variant<LoadingDescriptor, LoadingAssets, LoadingMaterialLibraries, Finished>;

// Exists exactly while a load runs.
struct KvrLoadingTask {
    AssetSource source;
    std::optional<KvrLoadTaskStatus> status;  // empty only while a stage runs
    SceneLoadingSettings settings;
    std::optional<std::filesystem::path> path;  // within the source
    uint64_t failures_read = 0;                 // the asset server's failure messages seen
};

// The asset types and loaders, SceneLoadingState, and the two per-frame
// systems that drive the task. Needs the asset plug-in.
class KvrLoaderPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::io::kvr::KvrLoaderPlugin"; }
    void build(velor_app::App& app) override;
};

// Starts a load; a second one while a task exists is dropped with an info line.
velor_utils::Result<void> load_kvr_from_file(velor_app::World& world, const std::filesystem::path& path,
                                             SceneLoadingSettings settings);

// The two stages' systems, one run each.
void check_kvr_load_failed(velor_app::SystemContext& context);
void on_kvr_world_loading(velor_app::SystemContext& context);

}  // namespace dazoduda::io::kvr
