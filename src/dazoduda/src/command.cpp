#include "dazoduda/command.hpp"

#include "dazoduda/app.hpp"
#include "dazoduda/event.hpp"
#include "velor_log/log.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::command {

using velorin::simulator::Velorin;

velor_utils::Result<void> spawn_scene_from_model(velor_app::World& world, velorin_core::model::Model model,
                                                 const io::SceneLoadingSettings& settings) {
    if (settings.instances.empty()) return velor_utils::error(std::string(kNoWorlds));
    Velorin& sim = world.has_resource<Velorin>() ? *world.resource_mut<Velorin>() : world.emplace_resource<Velorin>();
    // On a cleared simulator with a model neither set_model nor alloc_instance can fail.
    sim.clear();
    (void)sim.set_model(std::move(model));
    event::SceneSpawnedEvent spawned;
    for (const io::SceneInstanceSettings& instance : settings.instances) {
        if (instance.simulate) spawned.instances.push_back(*sim.alloc_instance());
    }
    sim.forward_kinematics();
    for (const velor_app::Entity old : world.with<SceneInstanceEntity>()) world.despawn(old);
    for (size_t w = 0; w < settings.instances.size(); ++w) {
        spawned.scenes.push_back(world.spawn_with(SceneInstanceEntity{w}));
    }
    world.trigger(spawned);
    return {};
}

velor_utils::Result<void> spawn_scene_from_file(velor_app::World& world, const std::filesystem::path& path,
                                                const io::SceneLoadingSettings& settings) {
    auto kvr = velorin::loader::KvrLoaderFromFile{path}.try_load();
    if (!kvr) return velor_utils::error(common_compiler::error::display(kvr.error()));
    if (world.has_resource<app::AppDelegateRes>()) {
        app::with_delegate(world, [&](app::AppDelegate& delegate, velor_app::World&) {
            delegate.on_kvr_loaded(*kvr, std::optional<std::filesystem::path>(path));
        });
    }
    auto model = velorin::loader::SceneLoaderFromKvr{std::move(*kvr)}.try_load();
    if (!model) return velor_utils::error(common_compiler::error::display(model.error()));
    return spawn_scene_from_model(world, std::move(*model), settings);
}

}  // namespace dazoduda::command
