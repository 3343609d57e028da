/*
 * Drives the simulator from the editor's frame loop and turns its failures into log lines and a
 * PanicEvent. Each update ticks the simulation if it is running, then recomputes kinematics if
 * joint values were changed, then syncs the visuals; the set order fixed in build guarantees this.
 * Observers handle pausing, single steps and the return to the editor state. The tick and the
 * single step share the WorldFailures resource, so a failure already reported by one is not
 * reported again by the other.
 */
#include "dazoduda/update.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dazoduda/event.hpp"
#include "dazoduda/visual/scene_visuals.hpp"
#include "korvane_editor/editor.hpp"
#include "korvane_editor/event.hpp"
#include "velor_app/time.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"

namespace dazoduda::update {

namespace {

using korvane_editor::Editor;
using korvane_editor::PlayState;
using velorin::simulator::Velorin;

constexpr std::string_view kVelorinMissing =
    "Resource does not exist: {}::{} (velorin::simulator::Velorin); the system is skipped";

// The simulator, or null after logging what the skipped system misses.
Velorin* simulator(velor_app::World& world, std::string_view system) {
    Velorin* sim = world.resource_mut<Velorin>();
    if (sim == nullptr) velor_log::error(kLogTarget, fmt::runtime(kVelorinMissing), "dazoduda::update", system);
    return sim;
}

// Without an Editor resource nothing can pause the simulation, so it runs. With one, the state
// must be Playing and the paused flag clear.
bool simulation_runs(const velor_app::World& world) {
    const Editor* editor = world.resource<Editor>();
    return editor == nullptr || (editor->play_state == PlayState::Playing && !editor->paused);
}

// The instances whose last step failed (a non-finite or blown-up state, a skipped island).
// Stepping contains a blown-up world instead of stopping the program, so its
// failure is the viewer's panic: reported once, when the world fails.
struct WorldFailures {
    // One flag per simulator instance, by the same index: nonzero if the instance was failing at
    // the last look.
    std::vector<uint8_t> failed;

    // Logs each instance that failed since the last look; whether there was one.
    bool report_new(const Velorin& sim) {
        using velorin_core::pipeline::constraints::last_step_failure;
        using velorin_core::pipeline::constraints::StepFailure;
        // Keeps the flags of existing instances and starts added ones at 0, so a failure in an
        // added instance counts as new.
        failed.resize(sim.instances().size(), 0);
        bool fresh = false;
        for (size_t i = 0; i < failed.size(); ++i) {
            const auto& world = sim.instances()[i].data;
            const uint8_t now = last_step_failure(world) != StepFailure::None;
            // Only the change from good to failed is reported. Over four looks that find failed,
            // failed, good, failed, the first and the fourth are logged.
            if (now && !failed[i]) {
                velor_log::error(kLogTarget, fmt::runtime(kWorldFailed), i,
                                 velorin_core::pipeline::constraints::step_failure_text(world));
                fresh = true;
            }
            // Stored on recovery too; otherwise a second failure of the same instance would go
            // unreported.
            failed[i] = now;
        }
        return fresh;
    }
};

bool newly_failed(velor_app::World& world, const Velorin& sim) {
    return world.init_resource<WorldFailures>().report_new(sim);
}

}  // namespace

// With the flags gone, report_new fills them with 0 again, so an instance that is still failing is
// reported once more. Does nothing if no failure check has created the resource yet.
void forget_world_failures(velor_app::World& world) {
    if (auto* failures = world.resource_mut<WorldFailures>()) failures->failed.clear();
}

namespace {

void on_scene_update(velor_app::SystemContext& c) {
    if (!simulation_runs(c.world)) return;
    Velorin* sim = simulator(c.world, "on_scene_update");
    if (sim == nullptr) return;
    const velor_app::Time* time = c.world.resource<velor_app::Time>();
    // A missing Time resource counts as no elapsed time. The upper limit keeps one long frame from
    // handing the simulator a large span to catch up on.
    const std::chrono::nanoseconds delta = std::min(time ? time->delta : std::chrono::nanoseconds{0}, kMaxTickDelta);
    try {
        // A refused step is the model's answer, not a panic: the next frame ticks again.
        if (auto ticked = sim->tick(delta); !ticked) velor_log::error(kLogTarget, "{}", ticked.error());
        // Checked after a refused tick as well, since a refusal is only logged. The trigger goes
        // through the command queue.
        if (newly_failed(c.world, *sim)) c.commands.trigger(event::PanicEvent{});
    } catch (const velor_utils::FatalError&) {
        velor_log::error(kLogTarget, fmt::runtime(kPanicOnSceneUpdate));
        c.commands.trigger(event::PanicEvent{});
    }
}

velor_app::SystemFunction sys_handle_joint_changes() {
    // The cursor lives inside the mutable closure, so its read position carries over from one run
    // to the next and messages already read do not count again.
    return [cursor = velor_app::MessageCursor<event::JointValuesChanged>{}](velor_app::SystemContext& c) mutable {
        const auto* messages = c.world.resource<velor_app::Messages<event::JointValuesChanged>>();
        bool changed = false;
        // However many messages are waiting, they are all read here and lead to a single
        // kinematics pass.
        if (messages != nullptr) cursor.read(*messages, [&](const event::JointValuesChanged&) { changed = true; });
        if (!changed) return;
        Velorin* sim = simulator(c.world, "sys_handle_joint_changes");
        if (sim == nullptr) return;
        try {
            sim->forward_kinematics();
        } catch (const velor_utils::FatalError&) {
            velor_log::error(kLogTarget, fmt::runtime(kPanicOnSceneUpdate));
            c.commands.trigger(event::PanicEvent{});
        }
    };
}

void process_pause_state(velor_app::World& world, const korvane_editor::event::PauseStateChanged& e,
                         std::optional<velor_app::Entity>) {
    Velorin* sim = simulator(world, "process_pause_state");
    if (sim == nullptr) return;
    // Pausing is stored per instance, so the editor's one flag is copied to each of them.
    for (auto& instance : sim->instances_mut()) instance.paused = e.paused;
}

// Advances one step on request without consulting simulation_runs, so it also works while the
// editor is paused.
void single_step(velor_app::World& world, const korvane_editor::event::StepNextFrame&,
                 std::optional<velor_app::Entity>) {
    Velorin* sim = simulator(world, "single_step");
    if (sim == nullptr) return;
    try {
        if (auto stepped = sim->step(); !stepped) velor_log::error(kLogTarget, "{}", stepped.error());
        // Runs even after a refused step, so the poses are recomputed from whatever state the
        // simulator now holds.
        sim->forward_kinematics();
        // An observer gets the world and no command queue, so the event is deferred on the world
        // itself.
        if (newly_failed(world, *sim)) world.defer([](velor_app::World& w) { w.trigger(event::PanicEvent{}); });
    } catch (const velor_utils::FatalError& panic) {
        velor_log::error(kLogTarget, fmt::runtime(kPanicOnSingleStep), panic.what());
        world.defer([](velor_app::World& w) { w.trigger(event::PanicEvent{}); });
    }
}

void play_state_changed(velor_app::World& world, const korvane_editor::event::PlayStateChanged& e,
                        std::optional<velor_app::Entity>) {
    // Only the return to the editor state resets the data; the other play states leave it as it
    // is.
    if (e.state != PlayState::Editor) return;
    if (Velorin* sim = simulator(world, "play_state_changed")) {
        sim->reset_data();
        // Forgotten along with the reset, so that a world which fails again in the next session is
        // reported again.
        forget_world_failures(world);
    }
}

}  // namespace

void MultibodySimulatePlugin::build(velor_app::App& app) {
    velor_app::SubApp& main = app.main();
    // The order matters: the second schedule is placed relative to the first, which must already
    // be in the list. If either insertion fails, start-up ends in a fatal error.
    if (!main.insert_schedule_after(kMultibodyUpdate, velor_app::schedules::kUpdate) ||
        !main.insert_schedule_after(kPostMultibodyUpdate, kMultibodyUpdate)) {
        velor_utils::fatal("the main schedule order has no Update schedule to place MultibodyUpdate after");
    }
    velor_app::Schedule& schedule = main.schedule(kMultibodyUpdate);
    // These three calls chain the sets as scene update, joint changes, visuals. Visuals synced any
    // earlier would show poses from before this frame's tick or joint edit.
    schedule.add_set_before(std::string(kSceneUpdateSet), velor_app::kDefaultSet);
    schedule.add_set_after(std::string(kJointChangesSet), kSceneUpdateSet);
    schedule.add_set_after(std::string(kSyncVisualsSet), kJointChangesSet);
    app.add_system(kMultibodyUpdate, kSceneUpdateSet, "dazoduda::update::on_scene_update", on_scene_update);
    app.add_system(kMultibodyUpdate, kJointChangesSet, "dazoduda::update::sys_handle_joint_changes",
                   sys_handle_joint_changes());
    app.add_system(kMultibodyUpdate, kSyncVisualsSet, "dazoduda::update::sys_sync_visuals",
                   [](velor_app::SystemContext& c) { visual::sync_scene_visuals(c.world); });
    app.add_message<event::JointValuesChanged>();
    velor_app::World& world = app.world();
    world.add_observer<korvane_editor::event::PauseStateChanged>(process_pause_state);
    world.add_observer<korvane_editor::event::StepNextFrame>(single_step);
    world.add_observer<korvane_editor::event::PlayStateChanged>(play_state_changed);
}

}  // namespace dazoduda::update
