/*
 * Runs the application headless and checks the order of host hooks, play control, start-up scenes,
 * failures and the plug-in list that the settings produce. Host is the shared delegate: it writes
 * a string for each hook into a vector the test owns and drives frames through its waiter, while
 * its std::function members let a test step in at set-up, before a frame, on a panic or when a
 * scene is loaded. Time moves 10 ms a frame, so tests can count simulation steps exactly. Further
 * tests call the settings, logging, icon and scene-record functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dazoduda/app.hpp"
#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/native_window.hpp"
#include "korvane_editor/editor.hpp"
#include "render_toolkit/app/render_settings.hpp"
#include "render_toolkit/camera.hpp"
#include "render_toolkit/visual/ssao_switch.hpp"
#include "render_toolkit/window/window_plugin.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "velor_app/asset/server.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velor_app/time.hpp"
#include "velor_app/window.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"

namespace {

using dazoduda::DazodUda;
using dazoduda::app::AppDelegate;
using dazoduda::app::AppSettings;
using dazoduda::app::SceneSpawnedContext;
using korvane_editor::PlayState;
using korvane_editor::editor::EditorApp;
using velorin::simulator::Velorin;
using namespace std::chrono_literals;

// A host that notes its hooks and runs `frames` through its waiter, each
// after `before_frame` had its turn.
struct Host final : AppDelegate {
    // A reference, because the host is moved into DazodUda while the test goes on reading the
    // vector after the run. The vector must outlive the host.
    std::vector<std::string>& calls;
    // The number of updates a run should make, one more than the waiter makes itself. With 5, the
    // waiter updates for frame = 1 to 4, and the first test counts five on_update calls.
    int frames;
    std::function<void(velor_app::App&, int)> before_frame = [](velor_app::App&, int) {};
    std::function<void(velor_app::App&)> configure = [](velor_app::App&) {};
    std::function<void(velor_app::World&)> panic = [](velor_app::World&) {};
    std::function<void(korvane_scene_descriptor::World&)> edit_kvr = [](korvane_scene_descriptor::World&) {};

    Host(std::vector<std::string>& c, int n) : calls(c), frames(n) {}
    void config_app(velor_app::App& app) override {
        calls.push_back("config_app");
        // A fixed delta makes the time simulated in a frame independent of the machine's speed.
        // `configure` runs after it, so a test can still override it.
        app.world().resource_mut<velor_app::Time>()->manual_delta = 10ms;
        configure(app);
    }
    std::optional<FrameWaiter> frame_waiter() override {
        calls.push_back("frame_waiter");
        // The counter lives in the closure, so each waiter starts at 1. `this` is captured, so the
        // host has to stay alive while the waiter is in use.
        return [this, frame = 1](velor_app::App& app) mutable {
            if (frame >= frames) return false;
            // Passes the number before the increment, so the first call gets 1. The callback sees
            // the state the previous update left.
            before_frame(app, frame++);
            // Scene files load on the asset tasks; waiting makes each load's frames the same every run.
            app.world().resource<velor_app::asset::AssetServer>()->wait_for_loads();
            app.update();
            return true;
        };
    }
    void setup(velor_app::World& world) override {
        const Velorin* sim = world.resource<Velorin>();
        calls.push_back("setup with " + std::to_string(sim->instances().size()) + " instance(s)");
        EXPECT_FALSE(world.has_resource<dazoduda::app::AppDelegateRes>()) << "the delegate is out of the world";
    }
    void on_kvr_loaded(korvane_scene_descriptor::World& world,
                       const std::optional<std::filesystem::path>& path) override {
        calls.push_back("on_kvr_loaded " + path.value_or("").filename().string());
        // The test changes the description in place, before it is compiled into a model.
        edit_kvr(world);
    }
    void on_scene_spawned(SceneSpawnedContext& context) override {
        calls.push_back("on_scene_spawned " + std::to_string(context.instances.size()) + " " +
                        std::to_string(context.scenes.size()));
        EXPECT_FALSE(context.world.has_resource<Velorin>()) << "the simulator is out of the world";
        EXPECT_EQ(context.sim.instances().size(), context.instances.size());
        // Set at the spawn, so the exact step counts checked below do not hang on the default
        // budget.
        for (auto& instance : context.sim.instances_mut()) instance.budget = std::chrono::hours(1);
    }
    void on_update(velor_app::World&) override { calls.push_back("on_update"); }
    void on_panic(velor_app::World& world) override {
        // Noted before the callback runs, so the hook keeps its place in the list whatever the
        // callback does.
        calls.push_back("on_panic");
        panic(world);
    }
};

// Leaves the other settings at their defaults. The scene argument pairs the source (a path, a
// model or NoScene) with the flag that asks for the interface camera.
AppSettings headless_with(dazoduda::app::SetupScene scene) {
    AppSettings settings;
    settings.headless = true;
    settings.setup_scene = std::move(scene);
    return settings;
}

// Index 23 is 3 * 7 + 2, the third position coordinate of the fourth body. Adding or reordering
// bodies ahead of it in the scene file would shift it.
float capsule1_z(velor_app::App& app) {
    // Four free bodies of seven coordinates each; capsule1 is the fourth.
    return app.world().resource<Velorin>()->instances()[0].data.get<velorin_core::data::DofKinematics>().pos[23];
}

// The calls are split where the scene description arrives, since the number of frames before that
// point may vary while the sequence on either side is fixed.
TEST(HeadlessApp, HooksInTheirOrderAroundTheStartUpScene) {
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 5);
    DazodUda{headless_with({std::filesystem::path(VELORIN_MODELS_DIR "/boxes_capsules.kvr.json"), false}),
             std::move(host)}
        .run();
    // The file's own bytes come from an asset task, in whichever frame it finishes (the first
    // or a later one); from there the load goes one stage a frame: the World, its (no) assets
    // in the next frame, the spawn in the one after.
    const auto loaded = std::find(calls.begin(), calls.end(), "on_kvr_loaded boxes_capsules.kvr.json");
    ASSERT_NE(loaded, calls.end());
    const std::vector<std::string> before(calls.begin(), loaded);
    const std::vector<std::string> after(loaded, calls.end());
    const std::vector<std::string> start_up{"frame_waiter", "config_app", "setup with 0 instance(s)"};
    // Checked before the iterator is advanced by three, which would be undefined on a shorter
    // vector.
    ASSERT_GE(before.size(), start_up.size());
    const auto start_up_end = before.begin() + static_cast<std::ptrdiff_t>(start_up.size());
    EXPECT_EQ(std::vector<std::string>(before.begin(), start_up_end), start_up);
    EXPECT_TRUE(std::all_of(start_up_end, before.end(), [](const std::string& c) { return c == "on_update"; }))
        << "only frames before the World arrives";
    // on_kvr_loaded precedes the on_update of its own frame; the next frame adds a second
    // on_update, and the spawn comes ahead of the third.
    const std::vector<std::string> load_stages{"on_kvr_loaded boxes_capsules.kvr.json", "on_update", "on_update",
                                               "on_scene_spawned 1 1"};
    ASSERT_GE(after.size(), load_stages.size());
    const auto load_stages_end = after.begin() + static_cast<std::ptrdiff_t>(load_stages.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(), load_stages_end), load_stages);
    EXPECT_TRUE(std::all_of(load_stages_end, after.end(), [](const std::string& c) { return c == "on_update"; }));
    // The total is independent of where the split fell, so frames lost or repeated during loading
    // would show here.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "on_update"), 5) << "five frames";
}

TEST(HeadlessApp, RunsTheLoadedSceneAndPlaybackControlsHoldAndStepIt) {
    std::vector<std::string> calls;
    // 30 frames are recorded after the spawn; the remaining five leave room for loading.
    auto host = std::make_unique<Host>(calls, 35);
    std::vector<float> z;  // capsule1's height when frame k + 1 after the spawn's frame is about to run
    host->configure = [](velor_app::App& app) { korvane_editor::insert_editor_control(app.world(), PlayState::Playing); };
    host->before_frame = [&](velor_app::App& app, int) {
        // Skips the frames before the spawn and stops at 30 samples, so z[k] belongs to frame k +
        // 1 after the spawn's frame, however long loading took.
        if (app.world().resource<Velorin>()->instances().empty() || z.size() == 30) return;
        const size_t frame = z.size() + 1;
        // The pause is set before this frame's update, so z[9], recorded just below, is the height
        // after 50 steps and has to hold from here on.
        if (frame == 10) EditorApp::invert_pause_state(app.world());
        if (frame == 20) {
            // z[19] is recorded right after this call and must already show one more step, so
            // next_frame has to step at once instead of leaving it to the coming update.
            EXPECT_TRUE(EditorApp::next_frame(app.world()));
        }
        z.push_back(capsule1_z(app));
    };
    std::unique_ptr<velor_app::App> app =
        DazodUda{headless_with({std::filesystem::path(VELORIN_MODELS_DIR "/boxes_capsules.kvr.json"), false}),
                 std::move(host)}
            .build();
    ASSERT_FALSE(app->run().code);
    // Guards the fixed indices used below.
    ASSERT_EQ(z.size(), 30u);
    // Free fall until it meets the ground (0.41 m below): with the velocity
    // updated first, the drop after n steps of h is g h^2 n (n + 1) / 2.
    // A frame of 10 ms is 5 steps of 2 ms: z[0] is after 5 steps, z[9] after 50.
    const double h = 0.002;
    auto drop = [&](double n) { return 9.81 * h * h * n * (n + 1) / 2; };
    // drop(50) is about 0.050031 m and drop(5) about 0.000589 m, so the expected fall is 0.049442
    // m, well short of the ground.
    EXPECT_NEAR(z[0] - z[9], drop(50) - drop(5), 2e-5);
    // Compared exactly, because a paused world is not stepped and its height must not change by
    // even a rounding error.
    for (int k = 10; k < 19; ++k) EXPECT_EQ(z[k], z[9]) << "paused before frame " << k + 1;
    // One single step: the fall's 51st.
    EXPECT_NEAR(z[9] - z[19], drop(51) - drop(50), 2e-6);
    for (int k = 20; k < 30; ++k) EXPECT_EQ(z[k], z[19]) << "a step leaves it paused";
}

TEST(HeadlessApp, TheLoadedWorldIsEditedBeforeItCompilesAndTheHostMayReplaceTheRunner) {
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 100);
    host->edit_kvr = [](korvane_scene_descriptor::World& world) {
        world.simulate_option.gravity = std::array<float, 3>{0.0f, 0.0f, 0.0f};
    };
    host->configure = [](velor_app::App& app) {
        // This runner takes the place of the one that uses the frame waiter, so the host's count
        // of 100 plays no part here.
        app.set_runner([](velor_app::App& a) {
            // Ends with the update that spawned the instance, which has already simulated 10 ms.
            // The three updates after it bring the time to 40 ms.
            while (a.world().resource<Velorin>()->instances().empty()) {
                a.world().resource<velor_app::asset::AssetServer>()->wait_for_loads();
                a.update();
            }
            for (int i = 0; i < 3; ++i) a.update();
            return velor_app::AppExit{7};
        });
    };
    std::unique_ptr<velor_app::App> app =
        DazodUda{headless_with({std::filesystem::path(VELORIN_MODELS_DIR "/boxes_capsules.kvr.json"), false}),
                 std::move(host)}
            .build();
    // The runner's own exit code has to come back unchanged from run().
    EXPECT_EQ(app->run().code, 7);
    const auto& instance = app->world().resource<Velorin>()->instances()[0];
    EXPECT_EQ(instance.sim_time, 40ms) << "the spawn's frame and three more";
    // An exact comparison is possible because zero velocity and zero gravity leave the starting
    // height untouched.
    EXPECT_EQ(capsule1_z(*app), 0.6f) << "no gravity: nothing falls";
}

// The flag is tried both ways with NoScene, so a camera found here can come from the flag alone
// and not from a scene.
TEST(HeadlessApp, StartUpSceneWithoutSceneQueuesOnlyTheInterfaceCameraWhenAsked) {
    for (const bool camera : {false, true}) {
        std::vector<std::string> calls;
        std::unique_ptr<velor_app::App> app =
            DazodUda{headless_with({dazoduda::app::NoScene{}, camera}), std::make_unique<Host>(calls, 1)}.build();
        app->run();
        const auto cameras = app->world().with<dazoduda::app::UiCamera>();
        ASSERT_EQ(cameras.size(), camera ? 1u : 0u);
        if (camera) {
            const auto* ui = app->world().get<dazoduda::app::UiCamera>(cameras[0]);
            EXPECT_EQ(ui->order, INT64_MAX) << "drawn after every other camera";
            // A clear colour with zero alpha keeps the interface camera from painting over what
            // lies beneath it.
            EXPECT_EQ(ui->clear_color, (std::array<float, 4>{0, 0, 0, 0}));
        }
        EXPECT_TRUE(app->world().with<dazoduda::command::SceneInstanceEntity>().empty());
        // The start-up system removes the resource as it reads it, so the request cannot be served
        // a second time.
        EXPECT_FALSE(app->world().has_resource<dazoduda::app::SetupScene>()) << "taken by the start-up system";
    }
}

TEST(HeadlessApp, ViewsDrawDeferredWithTheSceneSwitchesAndClusteringMovesToTheCpuOnce) {
    // Has to exist before the app is built, or a message logged during start-up would be missed.
    velor_log_test::LogCapture log{std::string(dazoduda::app::kLogTarget)};
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 2);
    host->configure = [](velor_app::App& app) {
        // Switched on through the host's hook, so the checks below also show that the app keeps a
        // host's change to this resource.
        app.world().resource_mut<render_toolkit::visual::VisualConfig>()->ssao_enabled = true;
    };
    std::unique_ptr<velor_app::App> app =
        DazodUda{headless_with({dazoduda::app::NoScene{}, false}), std::move(host)}.build();
    app->run();
    velor_app::World& world = app->world();
    // A camera's view as the render plug-in extracts it from these resources: the switch gives
    // the camera its occlusion settings.
    const velor_app::Entity camera = world.spawn_with(render_toolkit::Camera{}, render_toolkit::Projection{},
                                                      render_toolkit::taa::TemporalAntiAliasing{});
    // Has to run between the spawn and apply_render_effects: it gives the camera the occlusion
    // component that is looked up below.
    render_toolkit::visual::follow_ssao_switch(world);
    velor_pbr::View view;
    render_toolkit::app::apply_render_effects(view, world.resource<render_toolkit::app::DefaultOpaqueRendererMethod>(),
                                              world.resource<render_toolkit::visual::VisualConfig>(), 0, nullptr,
                                              world.get<render_toolkit::ssao::ScreenSpaceAmbientOcclusion>(camera),
                                              world.get<render_toolkit::taa::TemporalAntiAliasing>(camera));
    EXPECT_TRUE(view.deferred);
    EXPECT_TRUE(view.ambient_occlusion.has_value()) << "the host's occlusion switch reaches the view";
    EXPECT_TRUE(view.temporal_anti_aliasing.has_value());
    EXPECT_FALSE(view.screen_space_gi.has_value());
    ASSERT_NE(world.resource<render_toolkit::app::ClusterSettings>(), nullptr);
    EXPECT_FALSE(world.resource<render_toolkit::app::ClusterSettings>()->gpu_clustering);
    // The message is checked only when the capture is active; the resource checks above hold
    // either way.
    if (log.active()) {
        const auto messages = log.messages();
        // The run makes two frames, so a message logged per frame would be counted twice.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "GPU clustering disabled; using CPU clustering."), 1);
    }
}

TEST(HeadlessApp, WslInteropOfAnyTextRestrictsTheGpuToVulkanAndUnsetLeavesTheDefaults) {
    // nullopt stands for an unset variable and must leave both flags off; a variable that is
    // present turns on both, whatever its text.
    EXPECT_FALSE(dazoduda::app::gpu_creation_settings(std::nullopt).vulkan_only);
    EXPECT_FALSE(dazoduda::app::gpu_creation_settings(std::nullopt).allow_non_compliant_adapter);
    for (const char* value : {"", "/run/WSL/1_interop"}) {
        const auto settings = dazoduda::app::gpu_creation_settings(value);
        EXPECT_TRUE(settings.vulkan_only && settings.allow_non_compliant_adapter) << "'" << value << "'";
    }
    // The environment belongs to the whole process, so the unset case comes last and leaves the
    // variable cleared for the tests that follow.
    for (const bool set : {true, false}) {
        if (set) {
            ::setenv("WSL_INTEROP", "", 1);
        } else {
            ::unsetenv("WSL_INTEROP");
        }
        std::vector<std::string> calls;
        std::unique_ptr<velor_app::App> app =
            DazodUda{headless_with({dazoduda::app::NoScene{}, false}), std::make_unique<Host>(calls, 1)}.build();
        // Looked up without running the app, because the variable is read while the app is built.
        // Unset, no resource is added at all.
        const auto* gpu = app->world().resource<dazoduda::app::GpuCreationSettings>();
        EXPECT_EQ(gpu != nullptr, set);
        if (gpu != nullptr) {
            EXPECT_TRUE(gpu->vulkan_only && gpu->allow_non_compliant_adapter);
        }
    }
}

TEST(HeadlessApp, ASpawnReplacesTheEditorsSceneNameAndEditorControlWithoutItsGuiSpawnsOn) {
    for (const bool with_gui : {true, false}) {
        std::vector<std::string> calls;
        auto host = std::make_unique<Host>(calls, 1);
        host->configure = [with_gui](velor_app::App& app) {
            // Comes first because it inserts the Editor resource that the next line changes.
            korvane_editor::insert_editor_control(app.world(), PlayState::Editor);
            auto& gui = app.world().resource_mut<korvane_editor::Editor>()->gui;
            if (with_gui) {
                // A stale title, which the spawn has to clear; otherwise the editor would go on
                // naming the previous scene.
                gui.emplace().title = "previous scene";
            } else {
                // Editor control without its GUI state: the spawn must cope with the empty
                // optional.
                gui.reset();
            }
        };
        std::unique_ptr<velor_app::App> app =
            DazodUda{headless_with({dazoduda_test::loaded(dazoduda_test::kFallingSphere), false}), std::move(host)}
                .build();
        app->run();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "on_scene_spawned 1 1"), 1) << with_gui;
        const auto& gui = app->world().resource<korvane_editor::Editor>()->gui;
        EXPECT_EQ(gui.has_value(), with_gui);
        if (gui) {
            EXPECT_FALSE(gui->title.has_value()) << "the low-level scene carries no name";
        }
    }
}

TEST(HeadlessApp, AMissingStartUpSceneStops) {
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 1);
    // Removed in config_app, before the start-up system looks for the scene.
    host->configure = [](velor_app::App& app) { app.world().remove_resource<dazoduda::app::SetupScene>(); };
    std::unique_ptr<velor_app::App> app = DazodUda{headless_with({}), std::move(host)}.build();
    try {
        app->run();
        // Reached only if run() returns normally. The stop arrives as a FatalError, whose text is
        // compared below.
        FAIL() << "no stop";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "setup scene not found");
    }
}

TEST(HeadlessApp, WithoutAFrameWaiterHeadlessStops) {
    // Overrides the other hooks but not frame_waiter, so the base class's answer is what the
    // headless run gets.
    struct NoWaiter final : AppDelegate {
        void config_app(velor_app::App&) override {}
        void setup(velor_app::World&) override {}
        void on_scene_spawned(SceneSpawnedContext&) override {}
        void on_update(velor_app::World&) override {}
        void on_panic(velor_app::World&) override {}
    };
    try {
        DazodUda{headless_with({}), std::make_unique<NoWaiter>()}.run();
        FAIL() << "no stop";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), dazoduda::app::kNoFrameWaiter);
    }
}

// A constraint plug-in that stops on a broken invariant in every step.
class Explode final
    : public velorin_core::anyset::Component<Explode, velorin_core::pipeline::constraints::ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "dazoduda_test::AlwaysExplode";
    // Active for any model, so build_constraints is reached even though the test scene is a single
    // falling sphere.
    bool is_active(const velorin_core::model::Model&) const override { return true; }
    void build_constraint_island(velorin_core::pipeline::union_::UnionContext&) const override {}
    void build_constraints(velorin_core::pipeline::constraints::plugin::ConstraintBuildContext&) const override {
        // Stops partway through a step, after the frame's time was added to pending and before it
        // was used up.
        velor_utils::fatal("exploded");
    }
};

TEST(HeadlessApp, PanicObserversSeeTheExplodedStateBeforeTheHostStops) {
    auto model = dazoduda_test::loaded(dazoduda_test::kFallingSphere);
    // Added before the model is moved into the settings, so the spawned instance steps with the
    // plug-in in its set.
    model.get_mut<velorin_core::pipeline::constraints::ConstraintPluginSet>().add(Explode());
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 2);
    host->configure = [&](velor_app::App& app) {
        korvane_editor::insert_editor_control(app.world(), PlayState::Playing);
        app.world().add_observer<dazoduda::event::PanicEvent>([&](velor_app::World& w, const auto&, auto) {
            // The count is in nanoseconds: one frame's 10 ms reads as 10000000. A value of 0 would
            // mean that the instance was reset before the observers ran.
            calls.push_back("observer sees pending " +
                            std::to_string(w.resource<Velorin>()->instances()[0].pending.count()));
        });
    };
    host->panic = [](velor_app::World& world) {
        velor_app::Commands commands(world);
        EXPECT_TRUE(korvane_editor::editor::EditorAppCtrlParams::from_world(world, commands)->stop_play());
        // The stop is queued in `commands`, so it needs this call to take effect before the hook
        // returns.
        commands.apply();
    };
    std::unique_ptr<velor_app::App> app =
        DazodUda{headless_with({std::move(model), false}), std::move(host)}.build();
    app->run();
    // The first frame panics with its 10 ms pending, which the host's stop then resets; the second holds.
    const std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"on_update", "observer sees pending 10000000", "on_panic", "on_update"}));
    EXPECT_EQ(app->world().resource<Velorin>()->instances()[0].pending, 0ns);
    // Back in the Editor state the second frame does not step, which is why the tail holds a
    // single panic.
    EXPECT_EQ(app->world().resource<korvane_editor::Editor>()->play_state, PlayState::Editor);
}

TEST(AppSettingsMap, DefaultsAndTheInteractiveViewerOntoTheCoreGroup) {
    const AppSettings defaults;
    EXPECT_EQ(defaults.title, "Velor Sim 0.10.1");
    const auto group = dazoduda::app::multibody_plugins(defaults);
    ASSERT_TRUE(group.gui);
    EXPECT_TRUE(group.gui->start_in_editor);
    EXPECT_TRUE(group.gui->editor_toolbar);
    EXPECT_TRUE(group.gui->ui_profiler);
    EXPECT_FALSE(group.gui->simulation_log);
    EXPECT_FALSE(group.headless);
    EXPECT_TRUE(group.selection_highlight);
    // The || chain inside one EXPECT_FALSE requires each switch to be off, but a failure does not
    // say which one was on.
    EXPECT_FALSE(group.fps_counter || group.body_drag || group.panic_analyzer || group.perf_analysis ||
                 group.buffer_export || group.batch_render || group.no_file_drop);

    const auto viewer = dazoduda::app::multibody_plugins(AppSettings::interactive_viewer(false));
    EXPECT_TRUE(viewer.fps_counter && viewer.body_drag && viewer.panic_analyzer);
    EXPECT_FALSE(viewer.selection_highlight || viewer.perf_analysis || viewer.batch_render);
    EXPECT_TRUE(viewer.gui->start_in_editor);

    // Either flag alone is enough to skip the editor start; the pair with both set shows they do
    // not cancel out.
    for (const auto& [play, auto_play] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        AppSettings s;
        s.play = play;
        s.auto_play = auto_play;
        EXPECT_FALSE(dazoduda::app::multibody_plugins(s).gui->start_in_editor) << play << auto_play;
    }
    AppSettings headless;
    headless.headless = true;
    // The group's gui member is an optional, so headless means absent here, not present with its
    // panels switched off.
    EXPECT_FALSE(dazoduda::app::multibody_plugins(headless).gui) << "no GUI group headless";
}

TEST(AppSettingsMap, PlayOrAutoPlayStartsPlayingContinuouslyNeitherStartsStoppedAndReactive) {
    for (const auto& [play, auto_play, state] :
         {std::tuple{false, false, PlayState::Editor}, std::tuple{true, false, PlayState::Playing},
          std::tuple{false, true, PlayState::Playing}}) {
        AppSettings s;
        s.play = play;
        s.auto_play = auto_play;
        // The group is added to a bare app that is not run, so the checks see just what the
        // plug-ins set up while being built.
        velor_app::App app(false);
        dazoduda::app::multibody_plugins(s).add_to(app);
        EXPECT_EQ(app.world().resource<korvane_editor::Editor>()->play_state, state) << play << auto_play;
        EXPECT_FALSE(app.world().resource<korvane_editor::Editor>()->paused);
        // The window's update mode must match the starting state, so it is compared with the
        // editor's own mapping and not with fixed values.
        EXPECT_EQ(*app.world().resource<velor_app::WindowUpdateSettings>(), korvane_editor::update_settings_for(state));
    }
}

TEST(AppSettingsMap, GroupMembersInOrderWithTheSlotsFilledInPlace) {
    auto names = [](const dazoduda::plugins::MultibodyPlugins& group) {
        // Builds the group afresh at each call and keeps the names, so the plug-ins themselves are
        // discarded.
        std::vector<std::string> out;
        for (const auto& plugin : group.build()) out.emplace_back(plugin->name());
        return out;
    };
    struct Named final : velor_app::Plugin {
        std::string label;
        explicit Named(std::string l) : label(std::move(l)) {}
        std::string_view name() const override { return label; }
        void build(velor_app::App&) override {}
    };
    // Wraps a label as an extra for the given slot, so that the slot's position can be read from
    // the list of names.
    auto slot = [](dazoduda::plugins::MultibodyPlugins::Slot s, std::string label) {
        // Captures the label by value because the factory outlives this call and runs again for
        // each build, returning a new plug-in each time.
        return dazoduda::plugins::MultibodyPlugins::Extra{s, [label](const auto&) {
            std::vector<std::unique_ptr<velor_app::Plugin>> out;
            out.push_back(std::make_unique<Named>(label));
            return out;
        }};
    };
    AppSettings headless;
    headless.headless = true;
    auto group = dazoduda::app::multibody_plugins(headless);
    // The Gui extra is registered even though the group has no GUI yet, so the first comparison
    // also shows that it is dropped along with the GUI members.
    group.extra = {slot(dazoduda::plugins::MultibodyPlugins::Slot::Gui, "gui"),
                   slot(dazoduda::plugins::MultibodyPlugins::Slot::Render, "render")};
    const std::vector<std::string> core = {"dazoduda::scene::MultibodyScenePlugin",
                                           "dazoduda::update::MultibodySimulatePlugin",
                                           "dazoduda::io::kvr::KvrLoaderPlugin",
                                           "dazoduda::scene_progress::SceneSwitchProgressPlugin",
                                           "dazoduda::gizmos::MultibodyGizmosPlugin",
                                           "dazoduda::fullscreen::FullscreenPlugin",
                                           "render_toolkit::render_utils::CameraRenderModePlugin",
                                           "LightTrackingPlugin",
                                           "PbrShaderPlugin"};
    const std::vector<std::string> gui_members = {"KorvaneEditorPlugin",
                                                  "dazoduda::ui::selection_info::SelectionInfoPlugin",
                                                  "dazoduda::ui::EditorRegisterPlugin",
                                                  "dazoduda::ui::scenes::ScenesViewPlugin",
                                                  "dazoduda::ui::scene_tree::SceneTreePlugin",
                                                  "CustomLogPlugin",
                                                  "UiProfilerPlugin",
                                                  "FileExplorerPlugin",
                                                  "gui"};
    const std::vector<std::string> highlight = {"DefaultSelectionHighlightPlugin", "SceneSelectionPlugin"};
    auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<std::string> tail = {"render", "dazoduda::lidar_point_cloud::LidarPointCloudPlugin"};
    EXPECT_EQ(names(group), joined({core, tail, highlight})) << "headless: no GUI members, no camera drivers";
    // Added while `headless` is still set, so the GUI members can be checked without the window's
    // own plug-ins.
    group.gui = dazoduda::plugins::MultibodyGuiPlugins{};
    EXPECT_EQ(names(group), joined({core, tail, gui_members, highlight}));
    group.gui->ui_profiler = false;
    // The GUI group has eight members of its own; the ninth name in gui_members, "gui", comes from
    // the extra slot. Without the profiler, seven remain.
    EXPECT_EQ(group.gui->build().size(), 7u) << "no profiler panel";
    group.gui->ui_profiler = true;
    // Each switch adds its members at its place; off, they are absent.
    group.body_drag = true;
    group.panic_analyzer = true;
    // Switched off together with the additions, so the highlight's two members have to vanish from
    // the end of the list.
    group.selection_highlight = false;
    group.perf_analysis = true;
    EXPECT_EQ(names(group), joined({core, tail, gui_members,
                                    {"dazoduda::physdrag::PhysDragPlugin", "dazoduda::analyzer::PanicAnalyzerPlugin",
                                     "dazoduda::perfvis::PerfVisPlugin"}}));
    // A window adds the heads-up display, the camera drivers and the viewport's camera binding.
    group.headless = false;
    auto windowed = names(group);
    // Index 4 lies between the scene progress plug-in, the fourth core member, and the gizmos
    // plug-in, which moves to 5.
    EXPECT_EQ(windowed[4], "dazoduda::hud::HudViewPlugin") << "the heads-up display of a windowed run";
    const auto driver = std::find(windowed.begin(), windowed.end(), "CameraDriverPlugin");
    // Asserted before the neighbours are read, since they are reached by stepping from this
    // iterator.
    ASSERT_NE(driver, windowed.end());
    EXPECT_EQ(*(driver - 1), "PbrShaderPlugin");
    EXPECT_EQ(*(driver + 1), "dazoduda::visual::camera::viewport::MultibodyCameraViewportPlugin");
    EXPECT_EQ(*(driver + 2), "render");
}

// The "once" state lasts for the whole process, so the cases share one test and their order
// matters.
TEST(LoggingNotice, OncePerProcessWhicheverComesFirst) {
    using velor_log::runtime::ExternallyOwned;
    using velor_log::runtime::InitError;
    using velor_log::runtime::LogInit;
    testing::internal::CaptureStderr();
    const tl::expected<LogInit, InitError> owned = LogInit{velor_log::runtime::Initialized{nullptr}};
    const tl::expected<LogInit, InitError> foreign = LogInit{ExternallyOwned{}};
    const tl::expected<LogInit, InitError> failed = tl::make_unexpected(InitError("no sink"));
    // Logging owned by the app gives no notice, and must not use up the single one either, or the
    // next call would return false.
    EXPECT_FALSE(dazoduda::app::print_logging_notice_once(owned));
    EXPECT_TRUE(dazoduda::app::print_logging_notice_once(foreign));
    EXPECT_FALSE(dazoduda::app::print_logging_notice_once(failed));
    // The same result as two lines above, refused now because the notice has been printed.
    EXPECT_FALSE(dazoduda::app::print_logging_notice_once(foreign));
    // The captured text holds the line once, so it also shows that the calls that returned false
    // printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dazoduda: global logging is externally owned; process controls and live log sinks are unavailable\n");
}

TEST(NativeWindow, TheEmbeddedIconIsA256SquarePngAndOthersAreRefused) {
    using dazoduda::native_window::IdentityError;
    velor_app::World world;
    ASSERT_TRUE(dazoduda::native_window::set_application_icon(world));
    const auto* icon = world.resource<render_toolkit::window::WindowIcon>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 256u);
    // Four bytes a pixel: 256 * 256 * 4 = 262144.
    EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    // A separate world, so the icon already stored in the first one cannot hide a wrongly inserted
    // one.
    velor_app::World other;
    // The first 100 bytes cut the image off early, so decoding has to fail and no icon resource
    // may be left behind.
    const std::vector<uint8_t> truncated(dazoduda::native_window::icon_png().begin(),
                                         dazoduda::native_window::icon_png().begin() + 100);
    EXPECT_EQ(dazoduda::native_window::set_application_icon_from(other, truncated).error(), IdentityError::InvalidIcon);
    EXPECT_FALSE(other.has_resource<render_toolkit::window::WindowIcon>());
    EXPECT_EQ(dazoduda::native_window::display(IdentityError::InvalidIcon),
              "embedded Velorin PNG is not a valid macOS image");
    EXPECT_EQ(dazoduda::native_window::display(IdentityError::NotMainThread),
              "macOS application identity must be configured on the main thread");
}

TEST(SceneRecords, DefaultSettingsAndSharedLights) {
    const dazoduda::io::SceneLoadingSettings defaults;
    ASSERT_EQ(defaults.instances.size(), 1u);
    const auto& world = defaults.instances[0];
    EXPECT_EQ(world.offset, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(world.simulate && world.spawn_cameras && world.spawn_lights && world.extra);
    EXPECT_FALSE(defaults.simplify_render_mesh);
    EXPECT_TRUE(defaults.enable_ssao && defaults.enable_ssgi && defaults.enable_oit && defaults.enable_shadow &&
                defaults.share_lights_between_envs);

    dazoduda::io::SceneLoadingSettings three;
    // Three default worlds, matched by position with the three parents below.
    three.instances.assign(3, {});
    const std::vector<velor_app::Entity> parents = {{1, 0}, {2, 0}, {3, 0}};
    const auto contexts = dazoduda::io::instance_contexts(three, parents, false);
    ASSERT_EQ(contexts.size(), 3u);
    for (size_t w = 0; w < 3; ++w) {
        EXPECT_EQ(contexts[w].world_id, w);
        EXPECT_EQ(contexts[w].world_count, 3u);
        EXPECT_EQ(contexts[w].parent, parents[w]);
        // Shared lights are spawned by a single world, because three sets in one scene would light
        // everything three times over.
        EXPECT_EQ(contexts[w].spawn_lights, w == 0) << "only world 0 spawns shared lights";
    }
    three.share_lights_between_envs = false;
    // With sharing off, each world spawns its own lights. The camera limit is passed as true this
    // time, and has to reach each context.
    for (const auto& c : dazoduda::io::instance_contexts(three, parents, true)) {
        EXPECT_TRUE(c.spawn_lights);
        EXPECT_TRUE(c.camera_limit);
    }
}

TEST(SceneRecords, UnsimulatedWorldsSpawnEntitiesButNoInstances) {
    velor_app::World world;
    std::vector<dazoduda::event::SceneSpawnedEvent> seen;
    // Registered before the spawn, since the event is triggered while spawn_scene_from_model runs.
    world.add_observer<dazoduda::event::SceneSpawnedEvent>(
        [&](velor_app::World&, const auto& e, auto) { seen.push_back(e); });
    dazoduda::io::SceneLoadingSettings settings;
    settings.instances.assign(2, {});
    settings.instances[0].simulate = false;
    settings.instances[1].simulate = false;
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(
        world, dazoduda_test::loaded(dazoduda_test::kFallingSphere), settings));
    ASSERT_EQ(seen.size(), 1u);
    // An empty instance list and two scenes: turning simulation off drops the instance but still
    // spawns the world's entities and sends the event.
    EXPECT_TRUE(seen[0].instances.empty());
    EXPECT_EQ(seen[0].scenes.size(), 2u);
    // A new spawn replaces the scene; settings without a world change nothing.
    settings.instances.clear();
    EXPECT_EQ(dazoduda::command::spawn_scene_from_model(world, dazoduda_test::loaded(dazoduda_test::kFallingSphere),
                                                        settings)
                  .error(),
              dazoduda::command::kNoWorlds);
    // The two entities of the first spawn remain, so the refusal has to come before the old scene
    // is removed.
    EXPECT_EQ(world.with<dazoduda::command::SceneInstanceEntity>().size(), 2u);
}

TEST(SceneRecords, AStartUpFileThatFailsToLoadIsReportedAndTheAppRunsOn) {
    std::vector<std::string> calls;
    auto host = std::make_unique<Host>(calls, 3);
    host->configure = [&](velor_app::App& app) {
        app.world().add_observer<dazoduda::event::SceneLoadEvent>(
            [&](velor_app::World&, const dazoduda::event::SceneLoadEvent& e, auto) {
                if (e.stage == dazoduda::event::SceneLoadEvent::Stage::Failed) {
                    // Keeps the text up to the first colon, so the comparison does not depend on
                    // how the cause of the failure is worded.
                    calls.push_back(e.message.substr(0, e.message.find(':')));
                }
            });
    };
    DazodUda{headless_with({std::filesystem::path(VELORIN_MODELS_DIR "/missing.kvr.json"), false}), std::move(host)}
        .run();
    // The failure comes from the asset tasks, in whichever frame they finish.
    const std::string failure = "Failed to load " VELORIN_MODELS_DIR "/missing.kvr.json";
    const auto reported = std::find(calls.begin(), calls.end(), failure);
    ASSERT_NE(reported, calls.end());
    // The three set-up entries take positions 0 to 2, so the report has to come at 3 or later.
    EXPECT_GT(reported - calls.begin(), 2) << "reported after the set-up";
    // Its place among the frames may vary between runs; once it is removed, the remaining calls
    // have one fixed order.
    calls.erase(reported);
    EXPECT_EQ(calls, (std::vector<std::string>{"frame_waiter", "config_app", "setup with 0 instance(s)", "on_update",
                                               "on_update", "on_update"}))
        << "the app runs on without a scene";
}

}  // namespace
