#pragma once
// The application: a main world and, when rendering, a render world, each
// with its schedules. One update runs, on this thread and in turn, the main
// world's frame schedules, the extract step (render-world systems that also
// see the main world) and the render world's schedules. Plug-ins build into
// the app when added and finish once before the first update.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velor_app/ecs/messages.hpp"
#include "velor_app/ecs/schedule.hpp"
#include "velor_app/ecs/world.hpp"

namespace velor_app {

// Names of the schedules and sets the framework runs.
namespace schedules {
// Run once, in this order, before the first frame.
inline constexpr std::string_view kPreStartup = "PreStartup";
inline constexpr std::string_view kStartup = "Startup";
inline constexpr std::string_view kPostStartup = "PostStartup";
inline constexpr std::string_view kFirst = "First";
inline constexpr std::string_view kPreUpdate = "PreUpdate";
inline constexpr std::string_view kUpdate = "Update";
inline constexpr std::string_view kPostUpdate = "PostUpdate";
inline constexpr std::string_view kLast = "Last";
inline constexpr std::string_view kExtract = "Extract";
inline constexpr std::string_view kRender = "Render";
// Run once per 3D view by the render set's view runner.
inline constexpr std::string_view kCore3d = "Core3d";
}  // namespace schedules

namespace render_sets {
inline constexpr std::string_view kExtractCommands = "ExtractCommands";
inline constexpr std::string_view kPrepareAssets = "PrepareAssets";
inline constexpr std::string_view kQueue = "Queue";
inline constexpr std::string_view kPrepareResources = "PrepareResources";
inline constexpr std::string_view kPrepareBindGroups = "PrepareBindGroups";
inline constexpr std::string_view kRender = "Render";
inline constexpr std::string_view kCleanup = "Cleanup";
}  // namespace render_sets

namespace core3d_sets {
inline constexpr std::string_view kBeforePrepass = "BeforePrepass";
inline constexpr std::string_view kPrepass = "Prepass";
inline constexpr std::string_view kMainPass = "MainPass";
inline constexpr std::string_view kPostProcess = "PostProcess";
}  // namespace core3d_sets

inline constexpr std::string_view kDefaultSet = "default";

// Marks a render-world view entity that the Core3d schedule runs for.
struct ExtractedView3d {};
// The view the Core3d schedule is running for (render world resource).
struct CurrentView {
    Entity view;
};

// What an application's run ends with; a system asks for the end by
// inserting it as a resource. A failed run may say why, for its caller.
struct AppExit {
    int code = 0;
    std::string reason;
    bool success() const { return code == 0; }
};

class SubApp {
public:
    explicit SubApp(std::vector<std::string_view> frame_order);

    World& world() { return world_; }
    const World& world() const { return world_; }
    Schedule& schedule(std::string_view name);
    void add_system(std::string_view schedule, std::string_view set, std::string name, SystemFunction run,
                    RunCondition condition = nullptr);
    void run_schedule(std::string_view name, World* main_world = nullptr);
    // The render world's frame sees the main world too (it runs after the main frame, on this thread).
    void run_frame(World* main_world = nullptr);
    // Places a frame schedule right after another one of the frame order;
    // false (nothing changes) when `after` is not in it or `name` already is.
    bool insert_schedule_after(std::string_view name, std::string_view after);
    const std::vector<std::string>& frame_order() const { return frame_order_; }

private:
    World world_;
    std::map<std::string, Schedule, std::less<>> schedules_;
    std::vector<std::string> frame_order_;
};

class App;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual void build(App& app) = 0;
    virtual void finish(App& /*app*/) {}
};

class App {
public:
    // With `rendering`, a render world joined to the main world by extract.
    explicit App(bool rendering = true);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return main_.world(); }
    SubApp& main() { return main_; }
    SubApp* render() { return render_ ? &*render_ : nullptr; }

    // A plug-in added twice is a broken invariant of app assembly.
    App& add_plugin(std::unique_ptr<Plugin> plugin);
    // Adds the plug-in only when none of that name is present.
    bool add_plugin_if_not(std::unique_ptr<Plugin> plugin);
    bool has_plugin(std::string_view name) const;

    void add_system(std::string_view schedule, std::string_view set, std::string name, SystemFunction run,
                    RunCondition condition = nullptr) {
        main_.add_system(schedule, set, std::move(name), std::move(run), std::move(condition));
    }

    // The resource Messages<T> in the main world, updated at the start of every frame.
    template <class T>
    void add_message() {
        if (world().has_resource<Messages<T>>()) return;
        world().insert_resource(Messages<T>{});
        add_system(schedules::kFirst, kDefaultSet, "velor_app::messages::update",
                   [](SystemContext& c) { c.world.resource_mut<Messages<T>>()->update(); });
    }

    // Finishes the plug-ins once (first call) and runs the start-up
    // schedules once, then runs one frame.
    void update();
    void finish();

    // What run() hands the app to; the default runs one update.
    using Runner = std::function<AppExit(App&)>;
    void set_runner(Runner runner) { runner_ = std::move(runner); }
    AppExit run();
    // The exit a system asked for, if any.
    std::optional<AppExit> exit_requested() const;

private:
    SubApp main_;
    Runner runner_;
    bool started_ = false;
    std::optional<SubApp> render_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    bool finished_ = false;
};

}  // namespace velor_app
