/*
 * Assembles the viewer application and connects it to the user's AppDelegate. DazodUda::build adds
 * the plugins, resources, observers and systems in dependency order and stores the delegate as a
 * resource at the very end; run builds and then runs the result. At startup the setup system
 * consumes the SetupScene resource and queues the first spawn. Later hooks reach the delegate
 * through with_delegate, with the spawn and panic hooks deferred out of their observers. A
 * headless app has no window, and a runner driven by the delegate's frame waiter replaces the
 * default one.
 */
#include "dazoduda/app.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>

#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/native_window.hpp"
#include "dazoduda/scene_progress.hpp"
#include "dazoduda/ui/layout.hpp"
#include "korvane_editor/editor.hpp"
#include "render_toolkit/app/render_plugin.hpp"
#include "render_toolkit/app/render_settings.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "render_toolkit/window/window_plugin.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/render/env_prefilter.hpp"
#include "velor_app/render/orm_synthesis.hpp"
#include "velor_app/render/simple_env.hpp"
#include "velor_app/time.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::app {

namespace {

// Shared by the whole process, so building several apps still prints the logging notice at most
// once.
std::atomic<bool> logging_notice_printed{false};

// Takes the scene out of the world, so its model can be moved instead of copied and a second run
// would find nothing and be fatal. A path goes through the queued file load, a ready model is
// spawned directly, and any other alternative spawns no scene.
void setup(velor_app::SystemContext& c) {
    std::optional<SetupScene> scene = c.world.take_resource<SetupScene>();
    if (!scene) velor_utils::fatal(kSetupSceneMissing);
    if (scene->spawn_ui_camera) c.commands.push([](velor_app::World& w) { w.spawn_with(UiCamera{}); });
    if (auto* path = std::get_if<std::filesystem::path>(&scene->scene)) {
        c.commands.push([path = *path](velor_app::World& w) {
            command::queue_spawn_scene_from_file(w, path, io::SceneLoadingSettings{});
        });
    } else if (auto* model = std::get_if<velorin_core::model::Model>(&scene->scene)) {
        // The lambda is mutable because the captured model is moved on into the spawn; the command
        // can therefore run once.
        c.commands.push([model = std::move(*model)](velor_app::World& w) mutable {
            scene_progress::start_scene_switch_operation(w, scene_progress::kSpawnPhase);
            auto spawned = command::spawn_scene_from_model(w, std::move(model), io::SceneLoadingSettings{});
            // A failed spawn is reported as a command error, and the application keeps running
            // without the scene.
            if (!spawned) {
                velor_app::report_command_error(w, command::kSpawnSceneFromModelWithProgress, spawned.error());
            }
        });
    }
}

// Dereferences ClusterSettings unchecked: build inserts it before this system is registered, and
// removing that insert would break startup.
void disable_gpu_clustering(velor_app::SystemContext& c) {
    c.world.resource_mut<render_toolkit::app::ClusterSettings>()->gpu_clustering = false;
    velor_log::info(kLogTarget, kGpuClusteringDisabled);
}

// Hands the delegate the simulator and the world as separate references through nested scopes. The
// lists arrive by value and are moved into the context, so this is good for one dispatch. Without
// a simulator the hook is not called and the process ends.
void dispatch_scene_spawned(velor_app::World& world, std::vector<uint64_t> instances,
                            std::vector<velor_app::Entity> scenes) {
    with_delegate(world, [&](AppDelegate& delegate, velor_app::World& w) {
        const bool found = w.resource_scope<velorin::simulator::Velorin>([&](velor_app::World& rest, auto& sim) {
            // Editor control without its GUI (headless) has no scene name to replace.
            auto* editor = rest.resource_mut<korvane_editor::Editor>();
            if (editor != nullptr && editor->gui) {
                editor->gui->title.reset();  // the low-level scene's name: that scene carries none
            }
            SceneSpawnedContext context{std::move(instances), std::move(scenes), sim, rest};
            delegate.on_scene_spawned(context);
        });
        if (!found) velor_utils::fatal("Resource does not exist: velorin::simulator::Velorin");
    });
}

// The headless runner: one update, then the waiter runs the frames until it
// or the application says stop.
velor_app::App::Runner headless_runner(AppDelegate::FrameWaiter waiter) {
    // The waiter returning false ends the loop without an exit request, and the runner then
    // returns a default AppExit. An exit requested during the first update ends it before the
    // waiter is ever called.
    return [waiter = std::move(waiter)](velor_app::App& app) {
        app.update();
        while (!app.exit_requested()) {
            if (!waiter(app)) break;
        }
        return app.exit_requested().value_or(velor_app::AppExit{});
    };
}

}  // namespace

// Fields not set here keep the defaults of AppSettings.
AppSettings AppSettings::interactive_viewer(bool play) {
    AppSettings settings;
    settings.play = play;
    settings.fps_counter = true;
    settings.body_drag = true;
    settings.panic_analyzer = true;
    settings.selection_highlight = false;
    settings.layout = ui::interactive_viewer_layout();
    return settings;
}

// Translates the settings into the plugin group. The GUI part is left unset when headless, so its
// options then have no effect.
plugins::MultibodyPlugins multibody_plugins(const AppSettings& s) {
    plugins::MultibodyPlugins group;
    if (!s.headless) {
        // The negated value is true just when neither auto_play nor play is set; either one is
        // enough to turn it off.
        group.gui = plugins::MultibodyGuiPlugins{s.layout,       s.editor_toolbar, s.layout_option,
                                                 !(s.auto_play || s.play), s.ui_profiler, s.simulation_log};
    }
    group.no_file_drop = s.no_file_drop;
    group.headless = s.headless;
    group.fps_counter = s.fps_counter;
    group.body_drag = s.body_drag;
    group.panic_analyzer = s.panic_analyzer;
    group.selection_highlight = s.selection_highlight;
    group.perf_analysis = s.perf_analysis;
    group.buffer_export = s.buffer_export;
    group.batch_render = s.batch_render;
    return group;
}

// What counts is that the variable exists, not its text: an empty value also gives the non-default
// settings.
GpuCreationSettings gpu_creation_settings(std::optional<std::string_view> wsl_interop) {
    if (!wsl_interop) return {};
    return GpuCreationSettings{true, true};
}

// Runs the hook on the stored delegate and is fatal without one. Build inserts that resource as
// its last step, so this must not be reached earlier, for example from config_app.
void with_delegate(velor_app::World& world, const std::function<void(AppDelegate&, velor_app::World&)>& hook) {
    const bool found = world.resource_scope<AppDelegateRes>(
        [&](velor_app::World& w, AppDelegateRes& res) { hook(*res.delegate, w); });
    if (!found) velor_utils::fatal("Resource does not exist: dazoduda::app::AppDelegateRes");
}

// Returns whether a line was printed by this call. Failure to initialize and a logger owned by
// someone else each have their own text.
bool print_logging_notice_once(
    const tl::expected<velor_log::runtime::LogInit, velor_log::runtime::InitError>& outcome) {
    std::string line;
    if (!outcome) {
        line = std::string(kLoggingFailed) + outcome.error().message();
    } else if (std::holds_alternative<velor_log::runtime::ExternallyOwned>(*outcome)) {
        line = std::string(kLoggingForeign);
    } else {
        // Logging set up by this call needs no notice, and leaving here keeps the flag unset for a
        // later outcome that does.
        return false;
    }
    // The exchange reads and sets in one step, so of several threads arriving together exactly one
    // prints.
    if (logging_notice_printed.exchange(true)) return false;
    // Goes straight to stderr, so the notice does not depend on the logger whose trouble it
    // reports.
    std::fprintf(stderr, "%s\n", line.c_str());
    return true;
}

}  // namespace dazoduda::app

namespace dazoduda {

// Callable on an rvalue only, because it moves the scene out of the settings and gives the
// delegate away; the object is not usable for a second build.
std::unique_ptr<velor_app::App> DazodUda::build() && {
    using namespace app;
    // Logging comes first so that the messages of the plugins and the renderer below have
    // somewhere to go.
    print_logging_notice_once(velor_log::runtime::initialize(settings.log_level));

    auto application = std::make_unique<velor_app::App>();
    velor_app::App& a = *application;
    // The framework's default set as the viewer adjusts it.
    a.add_plugin(std::make_unique<velor_app::TimePlugin>());
    // Window integration and the window itself are skipped when headless.
    if (!settings.headless) {
        a.add_plugin(std::make_unique<native_window::NativeWindowIntegrationPlugin>());
        render_toolkit::window::WindowSettings window{settings.title, 1280, 720, settings.vsync, settings.any_thread};
        window.fps = settings.fps;
        a.add_plugin(std::make_unique<render_toolkit::window::WindowPlugin>(std::move(window)));
    }
    // Assets from any path, no settings documents looked for beside them.
    a.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(
        std::make_shared<velor_app::asset::DirectoryReader>("assets", velor_app::asset::DirectoryReader::Paths::Any),
        false));
    // Opaque surfaces through the deferred path, whose effects the scene's switches choose.
    a.world().insert_resource(render_toolkit::app::DefaultOpaqueRendererMethod{
        render_toolkit::app::OpaqueRendererMethod::Deferred});
    // Must be present before startup, where disable_gpu_clustering changes it.
    a.world().insert_resource(render_toolkit::app::ClusterSettings{});
    // Windows Subsystem for Linux sets this variable; elsewhere the resource is normally not
    // inserted. It has to be in the world before the render plugin is added below.
    if (const char* wsl = std::getenv("WSL_INTEROP")) a.world().insert_resource(gpu_creation_settings(wsl));
    multibody_plugins(settings).add_to(a);
    // A window shows what the cameras see: without a device it still opens, on the interface alone.
    if (!settings.headless || settings.render_headless) {
        // No renderer is an error in the log, not the end of the application.
        if (auto renderer = render_toolkit::app::RenderPlugin::create()) {
            a.add_plugin(std::move(*renderer));
        } else {
            velor_log::error(kLogTarget, fmt::runtime(kNoRenderer), renderer.error());
        }
    }
    a.add_plugin(std::make_unique<velor_app::render::SimpleEnvPlugin>());
    a.add_plugin(std::make_unique<velor_app::render::EnvPrefilterPlugin>());
    a.add_plugin(std::make_unique<velor_app::render::OrmSynthesisPlugin>());

    velor_app::World& world = a.world();
    // The setup system takes this resource out again at startup.
    world.insert_resource(std::move(settings.setup_scene));
    // The dispatch is deferred, so the delegate runs after the code that triggered the event and
    // may change the world itself. The lists are copied because the event is just a reference that
    // may be gone by then.
    world.add_observer<event::SceneSpawnedEvent>([](velor_app::World& w, const event::SceneSpawnedEvent& e, auto) {
        w.defer([instances = e.instances, scenes = e.scenes](velor_app::World& at) mutable {
            dispatch_scene_spawned(at, std::move(instances), std::move(scenes));
        });
    });
    // Deferred as well, which lets on_panic work outside the observers of the same event.
    world.add_observer<event::PanicEvent>([](velor_app::World& w, const event::PanicEvent&, auto) {
        w.defer([](velor_app::World& at) {
            with_delegate(at, [](AppDelegate& d, velor_app::World& rest) { d.on_panic(rest); });
        });
    });
    a.add_system(velor_app::schedules::kStartup, velor_app::kDefaultSet, "dazoduda::app::disable_gpu_clustering",
                 disable_gpu_clustering);
    a.add_system(velor_app::schedules::kStartup, velor_app::kDefaultSet, "dazoduda::app::setup", setup);
    // The delegate's setup runs after the startup schedule, in which the setup system has asked
    // for the scene.
    a.add_system(velor_app::schedules::kPostStartup, velor_app::kDefaultSet, "dazoduda::app::post_setup",
                 [](velor_app::SystemContext& c) {
                     with_delegate(c.world, [](AppDelegate& d, velor_app::World& w) { d.setup(w); });
                 });
    a.add_system(velor_app::schedules::kUpdate, velor_app::kDefaultSet, "dazoduda::app::on_update",
                 [](velor_app::SystemContext& c) {
                     with_delegate(c.world, [](AppDelegate& d, velor_app::World& w) { d.on_update(w); });
                 });
    // The temporal anti-aliasing, occlusion, GI and deferred-lighting group's scene switches.
    if (!world.has_resource<render_toolkit::visual::VisualConfig>()) {
        // Defaults are for the case that no plugin added above brought its own config.
        world.insert_resource(render_toolkit::visual::VisualConfig{});
    }
    if (settings.headless) {
        std::optional<AppDelegate::FrameWaiter> waiter = delegate->frame_waiter();
        // A headless app has no window to pace its frames, so a delegate without a waiter cannot
        // be run.
        if (!waiter) velor_utils::fatal(kNoFrameWaiter);
        a.set_runner(headless_runner(std::move(*waiter)));
    }
    // Called after everything else is registered, so the delegate can replace any of it, including
    // the headless runner, and before the next line moves the delegate away.
    delegate->config_app(a);
    world.insert_resource(AppDelegateRes{std::move(delegate)});
    return application;
}

// The application is owned here until its runner returns the exit value.
velor_app::AppExit DazodUda::run() && {
    std::unique_ptr<velor_app::App> application = std::move(*this).build();
    return application->run();
}

}  // namespace dazoduda
