#pragma once
// The simulation schedules: MultibodyUpdate right after the frame update
// (the simulator ticked by the frame clock unless the editor is stopped or
// paused, then one forward-kinematics pass when joints were edited in the
// frame), PostMultibodyUpdate right after it (what must see the advanced
// state). The editor's events pause, single-step and reset the simulator.
// A panic of the simulation, or a world that fails its step (its state no
// longer finite), is logged and becomes a PanicEvent; the application goes on.

#include <chrono>
#include <string_view>

#include "velor_app/app.hpp"

namespace dazoduda::update {

inline constexpr std::string_view kMultibodyUpdate = "MultibodyUpdate";
inline constexpr std::string_view kPostMultibodyUpdate = "PostMultibodyUpdate";
// Sets of MultibodyUpdate, in their order; the visual pose sync joins the last.
inline constexpr std::string_view kSceneUpdateSet = "scene_update";
inline constexpr std::string_view kJointChangesSet = "joint_changes";
inline constexpr std::string_view kSyncVisualsSet = "sync_visuals";

inline constexpr std::string_view kLogTarget = "dazoduda::update";
inline constexpr std::string_view kPanicOnSceneUpdate = "panic on scene update";
inline constexpr std::string_view kPanicOnSingleStep = "panic on single step: {}";
// {} = instance index, the cause ("its velocity is not finite", ...).
inline constexpr std::string_view kWorldFailed = "world {} failed its step: {}";

// The longest frame time one tick simulates: a long frame (a scene compiled
// inside it, a stalled window) would otherwise be caught up at once.
inline constexpr std::chrono::nanoseconds kMaxTickDelta = std::chrono::milliseconds(250);

// After the viewer resets its worlds: a world that fails again is a new panic.
void forget_world_failures(velor_app::World& world);

// Needs the frame clock (velor_app::TimePlugin) and the simulator resource.
class MultibodySimulatePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::update::MultibodySimulatePlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace dazoduda::update
