/*
 * Loads assets on worker threads and hands the results to the world on the thread that calls
 * update. start queues a task that runs run_load: it picks the source, the loader and the
 * settings, reads the bytes and decodes them. update, run in the first schedule of a frame,
 * collects finished tasks, calls their inserters and records state and dependencies. One mutex
 * guards the server's lists; it is held for short list work and released before file reads,
 * loaders, inserters and waits.
 */
#include "velor_app/asset/server.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "velor_app/asset/plugin.hpp"
#include "velor_log/log.hpp"

namespace velor_app::asset {
namespace {

// Lower-cased and without the dot: "a/Rock.TAR.GZ" gives "gz". A dot before the last slash belongs
// to a directory, so "v1.2/rock" gives an empty extension.
std::string extension_of(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(path.substr(dot + 1));
    // Takes unsigned char because tolower is undefined for negative values, which a plain char may
    // hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

constexpr std::string_view kSourceMark = "://";

// "name://rest" into (name, rest); any other path is in the default source.
std::pair<std::optional<std::string>, std::string> split_source(const std::string& path) {
    const size_t mark = path.find(kSourceMark);
    const size_t slash = path.find('/');
    if (mark == std::string::npos || mark == 0 || slash < mark) return {std::nullopt, path};
    return {path.substr(0, mark), path.substr(mark + kSourceMark.size())};
}

}  // namespace

velor_utils::Result<std::vector<uint8_t>, std::string> LoadContext::read(const std::string& file) const {
    const std::string recorded = source ? *source + std::string(kSourceMark) + file : file;
    if (std::find(dependencies_.begin(), dependencies_.end(), recorded) == dependencies_.end()) {
        dependencies_.push_back(recorded);
    }
    if (reader == nullptr) return velor_utils::error(fmt::format("no asset source to read \"{}\" from", recorded));
    return reader->read(file);
}

// Asking whether a file exists records no dependency; only read does.
bool LoadContext::exists(const std::string& file) const { return reader != nullptr && reader->exists(file); }

velor_utils::Result<bool, std::string> LoadContext::check_exists(const std::string& file) const {
    if (reader == nullptr) return false;
    return reader->check_exists(file);
}

void AssetPlugin::build(App& app) {
    app.world().emplace_resource<AssetServer>(reader_, read_settings_documents_);
    // Registered before the update system, which writes a message for each failed load if the
    // message resource is there.
    app.add_message<AssetLoadFailed>();
    app.add_system(schedules::kFirst, kDefaultSet, "velor_app::asset::update_server",
                   [](SystemContext& c) { c.world.resource_mut<AssetServer>()->update(c.world); });
}

void AssetServer::register_loader(std::shared_ptr<ErasedLoader> loader) {
    std::lock_guard lock(mutex_);
    loaders_.push_back(std::move(loader));
}

void AssetServer::add_source(std::string name, std::shared_ptr<AssetReader> reader) {
    std::lock_guard lock(mutex_);
    sources_[std::move(name)] = std::move(reader);
}

std::shared_ptr<const ErasedLoader> AssetServer::loader_for(std::string_view extension) const {
    std::lock_guard lock(mutex_);
    for (auto it = loaders_.rbegin(); it != loaders_.rend(); ++it) {  // the latest registration wins
        const auto extensions = (*it)->extensions();
        // Compared exactly, so a loader has to list its extensions as extension_of yields them:
        // lower case, no dot.
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return *it;
    }
    return nullptr;
}

std::shared_ptr<const ErasedLoader> AssetServer::loader_for(std::string_view extension,
                                                            velor_utils::TypeId asset_type) const {
    // The overload locks the mutex itself and releases it on return, so the lock for the second
    // search is taken only afterwards.
    std::shared_ptr<const ErasedLoader> by_extension = loader_for(extension);
    if (by_extension && by_extension->asset_type() == asset_type) return by_extension;
    // A loader that claims no extension is chosen by the requested type alone.
    std::lock_guard lock(mutex_);
    for (auto it = loaders_.rbegin(); it != loaders_.rend(); ++it) {
        if ((*it)->extensions().empty() && (*it)->asset_type() == asset_type) return *it;
    }
    // May be a loader of the wrong type; run_load then reports the type mismatch rather than a
    // missing loader.
    return by_extension;
}

std::shared_ptr<const ErasedLoader> AssetServer::loader_named(std::string_view type_path) const {
    std::lock_guard lock(mutex_);
    for (auto it = loaders_.rbegin(); it != loaders_.rend(); ++it) {  // the latest registration wins
        if ((*it)->type_path() == type_path) return *it;
    }
    return nullptr;
}

// Runs on a worker thread. The loader comes from the settings document if there is one, else from
// the name in the transform, else from extension and type. All three ways then pass the same type
// checks, since the first two choose by name alone.
velor_utils::Result<std::shared_ptr<void>, std::string> AssetServer::run_load(
    const std::string& requested, velor_utils::TypeId asset_type, const SettingsTransform& transform,
    std::vector<std::string>& dependencies) const {
    const auto [source, path] = split_source(requested);
    std::shared_ptr<AssetReader> reader = reader_;
    if (source) {
        std::lock_guard lock(mutex_);
        const auto named = sources_.find(*source);
        if (named == sources_.end()) {
            return velor_utils::error(fmt::format("asset source \"{}\" of \"{}\" is not registered", *source, requested));
        }
        // The shared pointer keeps this reader alive for the whole load, even if add_source
        // replaces the name meanwhile; the lock covers only the lookup.
        reader = named->second;
    }
    const std::string extension = extension_of(path);
    std::shared_ptr<const ErasedLoader> loader;
    std::optional<settings::Json> document_settings;
    // The document sits beside the asset in the same source: "a/rock.png" has "a/rock.png.meta".
    const std::string meta_path = path + ".meta";
    if (read_settings_documents_ && reader->exists(meta_path)) {
        auto text = reader->read(meta_path);
        if (!text) return velor_utils::error(text.error());
        auto meta = settings::parse_strict(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        if (!meta) return velor_utils::error(fmt::format("settings document \"{}\": {}", meta_path, meta.error()));
        settings::FieldReader fields(*meta, "the settings document");
        std::string error;
        const settings::Json* name = fields.required("loader", error);
        const settings::Json* values = fields.required("settings", error);
        // Later checks run only while `error` is empty, so the first problem found is the one
        // reported.
        if (error.empty()) {
            if (auto rest = fields.finish(); !rest) error = rest.error();
        }
        if (error.empty() && !name->is_string()) error = "`loader` is not a text";
        if (!error.empty()) return velor_utils::error(fmt::format("settings document \"{}\": {}", meta_path, error));
        loader = loader_named(name->get<std::string>());
        if (!loader) {
            return velor_utils::error(fmt::format("settings document \"{}\" names the unknown loader \"{}\"", meta_path,
                                                  name->get<std::string>()));
        }
        // Copied because `values` points into `meta`, which ends with this block, while the
        // settings are needed for the load below.
        document_settings = *values;
    } else if (!transform.loader.empty()) {
        loader = loader_named(transform.loader);
        if (!loader) {
            return velor_utils::error(fmt::format("no loader \"{}\" for \"{}\"", transform.loader, path));
        }
    } else {
        loader = loader_for(extension, asset_type);
        if (!loader) return velor_utils::error(fmt::format("no loader for the extension \"{}\" of \"{}\"", extension, path));
    }
    if (loader->asset_type() != asset_type) {
        return velor_utils::error(fmt::format("loader \"{}\" does not make the asset type \"{}\" asks for",
                                              loader->type_path(), path));
    }
    // The transform is passed on type-erased, so its settings type has to match the loader's
    // before it may be applied.
    if (transform.apply && transform.settings_type != loader->settings_type()) {
        return velor_utils::error(fmt::format("loader \"{}\" of \"{}\" takes settings of another type than the load passes",
                                              loader->type_path(), path));
    }
    // Read straight from the reader, as the settings document is, so neither gets into the
    // dependencies this way; those hold what the loader reads through the context.
    auto bytes = reader->read(path);
    if (!bytes) return velor_utils::error(loader->read_failure(path, bytes.error()));
    LoadContext context;
    context.path = path;
    context.extension = extension;
    context.reader = reader.get();
    context.source = source;
    auto loaded = loader->load_erased(*bytes, document_settings ? &*document_settings : nullptr,
                                      transform.apply.get(), context);
    dependencies = context.dependencies();
    return loaded;
}

void AssetServer::start(const std::string& path, UntypedAssetId id, SettingsTransform transform, Inserter insert) {
    // Shared between the worker, which fills it, and update, which reads it only once the future
    // is ready; that order makes a lock unnecessary.
    auto dependencies = std::make_shared<std::vector<std::string>>();
    // A packaged_task can only be moved; holding it by shared pointer keeps the submitted lambda
    // copyable.
    auto load = std::make_shared<std::packaged_task<velor_utils::Result<std::shared_ptr<void>, std::string>()>>(
        [this, path, type = id.type, transform, dependencies] {
            return run_load(path, type, transform, *dependencies);
        });
    auto outcome = load->get_future();
    workers_->submit([load] { (*load)(); });
    // Task and Loading state are entered under one lock. Otherwise update could collect a quick
    // load in between, and its final state would be overwritten with Loading.
    std::lock_guard lock(mutex_);
    tasks_.push_back({id, path, outcome.share(), std::move(insert), dependencies});
    auto it = std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s.first == id; });
    if (it == states_.end()) states_.push_back({id, {LoadState::Loading, {}}});
    else it->second = {LoadState::Loading, {}};
}

void AssetServer::update(World& world) {
    std::vector<Task> finished;
    {
        std::lock_guard lock(mutex_);
        // Unfinished tasks move to the front and `done` marks the first finished one. The
        // partition is stable, so loads collected together are inserted in the order they were
        // started.
        auto done = std::stable_partition(tasks_.begin(), tasks_.end(), [](const Task& t) {
            return t.outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        });
        finished.assign(std::make_move_iterator(done), std::make_move_iterator(tasks_.end()));
        tasks_.erase(done, tasks_.end());
    }
    for (Task& task : finished) {
        auto outcome = task.outcome.get();
        LoadStatus status{LoadState::Loaded, {}};
        if (outcome) {
            // Called without the lock, so an inserter may use the server. The state is set
            // afterwards: whoever reads Loaded knows the inserter has run.
            task.insert(world, std::move(*outcome));
        } else {
            status = {LoadState::Failed, outcome.error()};
            velor_log::error(kAssetTarget, "asset \"{}\" failed to load: {}", task.path, outcome.error());
            if (auto* failed = world.resource_mut<Messages<AssetLoadFailed>>()) {
                failed->write({task.id, task.path, outcome.error()});
            }
        }
        std::lock_guard lock(mutex_);
        for (auto& [id, state] : states_) {
            if (id == task.id) state = status;
        }
        auto recorded = std::find_if(dependencies_.begin(), dependencies_.end(),
                                     [&](const auto& entry) { return entry.first == task.id; });
        if (recorded == dependencies_.end()) {
            dependencies_.emplace_back(task.id, std::vector<std::string>{});
            recorded = std::prev(dependencies_.end());
        }
        // A failed load replaces an earlier list with an empty one.
        recorded->second = outcome ? std::move(*task.dependencies) : std::vector<std::string>{};
    }
}

void AssetServer::wait_for_loads() const {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(mutex_);
        // Waits on copies with the mutex released, because run_load needs it to find sources and
        // loaders and would otherwise never finish. Waiting inserts nothing; the assets reach the
        // world at the next update.
        tasks = tasks_;
    }
    for (const Task& task : tasks) task.outcome.wait();
}

LoadStatus AssetServer::load_state(const UntypedAssetId& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [known, state] : states_) {
        if (known == id) return state;
    }
    // An id that was never started gives a default LoadStatus.
    return {};
}

std::optional<std::string> AssetServer::path_of(const UntypedAssetId& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [path, known] : by_path_) {
        if (known.id == id) return path;
    }
    return std::nullopt;
}

std::vector<std::string> AssetServer::dependencies(const UntypedAssetId& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [known, files] : dependencies_) {
        if (known == id) return files;
    }
    return {};
}

// Writes the two fields run_load requires, filled with the loader's type path and default
// settings, so the text can serve as a starting ".meta" document.
velor_utils::Result<std::string, std::string> AssetServer::default_meta_document(std::string_view extension) const {
    auto loader = loader_for(extension);
    if (!loader) return velor_utils::error(fmt::format("no loader for the extension \"{}\"", extension));
    settings::Json document = settings::Json::object();
    document["loader"] = std::string(loader->type_path());
    document["settings"] = loader->default_settings();
    return document.dump(2);
}

}  // namespace velor_app::asset
