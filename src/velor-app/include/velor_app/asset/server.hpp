#pragma once
// The asset server (a main-world resource): requests loads by path, runs them
// on its load workers, and at the start of every frame moves finished assets
// into their stores and records each load's state and the files its loader
// read. A path asked for again while its handle lives gives the same handle.
// A path "name://rest" is `rest` in the source registered as `name`; others
// are in the default source.

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velor_app/asset/assets.hpp"
#include "velor_app/asset/load_workers.hpp"
#include "velor_app/asset/loader.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/ecs/world.hpp"

namespace velor_app {
class App;
}

namespace velor_app::asset {

// The log target of the server's records: each load that fails is one error there.
inline constexpr std::string_view kAssetTarget = "velor_app::asset";

enum class LoadState : uint8_t { NotLoaded, Loading, Loaded, Failed };

struct LoadStatus {
    LoadState state = LoadState::NotLoaded;
    std::string error;  // for Failed
};

// One failed load, as a message (Messages<AssetLoadFailed>, added by the
// asset plug-in) in the frame the server learns of it.
struct AssetLoadFailed {
    UntypedAssetId id;
    std::string path;
    std::string error;
};

class AssetServer {
public:
    explicit AssetServer(std::shared_ptr<AssetReader> reader, bool read_settings_documents = true)
        : reader_(std::move(reader)), read_settings_documents_(read_settings_documents) {}
    AssetServer(const AssetServer&) = delete;
    AssetServer& operator=(const AssetServer&) = delete;
    ~AssetServer() { wait_for_loads(); }  // loads refer to the server

    void register_loader(std::shared_ptr<ErasedLoader> loader);
    // A named source; a second registration of the name replaces the first.
    void add_source(std::string name, std::shared_ptr<AssetReader> reader);

    // Loads through the loader of the path's extension (or the one its
    // settings document names) with the document's or the default settings.
    template <class A>
    Handle<A> load(World& world, const std::string& path) {
        return load_erased<A>(world, path, {});
    }
    // The same, the settings passed through `transform` first. A load whose
    // loader takes settings of another type than S fails.
    template <class A, class S>
    Handle<A> load(World& world, const std::string& path, std::function<void(S&)> transform) {
        return load_erased<A>(world, path,
                              {velor_utils::type_id<S>(), std::make_shared<std::function<void(S&)>>(std::move(transform))});
    }
    // The same through the loader of type path `loader` in place of the
    // extension's (a settings document beside the asset still names its own).
    template <class A, class S>
    Handle<A> load_with(World& world, const std::string& path, std::string loader, std::function<void(S&)> transform) {
        return load_erased<A>(world, path,
                              {velor_utils::type_id<S>(), std::make_shared<std::function<void(S&)>>(std::move(transform)),
                               std::move(loader)});
    }

    LoadStatus load_state(const UntypedAssetId& id) const;
    template <class A>
    LoadStatus load_state(const Handle<A>& handle) const {
        return load_state(handle.untyped_id());
    }
    std::optional<std::string> path_of(const UntypedAssetId& id) const;
    // The files the loader of a loaded asset read through its load context
    // (LoadContext::dependencies); empty until it has loaded.
    std::vector<std::string> dependencies(const UntypedAssetId& id) const;

    // Moves finished loads into their stores (a First-schedule system).
    void update(World& world);
    // Blocks until every started load has finished (tools and tests).
    void wait_for_loads() const;

    // The settings document an asset without one would have.
    velor_utils::Result<std::string, std::string> default_meta_document(std::string_view extension) const;

private:
    using Inserter = std::function<void(World&, std::shared_ptr<void>)>;
    // A std::function<void(S&)> and the type S, or empty; the loader's type path, or empty for the extension's.
    struct SettingsTransform {
        velor_utils::TypeId settings_type = nullptr;
        std::shared_ptr<void> apply;
        std::string loader;
    };
    struct Task {
        UntypedAssetId id;
        std::string path;
        std::shared_future<velor_utils::Result<std::shared_ptr<void>, std::string>> outcome;
        Inserter insert;
        std::shared_ptr<std::vector<std::string>> dependencies;  // written by the load
    };
    struct Known {
        UntypedAssetId id;
        std::weak_ptr<void> strong;
    };

    template <class A>
    Handle<A> load_erased(World& world, const std::string& path, SettingsTransform transform) {
        if (auto existing = find_live<A>(path)) return *existing;
        Handle<A> handle = world.init_resource<Assets<A>>().reserve_handle(path);
        const UntypedAssetId id = handle.untyped_id();
        start(path, id, std::move(transform), [id = handle.id()](World& w, std::shared_ptr<void> asset) {
            w.init_resource<Assets<A>>().insert(id, std::move(*std::static_pointer_cast<A>(asset)));
        });
        std::lock_guard lock(mutex_);
        by_path_[path] = {id, std::weak_ptr<void>(handle.strong_reference())};
        return handle;
    }
    template <class A>
    std::optional<Handle<A>> find_live(const std::string& path);

    void start(const std::string& path, UntypedAssetId id, SettingsTransform transform, Inserter insert);
    velor_utils::Result<std::shared_ptr<void>, std::string> run_load(const std::string& path,
                                                                    velor_utils::TypeId asset_type,
                                                                    const SettingsTransform& transform,
                                                                    std::vector<std::string>& dependencies) const;
    std::shared_ptr<const ErasedLoader> loader_for(std::string_view extension) const;
    // The loader of type path `type_path` (a settings document's or a load_with's), or null.
    std::shared_ptr<const ErasedLoader> loader_named(std::string_view type_path) const;
    // The extension's loader when it makes the type, else a type's loader that claims no extension.
    std::shared_ptr<const ErasedLoader> loader_for(std::string_view extension, velor_utils::TypeId asset_type) const;

    std::shared_ptr<AssetReader> reader_;
    std::map<std::string, std::shared_ptr<AssetReader>> sources_;
    bool read_settings_documents_;  // off: no `<path>.meta` is looked for
    std::vector<std::shared_ptr<const ErasedLoader>> loaders_;
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::vector<std::pair<UntypedAssetId, LoadStatus>> states_;
    std::vector<std::pair<UntypedAssetId, std::vector<std::string>>> dependencies_;
    std::map<std::string, Known> by_path_;
    std::unique_ptr<LoadWorkers> workers_ = std::make_unique<LoadWorkers>(4);
};

template <class A>
std::optional<Handle<A>> AssetServer::find_live(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = by_path_.find(path);
    if (it == by_path_.end() || it->second.id.type != velor_utils::type_id<A>()) return std::nullopt;
    auto strong = std::static_pointer_cast<StrongReference>(it->second.strong.lock());
    if (!strong) return std::nullopt;
    return Handle<A>(std::move(strong));
}

}  // namespace velor_app::asset
