/*
 * Compiles a loaded scene asset and asks for it to be spawned, sending a SceneLoadEvent at each
 * stage. Compilation happens inside the call, while the spawn is deferred on the world. A compile
 * error is logged and sent as a Failed event, and the function returns before any spawn is queued.
 */
#include "dazoduda/scene.hpp"

#include <fmt/format.h>

#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_log/log.hpp"
#include "velorin/compile/compile_kvr.hpp"

namespace dazoduda::scene {

using Stage = event::SceneLoadEvent::Stage;

void spawn_scene_from_asset_ready_kvr(velor_app::World& world, SpawnSceneFromAssetReadyKvr ready) {
    const std::filesystem::path dir = ready.path ? ready.path->parent_path() : std::filesystem::path();
    ready.world.source_path = ready.path ? std::optional<std::string>(ready.path->string()) : std::nullopt;
    world.trigger(event::SceneLoadEvent{Stage::CompileStarted, {}});
    // The loader takes the binaries over and gets the directory of the source file, or an empty
    // path when there is none.
    const velorin::loader::BufAssetLoader assets(std::move(ready.binaries), dir);
    auto model = velorin::compile::compile_kvr_with(std::move(ready.world), assets);
    if (!model) {
        const std::string message =
            fmt::format(fmt::runtime(kCompileFailed), common_compiler::error::display(model.error()));
        velor_log::error(kLogTarget, "{}", message);
        world.trigger(event::SceneLoadEvent{Stage::Failed, message});
        return;
    }
    world.trigger(event::SceneLoadEvent{Stage::Compiled, {}});
    world.trigger(event::SceneLoadEvent{Stage::SpawnRequested, {}});
    // The closure owns what it needs, since ready ends with this call; missing settings become
    // defaults at spawn time.
    world.defer([source = std::move(ready.source), settings = std::move(ready.settings),
                 model = std::move(*model)](velor_app::World& w) mutable {
        auto spawned = command::spawn_scene_from_model(w, std::move(model), settings.value_or(io::SceneLoadingSettings{}),
                                                       std::move(source));
        if (!spawned) velor_app::report_command_error(w, command::kSpawnSceneFromModel, spawned.error());
    });
}

}  // namespace dazoduda::scene
