/*
 * Loads a scene over several frames as a state machine: the descriptor, then the binary assets it
 * names, then the material libraries its OBJ files name, then the outcome. load_kvr_from_file
 * stores a KvrLoadingTask resource, on_kvr_world_loading moves it on by at most one stage per run,
 * and check_kvr_load_failed turns a failed descriptor load into a finished one. The presence of
 * the task marks a load in progress, so further requests are turned down until the commands queued
 * by finish have removed it. Progress and failure reach the rest of the program as SceneLoadEvent.
 */
#include "dazoduda/io/kvr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "common_compiler/mesh/obj_text.hpp"
#include "dazoduda/app.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/scene.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/window.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/path.hpp"
#include "velor_utils/utf8.hpp"
#include "velorin/loader/dispatch.hpp"

namespace dazoduda::io::kvr {

using korvane_scene_descriptor::World;
using event::SceneLoadEvent;
using Stage = event::SceneLoadEvent::Stage;

std::string server_path(const AssetSource& source, const std::filesystem::path& path) {
    return source ? fmt::format("{}://{}", *source, path.string()) : path.string();
}

velor_utils::Result<World, std::string> KvrWorldLoader::load(std::span<const uint8_t> bytes, const loader::NoSettings&,
                                                             const velor_app::asset::LoadContext& context) const {
    velor_log::info(kLogTarget, kLoadingFrom, context.path);
    const std::filesystem::path path(context.path);
    auto format = velorin::loader::format_of_path(path);
    // An unrecognised extension is not refused here; the path text is passed as the kind instead,
    // and load_world_from_buf decides what becomes of it.
    const velorin::loader::SourceKind kind = format ? velorin::loader::SourceKind{*format}
                                                    : velorin::loader::SourceKind{path.string()};
    // Files that the descriptor pulls in while it is parsed are read through the same load context
    // as the descriptor itself.
    const ContextLoader source(context);
    auto world = velorin::loader::load_world_from_buf(path, bytes, kind, source);
    if (!world) return velor_utils::error(common_compiler::error::display(world.error()));
    velor_log::debug(kLogTarget, "KvrWorldLoader loaded {}", context.path);
    return std::move(*world);
}

std::string KvrWorldLoader::read_failure(const std::string& path, const std::string& error) const {
    return loader::read_failure_text(kWorldReadFailed, path, error);
}

velor_utils::Result<std::vector<uint8_t>, velor_utils::path::PathError> ContextLoader::try_load(
    const std::filesystem::path& path) const {
    // Every failure carries the path as the caller gave it; the normalised form is used only for
    // the read.
    const auto fail = [&](std::string cause) {
        return velor_utils::error(velor_utils::path::PathError{path, std::move(cause), std::string(kContextReadFailed)});
    };
    if (path.empty()) return fail("empty path");
    if (context_->reader == nullptr) return fail(fmt::format("no asset reader for {}", context_->path));
    auto bytes = context_->read(velor_utils::path::normalize_path(path).string());
    if (!bytes) return fail(bytes.error());
    return std::move(*bytes);
}

// The bool result has no room for an error, so a missing reader or a failed check is logged and
// counts as "not there". An empty path is absent without a log entry.
bool ContextLoader::exists(const std::filesystem::path& path) const {
    if (context_->reader == nullptr) {
        velor_log::error(kLogTarget, "ContextLoader could not find the asset source for {}: {}", context_->path,
                         "no asset reader");
        return false;
    }
    if (path.empty()) return false;
    auto found = context_->check_exists(velor_utils::path::normalize_path(path).string());
    if (!found) {
        velor_log::error(kLogTarget, fmt::runtime(kExistsCheckFailed), path.string(),
                         velor_utils::format::quoted(found.error()));
        return false;
    }
    return *found;
}

}  // namespace dazoduda::io::kvr

size_t std::hash<dazoduda::io::kvr::BinaryRequest>::operator()(
    const dazoduda::io::kvr::BinaryRequest& request) const noexcept {
    const auto id = request.handle.id();
    if (const auto* index = std::get_if<velor_app::asset::AssetIndex>(&id.key)) {
        // The generation goes into the upper half and the index into the lower, so generation 1
        // with index 5 gives 0x100000005 and ids that differ only in generation hash apart.
        return (size_t{index->generation} << 32) ^ index->index;
    }
    return 0;  // fixed ids are never requested
}

namespace dazoduda::io::kvr {

// The handle inside the request is what BinaryAssetOwner::take later uses to ask for the state and
// to fetch the bytes.
BinaryRequest AssetServerWarp::load(const std::filesystem::path& path) {
    return {server_.load<loader::BinaryAsset>(world_, server_path(source_, path))};
}

// Polls without blocking: the answer is NotFinished, the error text of a failed load, or the
// bytes.
BinaryAssetOwner::Answer BinaryAssetOwner::take(const BinaryRequest& request) {
    const velor_app::asset::LoadStatus status = server_.load_state(request.handle);
    switch (status.state) {
        case velor_app::asset::LoadState::NotLoaded:
        case velor_app::asset::LoadState::Loading: return velorin::loader::NotFinished{};
        case velor_app::asset::LoadState::Failed: return status.error;
        case velor_app::asset::LoadState::Loaded: break;
    }
    // The asset is taken out of the store and its bytes are moved on, so a file is not held twice.
    // A state of Loaded with nothing in the store breaks the rule this relies on and is fatal.
    std::optional<loader::BinaryAsset> asset = store_.remove(request.handle.id());
    if (!asset) velor_utils::fatal(kLoadedMissing);
    return std::move(asset->bytes);
}

namespace {

void set_idle(velor_app::World& world) { world.insert_resource(SceneLoadingState::Idle); }

bool is_obj(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The extension includes its dot, hence four characters. The comparison ignores case, so
    // "Part.OBJ" counts too.
    if (extension.size() != 4) return false;
    // The unsigned char parameter matters, because std::tolower is undefined for negative char
    // values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".obj";
}

// The libraries the loaded OBJ files name that are not loaded yet, each once.
std::vector<std::filesystem::path> material_libraries(const ByteMap& bytes) {
    std::vector<std::filesystem::path> out;
    std::set<std::filesystem::path> seen;
    for (const auto& [path, data] : bytes) {
        if (!is_obj(path)) continue;
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        for (std::filesystem::path& library : common_compiler::mesh::obj::mtllib_paths(path, text)) {
            // Leaves out a library that already came in as an ordinary asset, and one that an
            // earlier OBJ file named; insert reports the latter through its second member.
            if (bytes.contains(library) || !seen.insert(library).second) continue;
            out.push_back(std::move(library));
        }
    }
    return out;
}

// Waits for the parsed descriptor, then requests the files it lists. A failed load is not noticed
// here, since the store simply stays empty; check_kvr_load_failed covers that case.
KvrLoadTaskStatus loading_descriptor(velor_app::SystemContext& c, KvrLoadingTask& task, LoadingDescriptor status) {
    auto* store = c.world.resource_mut<velor_app::asset::Assets<World>>();
    // Removal both tests whether the descriptor has arrived and takes ownership of it. Until then
    // the same status is handed back and the stage is tried again on the next run.
    std::optional<World> loaded = store ? store->remove(status.handle.id()) : std::nullopt;
    if (!loaded) return status;
    auto world = std::make_unique<World>(std::move(*loaded));
    c.commands.trigger(SceneLoadEvent{Stage::DescriptorLoaded, {}});
    // The delegate gets the world before the asset list is read from it. Keep this order, or
    // changes a delegate makes to that list would come too late.
    if (c.world.has_resource<app::AppDelegateRes>()) {
        app::with_delegate(c.world, [&](app::AppDelegate& delegate, velor_app::World&) {
            delegate.on_kvr_loaded(*world, task.path);
        });
    }
    std::vector<std::filesystem::path> paths;
    for (const std::string& q : world->assets.get_to_load_paths()) {
        // Asset paths are relative to the descriptor's folder: "scenes/a" with "../mesh/b.obj" is
        // joined to "scenes/../mesh/b.obj" and then normalised. An absolute asset path replaces
        // the folder, as operator/ does for std::filesystem paths.
        paths.push_back(task.path ? velor_utils::path::normalize_path(task.path->parent_path() / q)
                                  : std::filesystem::path(q));
    }
    c.commands.trigger(SceneLoadEvent{Stage::AssetsRequested, {}});
    AssetServerWarp warp(task.source, *c.world.resource_mut<velor_app::asset::AssetServer>(), c.world);
    return LoadingAssets{std::move(world), Batch::start_load(warp, paths)};
}

BinaryAssetOwner owner_of(velor_app::World& world) {
    return BinaryAssetOwner(world.init_resource<velor_app::asset::Assets<loader::BinaryAsset>>(),
                            *world.resource<velor_app::asset::AssetServer>());
}

KvrLoadTaskStatus loading_assets(velor_app::SystemContext& c, KvrLoadingTask& task, LoadingAssets status) {
    BinaryAssetOwner owner = owner_of(c.world);
    auto done = status.batch.poll(owner);
    if (!done) return status;
    auto& [bytes, failed] = *done;
    // One failed asset ends the whole load, in contrast to a failed material library, which only
    // brings a warning.
    if (!failed.empty()) {
        velor_log::error(kLogTarget, kAssetsFailed);
        return Finished{std::move(failed)};
    }
    // Library names stand inside the OBJ files, so they are known only after the first batch is
    // complete; that is why a second batch exists.
    std::vector<std::filesystem::path> libraries = material_libraries(bytes);
    if (libraries.empty()) {
        c.commands.trigger(SceneLoadEvent{Stage::AssetsLoaded, {}});
        return Finished{Loaded{std::move(status.world), std::move(bytes)}};
    }
    AssetServerWarp warp(task.source, *c.world.resource_mut<velor_app::asset::AssetServer>(), c.world);
    return LoadingMaterialLibraries{std::move(status.world), Batch::start_load(warp, libraries), std::move(bytes)};
}

KvrLoadTaskStatus loading_libraries(velor_app::SystemContext& c, LoadingMaterialLibraries status) {
    BinaryAssetOwner owner = owner_of(c.world);
    auto done = status.batch.poll(owner);
    if (!done) return status;
    auto& [loaded, failed] = *done;
    // Libraries join the same map as the other assets, so the scene spawner gets one set of bytes
    // whichever batch a file came from.
    for (auto& [path, data] : loaded) status.bytes.insert_or_assign(path, std::move(data));
    // A library that cannot be read does not stop the load: it is logged, its bytes are absent
    // from the map, and the outcome is still Loaded.
    for (const auto& [path, error] : failed) velor_log::warn(kLogTarget, kMtlFailed, path.string(), error);
    c.commands.trigger(SceneLoadEvent{Stage::AssetsLoaded, {}});
    return Finished{Loaded{std::move(status.world), std::move(status.bytes)}};
}

// Turns the outcome into a queued scene spawn or a Failed event, then queues the clean-up for both
// cases.
void finish(velor_app::SystemContext& c, KvrLoadingTask& task, Finished status) {
    if (auto* loaded = std::get_if<Loaded>(&status.outcome)) {
        scene::SpawnSceneFromAssetReadyKvr ready{task.source, std::move(*loaded->world), task.path,
                                                 std::move(task.settings), std::move(loaded->bytes)};
        // The scene data is moved into the command, so it no longer depends on the task, which is
        // queued for removal below.
        c.commands.push([ready = std::move(ready)](velor_app::World& w) mutable {
            scene::spawn_scene_from_asset_ready_kvr(w, std::move(ready));
        });
    } else {
        // However many files failed, the event and the log name only the first entry of the map.
        const FailedMap& failed = std::get<FailedMap>(status.outcome);
        // The cause goes with the message, or the user sees only which file failed.
        std::string message = failed.empty() ? std::string(kSceneLoadingFailed)
                                             : fmt::format(fmt::runtime(kFailedToLoad), failed.begin()->first.string()) +
                                                   ": " + failed.begin()->second;
        c.commands.trigger(SceneLoadEvent{Stage::Failed, message});
        velor_log::error(kLogTarget, "{}{}", kKvrError, failed.empty() ? "" : ": " + failed.begin()->second);
    }
    // Needed after success and failure alike: while the task exists, load_kvr_from_file answers
    // every request as busy.
    c.commands.remove_resource<KvrLoadingTask>();
    c.commands.push(set_idle);
}

}  // namespace

// Each run handles the one stage found at its start. A scene without extra material libraries
// therefore takes at least three runs (descriptor, assets, finish), and one with them at least
// four.
void on_kvr_world_loading(velor_app::SystemContext& c) {
    KvrLoadingTask* task = c.world.resource_mut<KvrLoadingTask>();
    if (task == nullptr || !task->status) return;
    KvrLoadTaskStatus status = std::move(*task->status);
    // The stage functions consume the old status and return the next one. After finish nothing is
    // stored again, so the test above stops a task whose removal is still queued from finishing
    // twice.
    task->status.reset();
    if (auto* s = std::get_if<LoadingDescriptor>(&status)) {
        task->status = loading_descriptor(c, *task, std::move(*s));
    } else if (auto* s = std::get_if<LoadingAssets>(&status)) {
        task->status = loading_assets(c, *task, std::move(*s));
    } else if (auto* s = std::get_if<LoadingMaterialLibraries>(&status)) {
        task->status = loading_libraries(c, std::move(*s));
    } else {
        finish(c, *task, std::move(std::get<Finished>(status)));
    }
}

namespace {

std::string asset_id_text(const velor_app::asset::UntypedAssetId& id) {
    if (const auto* index = std::get_if<velor_app::asset::AssetIndex>(&id.key)) {
        return fmt::format("AssetIndex {{ generation: {}, index: {} }}", index->generation, index->index);
    }
    const auto& uuid = std::get<velor_app::asset::Uuid>(id.key);
    // Each half is padded to 16 hex digits, so the text is always 32 digits long with the high
    // half first.
    return fmt::format("Uuid({:016x}{:016x})", uuid.high, uuid.low);
}

}  // namespace

// Reports scene descriptor failures that belong to other loads, and ends this task if its own
// descriptor failed.
void check_kvr_load_failed(velor_app::SystemContext& c) {
    KvrLoadingTask* task = c.world.resource_mut<KvrLoadingTask>();
    if (task == nullptr || !task->status) return;
    auto* descriptor = std::get_if<LoadingDescriptor>(&*task->status);
    // A scene file's failure that is not the one this task waits for is only told.
    if (const auto* failures = c.world.resource<velor_app::Messages<velor_app::asset::AssetLoadFailed>>()) {
        // failures_read is the task's own position in the message stream, so each failure is
        // looked at once over the life of the task.
        failures->read(task->failures_read, [&](const velor_app::asset::AssetLoadFailed& failure) {
            if (failure.id.type != velor_utils::type_id<World>()) return;
            // The task's own failure is left out here because the load state below deals with it,
            // and finish then reports it with its cause.
            if (descriptor != nullptr && failure.id == descriptor->handle.untyped_id()) return;
            velor_log::error(kLogTarget, fmt::runtime(kUnknownFailure), asset_id_text(failure.id));
        });
    }
    // In the later stages the batches gather their own failures, so there is nothing more to
    // check.
    if (descriptor == nullptr) return;
    const auto* server = c.world.resource<velor_app::asset::AssetServer>();
    const velor_app::asset::LoadStatus state = server->load_state(descriptor->handle);
    if (state.state != velor_app::asset::LoadState::Failed) return;
    FailedMap failed;
    failed.emplace(task->path.value_or(std::filesystem::path()), state.error);
    // This assignment destroys the LoadingDescriptor that descriptor points to, so the handle must
    // not be used after it. on_kvr_world_loading then takes the normal failure path through
    // finish.
    task->status = Finished{std::move(failed)};
}

// Starts a load and returns at once. An error is returned only for a path that is not UTF-8 or a
// missing asset server; a request during another load is logged and returns success, and later
// failures arrive as a SceneLoadEvent.
velor_utils::Result<void> load_kvr_from_file(velor_app::World& world, const std::filesystem::path& path,
                                             SceneLoadingSettings settings) {
    if (world.has_resource<KvrLoadingTask>()) {
        velor_log::info(kLogTarget, kBusy);
        return {};
    }
    const std::string text = path.string();
    if (!velor_utils::utf8::is_valid(text)) {
        return velor_utils::error(fmt::format(fmt::runtime(kNotUtf8), velor_utils::format::quoted(text)));
    }
    AssetSource source;
    std::filesystem::path within = path;
    if (const size_t scheme = text.find("://"); scheme != std::string::npos && scheme > 0) {
        source = text.substr(0, scheme);
        within = text.substr(scheme + 3);
    }
    auto* server = world.resource_mut<velor_app::asset::AssetServer>();
    if (server == nullptr) return velor_utils::error(std::string("Resource does not exist: velor_app::asset::AssetServer"));
    KvrLoadTaskStatus status = Finished{};
    if (auto format = velorin::loader::format_of_path(within); format) {
        status = LoadingDescriptor{server->load<World>(world, server_path(source, within))};
    } else {
        // No scene loader claims the extension: the load fails as the scene loader would.
        status = Finished{FailedMap{{within, common_compiler::error::display(format.error())}}};
    }
    // Sent for an unsupported extension as well, so observers see LoadStarted before the Failed
    // event that finish sends.
    world.trigger(SceneLoadEvent{Stage::LoadStarted, {}});
    // Reading starts at the present end of the messages, so failures from before this load are not
    // reported during it.
    const auto* failures = world.resource<velor_app::Messages<velor_app::asset::AssetLoadFailed>>();
    world.insert_resource(
        KvrLoadingTask{source, std::move(status), std::move(settings), within, failures ? failures->end() : 0});
    world.insert_resource(SceneLoadingState::Loading);
    return {};
}

void KvrLoaderPlugin::build(velor_app::App& app) {
    // A state that is already in the world is kept.
    if (!app.world().has_resource<SceneLoadingState>()) app.world().insert_resource(SceneLoadingState::Idle);
    velor_app::asset::init_asset<World>(app);
    velor_app::asset::init_asset<loader::BinaryAsset>(app);
    // The loaders are registered only if the asset server is already in the world, so it has to be
    // set up before this plugin is built.
    if (auto* server = app.world().resource_mut<velor_app::asset::AssetServer>()) {
        server->register_loader(std::make_shared<loader::BianryAssetLoader>());
        server->register_loader(std::make_shared<KvrWorldLoader>());
    }
    // Both loading systems are skipped while no load is under way.
    const auto has_task = [](const velor_app::World& w) { return w.has_resource<KvrLoadingTask>(); };
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::io::kvr::check_kvr_load_failed",
                   check_kvr_load_failed, has_task);
    app.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::io::kvr::on_kvr_world_loading",
                   on_kvr_world_loading, has_task);
    // A window that waits for input between frames (the stopped editor) runs
    // frames while a load is under way, and one more once it has ended, so a
    // dropped or chosen file shows without the user touching the window.
    app.add_system(velor_app::schedules::kLast, velor_app::kDefaultSet, "dazoduda::io::kvr::repaint_while_loading",
                   [was_loading = false](velor_app::SystemContext& c) mutable {
                       const bool loading = c.world.has_resource<KvrLoadingTask>();
                       if (loading || was_loading) c.world.init_resource<velor_app::RepaintRequest>().requested = true;
                       was_loading = loading;
                   });
}

}  // namespace dazoduda::io::kvr
