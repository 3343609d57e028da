// Scene files opened through the asset server: the staged load and its
// events, the asset paths it requests, its failures, reload and the
// progress panel that follows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "dazoduda/command.hpp"
#include "dazoduda/event.hpp"
#include "dazoduda/io/kvr.hpp"
#include "dazoduda/plugins.hpp"
#include "dazoduda/render.hpp"
#include "dazoduda/scene_progress.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"
#include "velor_app/asset/plugin.hpp"
#include "velor_app/asset/reader.hpp"
#include "velor_app/ecs/command_error.hpp"
#include "velorin/compile/components.hpp"

namespace {

using dazoduda::event::SceneLoadEvent;
using dazoduda::io::SceneLoadingSettings;
using dazoduda::io::SceneLoadingState;
using dazoduda::io::kvr::KvrLoadingTask;
using velorin::simulator::Velorin;
using namespace std::chrono_literals;

// Files in memory; every read is noted.
class NotingReader final : public velor_app::asset::AssetReader {
public:
    // The path is noted before anything can fail, so reads() lists failed attempts as well. The
    // inner block releases the lock before the file itself is fetched, so the mutex guards the
    // list and nothing else.
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const override {
        {
            std::lock_guard lock(mutex_);
            reads_.push_back(path);
        }
        // exists() still answers from the files, so such a path passes a check for existence and
        // fails later, when its content is wanted.
        if (path == unreadable) return velor_utils::error("permission denied: " + path);
        return files.read(path);
    }
    // Not noted: the tests count reads, and asking whether a file is there is not one.
    bool exists(const std::string& path) const override { return files.exists(path); }
    // Returns a copy made under the lock, so a caller can sort it while loads go on adding to the
    // original.
    std::vector<std::string> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    velor_app::asset::MemoryReader files;
    std::string unreadable;  // exists, but reading it fails

private:
    // Mutable because read() is const in the interface and still has to record the path.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> reads_;
};

// Four vertices and four triangles that close a solid; OBJ face indices count from 1. It names no
// material library, so tests that want one put an mtllib line in front.
constexpr std::string_view kTetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
// The path of mesh a takes a detour through "..", so a test can see whether it is requested as
// meshes/a.obj or as written.
constexpr std::string_view kTwoMeshes = R"(<mujoco><asset>
    <mesh name="a" file="meshes/../meshes/a.obj"/><mesh name="b" file="meshes/b.obj"/></asset>
    <worldbody><body name="box" pos="0 0 1"><freejoint/><geom type="mesh" mesh="a"/><geom type="mesh" mesh="b"/></body>
    </worldbody></mujoco>)";

// The stage's value is used directly as the index, so the names must stand in the order of the
// enumerators, and a new stage needs its name at the same place.
std::string stage_name(SceneLoadEvent::Stage stage) {
    static constexpr const char* kNames[] = {"LoadStarted",    "DescriptorLoaded", "AssetsRequested", "AssetsLoaded",
                                             "CompileStarted", "Compiled",         "SpawnRequested",  "Failed"};
    return kNames[static_cast<size_t>(stage)];
}

// An app that loads from memory and records what it tells the outside: load stages and spawns go
// into one list, in order of arrival, and command errors into another. A test adds files, calls
// open() and then runs frames.
struct LoadingApp {
    velor_app::App app{false};
    std::shared_ptr<NotingReader> reader = std::make_shared<NotingReader>();
    std::vector<std::string> events;
    std::vector<std::string> command_errors;

    LoadingApp() {
        app.add_plugin(std::make_unique<velor_app::TimePlugin>());
        // Every update advances the clock by 100 ms whatever the real time, so the outcome does
        // not hang on the speed of the machine.
        app.world().resource_mut<velor_app::Time>()->manual_delta = 100ms;
        // The reader is the default source, the one used for paths without a source name. The test
        // keeps a pointer to it through the shared_ptr and can add files later.
        app.add_plugin(std::make_unique<velor_app::asset::AssetPlugin>(reader, false));
        dazoduda::plugins::MultibodyPlugins group;
        group.headless = true;
        group.add_to(app);
        velor_app::World& world = app.world();
        // The observers and the error handler below capture this object's address, so a LoadingApp
        // must stay where it was built.
        world.add_observer<SceneLoadEvent>([this](velor_app::World&, const SceneLoadEvent& e, auto) {
            // A stage without a message is just its name; a failure reads "Failed " and then its
            // cause, which the tests match by prefix.
            events.push_back(stage_name(e.stage) + (e.message.empty() ? "" : " " + e.message));
        });
        // Written as the number of simulation instances and then of scenes: "SceneSpawnedEvent 2
        // 3" is three worlds shown, two of them simulated.
        world.add_observer<dazoduda::event::SceneSpawnedEvent>(
            [this](velor_app::World&, const dazoduda::event::SceneSpawnedEvent& e, auto) {
                events.push_back("SceneSpawnedEvent " + std::to_string(e.instances.size()) + " " +
                                 std::to_string(e.scenes.size()));
            });
        // Collects the errors of failing commands as "command: error", so a test can compare their
        // exact text.
        world.insert_resource(velor_app::CommandErrorHandler{
            [this](std::string_view command, const std::string& error) {
                command_errors.push_back(std::string(command) + ": " + error);
            }});
    }
    void file(const std::string& path, std::string_view text) { reader->files.insert_text(path, text); }
    // Only queues the command. Nothing is loaded, and no task exists, until an update has applied
    // it.
    void open(std::filesystem::path path, SceneLoadingSettings settings = {}) {
        dazoduda::command::queue_spawn_scene_from_file(app.world(), std::move(path), std::move(settings));
    }
    // One frame after every started load has finished.
    void frame() {
        // Waiting here means that the update sees the finished loads, so the number of frames
        // depends on the stages and not on how quick the loader is.
        app.world().resource<velor_app::asset::AssetServer>()->wait_for_loads();
        app.update();
    }
    // Frames until the task is gone (at most `limit`); the frames it took.
    int run_load(int limit = 20) {
        int frames = 0;
        // The body runs before the check because the task is made by the queued command: right
        // after open() there is none yet, and a loop that tested first would stop at once. The
        // limit keeps a load that hangs from blocking the test.
        do {
            frame();
            ++frames;
        } while (app.world().has_resource<KvrLoadingTask>() && frames < limit);
        return frames;
    }
    Velorin& sim() { return *app.world().resource_mut<Velorin>(); }
    SceneLoadingState state() { return *app.world().resource<SceneLoadingState>(); }
};

TEST(SceneLoading, StagesInOrderOneMaterialLibraryRequestOnceAndNormalisedPaths) {
    LoadingApp t;
    t.file("scenes/robot.xml", kTwoMeshes);
    // Both meshes name the same library, which must be requested once and not once for each mesh.
    t.file("scenes/meshes/a.obj", "mtllib shared.mtl\n" + std::string(kTetrahedron));
    t.file("scenes/meshes/b.obj", "mtllib shared.mtl\n" + std::string(kTetrahedron));
    t.file("scenes/meshes/shared.mtl", "newmtl wood\nKd 0.5 0.3 0.1\n");
    velor_log_test::LogCapture log{std::string(dazoduda::io::kvr::kLogTarget)};
    t.open("scenes/robot.xml");
    // One update is enough to start the load, not to finish it, which leaves a Loading state in
    // which the second open can be tried.
    t.app.update();  // the command runs after the frame's systems
    EXPECT_EQ(t.state(), SceneLoadingState::Loading);
    // A second open while loading is dropped.
    t.open("scenes/robot.xml");
    const int frames = t.run_load();
    EXPECT_GE(frames, 3) << "one stage per frame";
    // A single LoadStarted and a single spawn also show that the dropped open did not run later,
    // once the first had finished.
    EXPECT_EQ(t.events, (std::vector<std::string>{"LoadStarted", "DescriptorLoaded", "AssetsRequested", "AssetsLoaded",
                                                  "CompileStarted", "Compiled", "SpawnRequested",
                                                  "SceneSpawnedEvent 1 1"}));
    EXPECT_EQ(t.state(), SceneLoadingState::Idle);
    std::vector<std::string> reads = t.reader->reads();
    // The order in which the files are read is not part of what is tested, so the list is sorted.
    std::sort(reads.begin(), reads.end());
    // Four files, four reads: shared.mtl appears once, and "meshes/../meshes/a.obj" was reduced to
    // the plain path.
    EXPECT_EQ(reads, (std::vector<std::string>{"scenes/meshes/a.obj", "scenes/meshes/b.obj",
                                               "scenes/meshes/shared.mtl", "scenes/robot.xml"}));
    const auto messages = log.messages();
    // The refused open is reported by one log line and not as a Failed event, which would look
    // like the end of the running load.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string(dazoduda::io::kvr::kBusy)), 1);
    ASSERT_NE(t.sim().model(), nullptr);
    // The model remembers the path it was opened from, which is what a reload needs.
    EXPECT_EQ(t.sim().model()->get<velorin::compile::FileInfo>().path, "scenes/robot.xml");
    EXPECT_TRUE(t.command_errors.empty());
}

// A scene in a named source: the scene, the file it includes and its meshes
// all come from that source, and the included file is the scene
// descriptor's recorded dependency, under the source's name.
TEST(SceneLoading, AScenePathNamingASourceLoadsEverythingFromThatSource) {
    LoadingApp t;
    // A second reader with its own list of reads, registered as "pack", so the test can tell which
    // source a file came from.
    auto pack = std::make_shared<NotingReader>();
    auto& server = *t.app.world().resource_mut<velor_app::asset::AssetServer>();
    server.add_source("pack", pack);
    pack->files.insert_text("scenes/robot.xml", R"(<mujoco><include file="parts/meshes.xml"/>
        <worldbody><body name="box" pos="0 0 1"><freejoint/><geom type="mesh" mesh="a"/></body></worldbody></mujoco>)");
    // The mesh path is relative to the included file: from scenes/parts, "../meshes/a.obj" leads
    // to scenes/meshes/a.obj.
    pack->files.insert_text("scenes/parts/meshes.xml",
                            R"(<mujoco><asset><mesh name="a" file="../meshes/a.obj"/></asset></mujoco>)");
    pack->files.insert_text("scenes/meshes/a.obj", kTetrahedron);
    t.open("pack://scenes/robot.xml");
    t.run_load();
    EXPECT_EQ(t.events.back(), "SceneSpawnedEvent 1 1");
    EXPECT_TRUE(t.reader->reads().empty()) << "the default source is not read";
    std::vector<std::string> reads = pack->reads();
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"scenes/meshes/a.obj", "scenes/parts/meshes.xml", "scenes/robot.xml"}));
    // Asks for the descriptor again after the scene has spawned, to get an id whose dependencies
    // can be queried; the frame that follows lets this load finish.
    const auto world = server.load<korvane_scene_descriptor::World>(t.app.world(), "pack://scenes/robot.xml");
    t.frame();
    // The mesh is not in the list: it is loaded for the scene but is not a dependency of the
    // descriptor.
    EXPECT_EQ(server.dependencies(world.untyped_id()), (std::vector<std::string>{"pack://scenes/parts/meshes.xml"}));
}

TEST(SceneLoading, AFailingMaterialLibraryWarnsAndTheSceneStillSpawns) {
    LoadingApp t;
    t.file("scenes/robot.xml", kTwoMeshes);
    // missing.mtl is not among the files, and mesh b names no library, so one warning is expected.
    t.file("scenes/meshes/a.obj", "mtllib missing.mtl\n" + std::string(kTetrahedron));
    t.file("scenes/meshes/b.obj", std::string(kTetrahedron));
    velor_log_test::LogCapture log{std::string(dazoduda::io::kvr::kLogTarget)};
    t.open("scenes/robot.xml");
    t.run_load();
    EXPECT_EQ(t.events.back(), "SceneSpawnedEvent 1 1");
    const auto messages = log.messages();
    // Start and end of the line are fixed, while the cause between them, which comes from the
    // asset system, is left open.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.starts_with("Failed to load MTL library scenes/meshes/missing.mtl: ") &&
                                       m.ends_with("; using default materials");
                            }),
              1);
}

TEST(SceneLoading, ASceneDocumentLoadsAndSpawnsItsWorlds) {
    LoadingApp t;
    // Copies a real model file into the memory reader under another path, so it goes through the
    // same loading as the other scenes.
    std::ifstream in(VELORIN_MODELS_DIR "/pendulum.kvr.json", std::ios::binary);
    t.file("models/pendulum.kvr.json", std::string(std::istreambuf_iterator<char>(in), {}));
    SceneLoadingSettings settings;
    settings.instances.resize(3);
    // The second of three worlds is shown but not simulated, which gives two instances for three
    // scenes.
    settings.instances[1].simulate = false;
    t.open("models/pendulum.kvr.json", settings);
    t.run_load();
    EXPECT_EQ(t.events.back(), "SceneSpawnedEvent 2 3");
    EXPECT_EQ(t.sim().instances().size(), 2u);
}

// Each failure ends in Failed with its cause, the task gone and the scene shown kept.
TEST(SceneLoading, FailuresCarryTheirCauseAndKeepTheShownScene) {
    // One failing load. An empty scene text means that no file is put at the path, and stages
    // lists what must be reported between LoadStarted and Failed, so it says how far the load gets
    // before it breaks.
    struct Case {
        std::string name, path, scene;
        std::vector<std::string> stages;  // after LoadStarted
        std::string failed_prefix;
    };
    const std::vector<Case> cases = {
        {"unknown extension", "scenes/robot.kvr", "{}", {}, "Failed to load scenes/robot.kvr: "},
        {"missing file", "scenes/none.xml", "", {},
         "Failed to load scenes/none.xml: KvrWorldLoader failed to read buffer: scenes/none.xml: "},
        {"missing mesh", "scenes/robot.xml", std::string(kTwoMeshes), {}, "Failed to load scenes/robot.xml: "},
        {"unreadable mesh", "scenes/robot.xml", std::string(kTwoMeshes), {"DescriptorLoaded", "AssetsRequested"},
         "Failed to load scenes/meshes/b.obj: BianryAssetLoader failed: scenes/meshes/b.obj: permission denied"},
        {"compile failure", "scenes/robot.xml",
         R"(<mujoco><worldbody><body name="b"><joint type="hinge"/></body></worldbody></mujoco>)",
         {"DescriptorLoaded", "AssetsRequested", "AssetsLoaded", "CompileStarted"}, "Failed to compile scene: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingApp t;
        // Puts a scene on show first, straight from a model, so that there is something a failing
        // load could wrongly remove.
        ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(t.app.world(), dazoduda_test::loaded(dazoduda_test::kFallingSphere),
                                                              SceneLoadingSettings{}));
        // Drops what that first spawn reported, leaving the events of the load under test.
        t.events.clear();
        if (!c.scene.empty()) t.file(c.path, c.scene);
        // Here both meshes exist and b fails when read, so the load gets as far as
        // AssetsRequested. In the "missing mesh" case neither file is there, and the failure comes
        // earlier, with the scene file itself.
        if (c.name == "unreadable mesh") {
            t.file("scenes/meshes/a.obj", kTetrahedron);
            t.file("scenes/meshes/b.obj", kTetrahedron);
            t.reader->unreadable = "scenes/meshes/b.obj";
        }
        velor_log_test::LogCapture log{std::string(dazoduda::io::kvr::kLogTarget)};
        t.open(c.path);
        t.run_load();
        // LoadStarted and Failed are added to the case's own stages: the unreadable mesh has 2 + 2
        // = 4 events.
        ASSERT_EQ(t.events.size(), c.stages.size() + 2) << ::testing::PrintToString(t.events);
        EXPECT_EQ(t.events.front(), "LoadStarted");
        for (size_t i = 0; i < c.stages.size(); ++i) EXPECT_EQ(t.events[i + 1], c.stages[i]);
        EXPECT_TRUE(t.events.back().starts_with("Failed " + c.failed_prefix)) << t.events.back();
        // The prefix alone would pass with nothing after the colon, so the message must be longer
        // than that.
        EXPECT_GT(t.events.back().size(), ("Failed " + c.failed_prefix).size()) << "the cause follows";
        // Task and state must both be reset; a task left behind would make the app look busy and
        // the next open would be refused.
        EXPECT_FALSE(t.app.world().has_resource<KvrLoadingTask>());
        EXPECT_EQ(t.state(), SceneLoadingState::Idle);
        EXPECT_EQ(t.sim().instances().size(), 1u) << "the shown scene stays";
        EXPECT_EQ(t.app.world().with<dazoduda::command::SceneInstanceEntity>().size(), 1u);
        // The compile failure is left out, as its files all loaded and the lines checked here
        // belong to asset loading.
        if (c.failed_prefix.starts_with("Failed to load")) {
            const auto messages = log.messages();
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
                return m.starts_with(std::string(dazoduda::io::kvr::kKvrError) + ": ");
            })) << "the error line names the cause";
            // This line belongs to the stage that waits for the scene's assets, so it is logged
            // once for the unreadable mesh and not for cases that fail at the scene file.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), std::string(dazoduda::io::kvr::kAssetsFailed)),
                      c.name == "unreadable mesh" ? 1 : 0);
        }
    }
}

// Failures of scene files arrive for the whole app. The task must compare the failing id with its
// own, or a load started by someone else would end it.
TEST(SceneLoading, AFailureOfAnotherSceneFileIsToldAndTheLoadGoesOn) {
    LoadingApp t;
    t.file("scenes/robot.xml", kTwoMeshes);
    t.file("scenes/meshes/a.obj", kTetrahedron);
    t.file("scenes/meshes/b.obj", kTetrahedron);
    velor_log_test::LogCapture log{std::string(dazoduda::io::kvr::kLogTarget)};
    t.open("scenes/robot.xml");
    t.frame();
    t.frame();  // the scene file is in: the task waits for its meshes
    auto* server = t.app.world().resource_mut<velor_app::asset::AssetServer>();
    // The path does not exist, so this load fails while the task is still waiting for its own
    // files.
    const auto other = server->load<korvane_scene_descriptor::World>(t.app.world(), "scenes/none.xml");
    t.run_load();
    EXPECT_EQ(t.events.back(), "SceneSpawnedEvent 1 1");
    const auto messages = log.messages();
    // The foreign failure is logged once; the text after the index varies and is not compared.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("Found unknown kvr failing id AssetIndex"); }),
              1)
        << ::testing::PrintToString(messages);
}

TEST(SceneLoading, TheUnknownExtensionNamesThePath) {
    LoadingApp t;
    t.file("scenes/robot.kvr", "{}");
    t.open("scenes/robot.kvr");
    t.run_load();
    // The path stands inside the cause, after the "Failed to load" prefix that names it as well.
    EXPECT_NE(t.events.back().find("Invalid extension: scenes/robot.kvr"), std::string::npos) << t.events.back();
}

TEST(SceneLoading, APathThatIsNotUtf8IsACommandErrorAndNothingLoads) {
    LoadingApp t;
    // The byte 0xff occurs in no valid UTF-8 text, so the path can't be turned into an asset path.
    t.open(std::filesystem::path(std::string("scenes/\xff.xml")));
    t.app.update();
    ASSERT_EQ(t.command_errors.size(), 1u);
    // The load command's own error, the byte escaped so that the text stays UTF-8.
    EXPECT_EQ(t.command_errors[0],
              "dazoduda::io::kvr::LoadKvrFromFileCmd: Scene path is not valid UTF-8: \"scenes/\\xff.xml\"");
    // The command gives up before it announces anything: there is no LoadStarted, and so no Failed
    // to match it.
    EXPECT_TRUE(t.events.empty());
    EXPECT_EQ(t.state(), SceneLoadingState::Idle);
}

TEST(SceneLoading, ReloadKeepsTheWorldsAndReadsTheFilesAgain) {
    LoadingApp t;
    t.file("scenes/robot.xml", kTwoMeshes);
    t.file("scenes/meshes/a.obj", std::string(kTetrahedron));
    t.file("scenes/meshes/b.obj", std::string(kTetrahedron));
    // The three worlds differ in offset, cameras and simulation, so a setting that lands on the
    // wrong world after the reload shows up.
    SceneLoadingSettings settings;
    settings.instances.resize(3);
    settings.instances[0].offset = {1.0f, 0.0f, 0.0f};
    settings.instances[1].offset = {2.0f, 0.0f, 0.0f};
    settings.instances[1].spawn_cameras = false;
    settings.instances[2].offset = {3.0f, 0.0f, 0.0f};
    settings.instances[2].simulate = false;
    settings.simplify_render_mesh = true;
    t.open("scenes/robot.xml", settings);
    t.run_load();
    // Three worlds, with the last one not simulated: 2 instances and 3 scenes.
    ASSERT_EQ(t.events.back(), "SceneSpawnedEvent 2 3");
    // The worlds go by the camera selection's scene list, whatever order the entities are stored in.
    auto& scenes = t.app.world().resource_mut<dazoduda::render::RenderWorld>()->scenes;
    ASSERT_EQ(scenes.size(), 3u);
    // Swaps the first and last scene in the list, and then the expected settings in the same way.
    // A reload that went by the order of the entities would still give offsets 1, 2, 3 instead of
    // the expected 3, 2, 1.
    std::swap(scenes[0], scenes[2]);
    std::swap(settings.instances[0], settings.instances[2]);
    const size_t reads_before = t.reader->reads().size();
    // Called directly and not queued, so the task exists as soon as it returns and its settings
    // can be examined before any frame runs. The pointer must not be used after run_load, which
    // removes the task.
    ASSERT_TRUE(dazoduda::command::reload_model_file(t.app.world()));
    const auto* task = t.app.world().resource<KvrLoadingTask>();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->settings.instances.size(), 3u);
    for (size_t w = 0; w < 3; ++w) {
        EXPECT_EQ(task->settings.instances[w].offset, settings.instances[w].offset);
        EXPECT_EQ(task->settings.instances[w].simulate, settings.instances[w].simulate);
        EXPECT_EQ(task->settings.instances[w].spawn_cameras, settings.instances[w].spawn_cameras);
    }
    // It was set to true for the first load, so false shows that this switch is not carried over
    // with the worlds.
    EXPECT_FALSE(task->settings.simplify_render_mesh) << "the render switches return to their defaults";
    t.run_load();
    EXPECT_EQ(t.events.back(), "SceneSpawnedEvent 2 3");
    // Three files, as these meshes name no material library. A reload served from assets already
    // in memory would leave the count unchanged.
    EXPECT_EQ(t.reader->reads().size(), reads_before + 3) << "the scene and both meshes are read again";
}

TEST(SceneLoading, ReloadOfAModelFromMemoryDoesNothingSilently) {
    LoadingApp t;
    // This model was built from a string and not opened from a file, so there is no file to read
    // again.
    ASSERT_TRUE(dazoduda::command::spawn_scene_from_model(t.app.world(), dazoduda_test::loaded(dazoduda_test::kFallingSphere),
                                                          SceneLoadingSettings{}));
    velor_log_test::LogCapture log{std::string(dazoduda::command::kLogTarget)};
    // Reports success although nothing is reloaded: having no file to go back to is not treated as
    // an error.
    ASSERT_TRUE(dazoduda::command::reload_model_file(t.app.world()));
    EXPECT_FALSE(t.app.world().has_resource<KvrLoadingTask>());
    EXPECT_TRUE(log.messages().empty());
    // Without a simulator the reload is an error, unlike the case above. It goes through the queue
    // this time, so the error reaches the handler under the command's name.
    t.app.world().remove_resource<Velorin>();
    dazoduda::command::queue_reload_model_file(t.app.world());
    // Runs the queued command at once, without a frame whose systems would find the simulator
    // gone.
    t.app.world().apply_deferred();
    EXPECT_EQ(t.command_errors,
              (std::vector<std::string>{"dazoduda::command::ReloadModelFile: " +
                                        std::string(dazoduda::command::kVelorinMissing)}));
}

}  // namespace
