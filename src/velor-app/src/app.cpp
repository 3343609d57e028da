/*
 * Runs the frames: a SubApp holds a world and named schedules that run in a set order, and App
 * joins a main SubApp with an optional render SubApp. Plug-ins are built when added and finished
 * once, before the first frame. An update runs the startup schedules (first call only), the main
 * frame, then extract and the render frame, which get the finished main world by pointer.
 */
#include "velor_app/app.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velor_app {

SubApp::SubApp(std::vector<std::string_view> frame_order) : frame_order_(frame_order.begin(), frame_order.end()) {}

// Returns false and leaves the order alone when `name` is already in it or `after` is not. With
// the order A, B, putting C after A gives A, C, B.
bool SubApp::insert_schedule_after(std::string_view name, std::string_view after) {
    if (std::find(frame_order_.begin(), frame_order_.end(), name) != frame_order_.end()) return false;
    const auto at = std::find(frame_order_.begin(), frame_order_.end(), after);
    if (at == frame_order_.end()) return false;
    frame_order_.insert(at + 1, std::string(name));
    return true;
}

// Makes the schedule on first use and picks its sets by name only then, so a system may be added
// before anything else has mentioned its schedule.
Schedule& SubApp::schedule(std::string_view name) {
    auto it = schedules_.find(name);
    if (it == schedules_.end()) {
        std::vector<std::string> sets = {std::string(kDefaultSet)};
        if (name == schedules::kRender) {
            sets = {std::string(render_sets::kExtractCommands), std::string(render_sets::kPrepareAssets),
                    std::string(render_sets::kQueue),           std::string(render_sets::kPrepareResources),
                    std::string(render_sets::kPrepareBindGroups), std::string(render_sets::kRender),
                    std::string(render_sets::kCleanup)};
        } else if (name == schedules::kCore3d) {
            sets = {std::string(core3d_sets::kBeforePrepass), std::string(core3d_sets::kPrepass),
                    std::string(core3d_sets::kMainPass), std::string(core3d_sets::kPostProcess)};
        }
        it = schedules_.emplace(std::string(name), Schedule(std::string(name), std::move(sets))).first;
    }
    return it->second;
}

void SubApp::add_system(std::string_view schedule_name, std::string_view set, std::string name, SystemFunction run,
                        RunCondition condition) {
    schedule(schedule_name).add_system(set, std::move(name), std::move(run), std::move(condition));
}

// A name without a schedule is skipped, so the frame order may list phases that no system has
// joined.
void SubApp::run_schedule(std::string_view name, World* main_world) {
    auto it = schedules_.find(name);
    if (it != schedules_.end()) it->second.run(world_, main_world);
}

void SubApp::run_frame(World* main_world) {
    for (const std::string& name : frame_order_) run_schedule(name, main_world);
    // Changes made between frames are newer than this frame's, even in a world no system ran in.
    world_.advance_tick();
}

App::App(bool rendering)
    : main_({schedules::kFirst, schedules::kPreUpdate, schedules::kUpdate, schedules::kPostUpdate,
             schedules::kLast}) {
    if (!rendering) return;
    render_.emplace(std::vector<std::string_view>{schedules::kRender});
    // The render set runs the per-view 3D schedule once for every extracted 3D view.
    render_->add_system(schedules::kRender, render_sets::kRender, "velor_app::render::run_core3d_views",
                        [this](SystemContext& c) {
                            // CurrentView is replaced before each pass and removed after the last,
                            // so no view stays current once the loop ends.
                            for (const Entity view : c.world.with<ExtractedView3d>()) {
                                c.world.insert_resource(CurrentView{view});
                                render_->run_schedule(schedules::kCore3d);
                            }
                            c.world.remove_resource<CurrentView>();
                        });
}

bool App::has_plugin(std::string_view name) const {
    return std::any_of(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p->name() == name; });
}

App& App::add_plugin(std::unique_ptr<Plugin> plugin) {
    if (has_plugin(plugin->name())) velor_utils::fatal(fmt::format("plug-in {} was added twice", plugin->name()));
    // Stored before build runs, so has_plugin already finds it and build may add further plug-ins.
    // `added` refers to the plug-in itself, not the vector slot, and stays valid when those
    // additions reallocate the vector.
    Plugin& added = *plugins_.emplace_back(std::move(plugin));
    added.build(*this);
    return *this;
}

bool App::add_plugin_if_not(std::unique_ptr<Plugin> plugin) {
    if (has_plugin(plugin->name())) return false;
    add_plugin(std::move(plugin));
    return true;
}

void App::finish() {
    if (finished_) return;
    finished_ = true;
    // Goes by index because a finish may add plug-ins and grow the vector; this same loop then
    // finishes those too.
    for (size_t i = 0; i < plugins_.size(); ++i) plugins_[i]->finish(*this);
}

void App::update() {
    finish();
    if (!started_) {
        started_ = true;
        for (std::string_view name : {schedules::kPreStartup, schedules::kStartup, schedules::kPostStartup}) {
            main_.run_schedule(name);
        }
    }
    main_.run_frame();
    if (!render_) return;
    // The constructor puts only kRender into the render frame order, so extract is started here,
    // ahead of the systems that use its copies.
    render_->run_schedule(schedules::kExtract, &main_.world());
    render_->run_frame(&main_.world());
}

AppExit App::run() {
    // Taken out before the call: a second run() finds no runner and does a single update.
    Runner runner = std::move(runner_);
    runner_ = nullptr;
    if (!runner) {
        update();
        return exit_requested().value_or(AppExit{});
    }
    return runner(*this);
}

std::optional<AppExit> App::exit_requested() const {
    const AppExit* exit = main_.world().resource<AppExit>();
    return exit ? std::optional<AppExit>(*exit) : std::nullopt;
}

}  // namespace velor_app
