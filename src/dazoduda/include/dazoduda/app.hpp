#pragma once
// The one entry into the viewer and the render application. A host fills
// AppSettings, hands over its AppDelegate and calls DazodUda::run on the
// thread that is to own the application; run blocks until it exits.
//
//     dazoduda::DazodUda{settings, std::make_unique<MyHost>()}.run();
//
// The host hooks, in their order, and when they are called:
//   1 config_app      once, on the assembled application, before it runs
//   2 frame_waiter    once, headless only: the waiter that runs the frames
//   3 setup           once, in the post-start-up schedule (the start-up scene is spawned by then)
//   4 on_kvr_loaded   each scene file read, before it is compiled (edit the World in place)
//   5 on_scene_spawned  once per spawned scene
//   6 on_update       every frame, before MultibodyUpdate
//   7 on_panic        after a panic in the simulation, once the panic's observers have seen it
// Every hook but config_app runs with the delegate taken out of the world.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dazoduda/plugins.hpp"
#include "korvane_editor/view/view.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_app/app.hpp"
#include "velor_log/config.hpp"
#include "velor_log/runtime.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::simulator {
class Velorin;
}

namespace dazoduda::app {

inline constexpr std::string_view kDefaultTitle = "Velor Sim 0.10.1";
inline constexpr std::string_view kLogTarget = "dazoduda::app";
inline constexpr std::string_view kNoFrameWaiter =
    "headless mode requires the delegate to implement AppDelegate::frame_waiter (demand-driven rendering has no "
    "fps fallback)";
inline constexpr std::string_view kSetupSceneMissing = "setup scene not found";
inline constexpr std::string_view kLoggingFailed = "dazoduda: failed to initialize process logging: ";
inline constexpr std::string_view kGpuClusteringDisabled = "GPU clustering disabled; using CPU clustering.";
inline constexpr std::string_view kNoRenderer = "the scene is not drawn: {}";
inline constexpr std::string_view kLoggingForeign =
    "dazoduda: global logging is externally owned; process controls and live log sinks are unavailable";

struct NoScene {};
// What the start-up system opens; also the resource of that name.
struct SetupScene {
    std::variant<NoScene, std::filesystem::path, velorin_core::model::Model> scene = NoScene{};
    bool spawn_ui_camera = true;  // the editor interface gets its own 2D camera
};

struct AppSettings {
    SetupScene setup_scene;
    velor_log::Level log_level = velor_log::Level::Info;
    std::string title = std::string(kDefaultTitle);
    std::optional<korvane_editor::view::ViewerLayout> layout;  // absent: the GUI group's default layout
    bool editor_toolbar = true;
    bool ui_profiler = true;
    bool auto_play = false;  // with play: start playing with continuous updates
    bool play = false;
    bool any_thread = false;
    bool no_file_drop = false;
    bool layout_option = false;
    bool simulation_log = false;
    bool fps_counter = false;
    bool body_drag = false;
    bool panic_analyzer = false;
    bool selection_highlight = true;
    bool perf_analysis = false;
    bool headless = false;
    bool render_headless = false;  // headless, the cameras are still drawn (offscreen)
    std::optional<uint32_t> fps;   // the window's frame-rate target; none: as fast as it goes
    bool vsync = true;
    bool buffer_export = false;
    bool batch_render = false;

    // The interactive viewer's choices; play comes from its launch argument.
    static AppSettings interactive_viewer(bool play);
};

// The core group as the settings choose it.
plugins::MultibodyPlugins multibody_plugins(const AppSettings& settings);

struct SceneSpawnedContext {
    std::vector<uint64_t> instances;
    std::vector<velor_app::Entity> scenes;
    velorin::simulator::Velorin& sim;  // taken out of the world for the call
    velor_app::World& world;
};

class AppDelegate {
public:
    using FrameWaiter = std::function<bool(velor_app::App&)>;
    virtual ~AppDelegate() = default;
    virtual void config_app(velor_app::App& app) = 0;
    virtual std::optional<FrameWaiter> frame_waiter() { return std::nullopt; }
    virtual void setup(velor_app::World& world) = 0;
    virtual void on_kvr_loaded(korvane_scene_descriptor::World& /*world*/,
                               const std::optional<std::filesystem::path>& /*path*/) {}
    virtual void on_scene_spawned(SceneSpawnedContext& context) = 0;
    virtual void on_update(velor_app::World& world) = 0;
    virtual void on_panic(velor_app::World& world) = 0;
};

struct AppDelegateRes {
    std::unique_ptr<AppDelegate> delegate;
};

// The 2D camera of the editor interface: drawn after every other camera,
// over a transparent clear, with no scene layer.
struct UiCamera {
    int64_t order = INT64_MAX;
    std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 0.0f};  // linear RGBA
};

// GPU creation settings of the render plug-in: present (any text, even
// empty) `WSL_INTEROP` restricts the back ends to Vulkan and allows a
// non-compliant adapter; absent leaves the defaults.
struct GpuCreationSettings {
    bool vulkan_only = false;
    bool allow_non_compliant_adapter = false;
};
GpuCreationSettings gpu_creation_settings(std::optional<std::string_view> wsl_interop);

// Runs `hook` with the delegate taken out of the world; a missing delegate
// is a broken invariant.
void with_delegate(velor_app::World& world, const std::function<void(AppDelegate&, velor_app::World&)>& hook);

// Prints the standard-error line of a failed or foreign logging set-up; at
// most one line per process, whichever comes first. True when it printed.
bool print_logging_notice_once(const tl::expected<velor_log::runtime::LogInit, velor_log::runtime::InitError>& outcome);

}  // namespace dazoduda::app

namespace dazoduda {

struct DazodUda {
    app::AppSettings settings;
    std::unique_ptr<app::AppDelegate> delegate;

    // Builds the application and runs it until it exits; what it ended with.
    velor_app::AppExit run() &&;
    // The application run() would run, assembled (the delegate configured it
    // and is its resource) and not yet started.
    std::unique_ptr<velor_app::App> build() &&;
};

}  // namespace dazoduda
