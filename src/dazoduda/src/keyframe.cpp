/*
 * Applies keyframes to one simulation instance or to all of them, and resets every scene. A UI
 * event is checked against the model's keyframe list and becomes a LoadKeyframeCmd, which is
 * deferred rather than run inside the observer; apply then changes the simulator. Problems are
 * logged rather than returned, except in reset_all_scenes, which hands the caller an error.
 */
#include "dazoduda/keyframe.hpp"

#include <chrono>
#include <cmath>

#include "dazoduda/command.hpp"
#include "dazoduda/ui/scenes.hpp"
#include "dazoduda/update.hpp"
#include "korvane_profiler/custom_metrics/enable.hpp"
#include "velor_log/log.hpp"
#include "velorin/simulator/sim_api.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin/simulator/velorin.hpp"
#include "velorin_hl/compile/options.hpp"

namespace dazoduda::keyframe {

using velorin::simulator::Velorin;

void apply(velor_app::World& world, const LoadKeyframeCmd& command) {
    const korvane_profiler::custom_metrics::enable::ScopeCost cost("load_keyframe");
    Velorin* sim = world.resource_mut<Velorin>();
    if (sim == nullptr) {
        velor_log::info(kLogTarget, kNoVelorin);
        return;
    }
    if (sim->model() == nullptr) return;
    // No instance means all of them. The instance, time and kinematics steps further down belong
    // to the single-instance path only.
    if (!command.instance) {
        if (auto set = sim->set_all_keyframe(command.keyframe, command.shared); !set) {
            velor_log::error(kLogTarget, "{}", set.error());
        }
        return;
    }
    const uint64_t w = *command.instance;
    if (w >= sim->instances().size()) {
        velor_log::error(kLogTarget, kNoInstance, w, sim->instances().size());
        return;
    }
    // The largest time a nanosecond duration holds, with room to spare.
    constexpr double kMaxSeconds = 9.0e9;
    // A signed 64-bit nanosecond count ends near 9.22e9 seconds, so larger, negative and
    // non-finite times must be stopped before the cast. Testing ahead of set_keyframe leaves the
    // instance untouched when the time is refused.
    if (const auto& t = command.keyframe.time; t && !(std::isfinite(*t) && *t >= 0.0f && *t < kMaxSeconds)) {
        velor_log::error(kLogTarget, kBadTime, *t);
        return;
    }
    velorin::simulator::SceneInstance& instance = sim->instances_mut()[w];
    if (auto set = velorin::simulator::set_keyframe(*sim->model(), instance.data, command.keyframe); !set) {
        velor_log::error(kLogTarget, "{}", set.error());
        return;
    }
    // A keyframe without a time leaves the instance's clock as it is.
    if (const auto& t = command.keyframe.time) {
        instance.sim_time = std::chrono::duration_cast<velorin::simulator::Duration>(std::chrono::duration<double>(*t));
    }
    // Global poses follow from the joint state, so they are recomputed here instead of staying
    // stale until the next step.
    velorin::simulator::forward_kinematic(*sim->model(), instance.data);
}

void observe_load_keyframe(velor_app::World& world) {
    world.add_observer<ui::scenes::LoadKeyframeEvent>(
        [](velor_app::World& w, const ui::scenes::LoadKeyframeEvent& event, auto) {
            const Velorin* sim = w.resource<Velorin>();
            if (sim == nullptr || sim->model() == nullptr) {
                velor_log::info(kLogTarget, kNoModel);
                return;
            }
            const auto* keyframes = sim->model()->try_get<velorin_hl::compile::options::KeyFrames>();
            const size_t total = keyframes ? keyframes->frames.size() : 0;
            // A model without keyframes has a total of 0, so every index is refused and the null
            // list is never read below.
            if (event.keyframe >= total) {
                velor_log::error(kLogTarget, kInvalidIndex, event.keyframe, total);
                return;
            }
            // The nullopt addresses all instances, and true is the shared flag that apply passes
            // to set_all_keyframe.
            w.defer([command = LoadKeyframeCmd{keyframes->frames[event.keyframe], std::nullopt, true}](
                        velor_app::World& at) { apply(at, command); });
        });
}

velor_utils::Result<void> reset_all_scenes(velor_app::World& world) {
    Velorin* sim = world.resource_mut<Velorin>();
    if (sim == nullptr) return velor_utils::error(std::string(command::kVelorinMissing));
    velor_log::info(kLogTarget, kResetting);
    sim->reset_data();
    // Failures noted before the reset belong to the data that was just discarded.
    update::forget_world_failures(world);
    return {};
}

}  // namespace dazoduda::keyframe
