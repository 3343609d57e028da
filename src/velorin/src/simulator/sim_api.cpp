/*
 * Applies a keyframe of positions, velocities, controls and time to one world. set_keyframe first
 * runs check_keyframe, which reads and refuses but writes nothing, so a bad keyframe leaves the
 * world untouched. Controls may be given in scene order, in which case they are mapped to the
 * compiled actuators on the way in, and the time becomes a frame count. Poses are not recomputed
 * here, so a caller that needs them runs forward kinematics afterwards.
 */
#include "velorin/simulator/sim_api.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "velorin/compile/components.hpp"
#include "velorin/plugins/frame.hpp"
#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin::simulator {

// Number of whole timesteps in a time, with a quotient just short of an integer counted as that
// integer. As floats, 0.7 / 0.1 gives about 6.9999998, which yields 7 where a plain floor would
// yield 6; 0.025 / 0.01 gives about 2.5 and yields 2.
uint32_t frame_of_time(float time, float timestep) {
    const double quotient = static_cast<double>(time) / static_cast<double>(timestep);
    // Written as a negated comparison so that NaN, such as 0 / 0, also ends up at frame 0 along
    // with negative times.
    if (!(quotient > 0.0)) return 0;
    // Each float32 operand carries a relative rounding error of up to 2^-24,
    // so the quotient of an exact multiple may land up to about 2^-23
    // relatively below the integer it stands for; within 2^-22 it is that integer.
    const double nearest = std::round(quotient);
    // The window grows with the quotient and reaches half a frame at 2^21 frames, from where this
    // is plain rounding. An infinite quotient makes the difference NaN, fails the test and passes
    // through floor unchanged.
    const double frame = std::fabs(quotient - nearest) <= quotient * 0x1p-22 ? nearest : std::floor(quotient);
    constexpr double kMax = static_cast<double>(std::numeric_limits<uint32_t>::max());
    // Converting a double beyond the range of uint32_t is undefined, so large and infinite frames
    // are clamped before the cast.
    return frame >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(frame);
}

namespace {

std::optional<std::string> first_non_finite(std::string_view list, std::span<const float> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) return fmt::format(kKeyframeNotFinite, list, i, values[i]);
    }
    return std::nullopt;
}

// Writes the first controls of scene order (one per scene actuator) onto
// their compiled actuators, those the compiler left out skipped; without a
// scene order the controls are the compiled ones. The rest keep their values.
void write_controls(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                    std::span<const float> ctrl) {
    const auto* order = model.try_get<compile::ActuatorSceneOrder>();
    if (order == nullptr) {
        velorin_actuator::ext::set_actuator_ctrls(data, ctrl, 0);
        return;
    }
    // compiled[j] is not bounds-checked, so ctrl must be no longer than the scene order;
    // check_keyframe sees to that. With compiled {0, none, 1} and controls {5, 6, 7}, actuator 0
    // gets 5, actuator 1 gets 7 and the 6 is dropped.
    for (size_t j = 0; j < ctrl.size(); ++j) {
        if (!order->compiled[j]) continue;
        velorin_actuator::ext::set_actuator_ctrls(data, ctrl.subspan(j, 1), *order->compiled[j]);
    }
}

}  // namespace

size_t keyframe_control_count(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data) {
    // Counts scene actuators, including those the compiler left out, because a keyframe in scene
    // order has a value for them too.
    if (const auto* order = model.try_get<compile::ActuatorSceneOrder>()) return order->compiled.size();
    const auto* actuators = data.try_get<velorin_actuator::low::data::ActuatorData>();
    return actuators ? actuators->ctrls.size() : 0;
}

velor_utils::Result<void> check_keyframe(const velorin_core::model::Model& model,
                                         const velorin_core::data::InstanceState& data,
                                         const korvane_scene_descriptor::keyframe::Keyframe& keyframe) {
    using velorin_core::data::DofKinematics;
    auto refuse = [](std::string_view list, size_t given, size_t expected) {
        return velor_utils::error(fmt::format(kKeyframeLength, list, given, expected));
    };

    // Everything is checked before anything is written.
    if (data.model_uid && *data.model_uid != model.uid()) {
        return velor_utils::error(fmt::format(kKeyframeForeignWorld, *data.model_uid, model.uid()));
    }
    // A negative time starts at frame 0 and a large one saturates the counter.
    if (keyframe.time && !std::isfinite(*keyframe.time)) {
        return velor_utils::error(fmt::format(kBadKeyframeTime, *keyframe.time));
    }
    for (const auto& [list, values] : {std::pair{"dof_pos", std::span<const float>(keyframe.dof_pos)},
                                       std::pair{"dof_vel", std::span<const float>(keyframe.dof_vel)},
                                       std::pair{"ctrl", std::span<const float>(keyframe.ctrl)}}) {
        if (std::optional<std::string> invalid = first_non_finite(list, values)) {
            return velor_utils::error(std::move(*invalid));
        }
    }
    const DofKinematics* kinematics = nullptr;
    // Fetched just when a list needs it, so a keyframe with only controls or a time does not touch
    // DofKinematics. The later uses of the pointer are guarded by the same emptiness tests.
    if (!keyframe.dof_pos.empty() || !keyframe.dof_vel.empty()) kinematics = &data.get<DofKinematics>();
    // Shorter lists write their first values only.
    if (!keyframe.dof_pos.empty()) {
        if (keyframe.dof_pos.size() > kinematics->pos.size()) {
            return refuse("dof_pos", keyframe.dof_pos.size(), kinematics->pos.size());
        }
        const velorin_core::model::LowPhyScene& scene = model.get<velorin_core::model::LowPhyScene>();
        // Runs after the length check, so the joints are asked about no more values than the world
        // has positions.
        if (std::optional<std::string> invalid = scene.joints.valid_dof_pos_prefix(keyframe.dof_pos)) {
            return velor_utils::error(std::move(*invalid));
        }
    }
    if (!keyframe.dof_vel.empty() && keyframe.dof_vel.size() > kinematics->vel.size()) {
        return refuse("dof_vel", keyframe.dof_vel.size(), kinematics->vel.size());
    }
    if (!keyframe.ctrl.empty()) {
        // Tested apart from the count, since a scene order can give a count above zero in a world
        // that has no ActuatorData to write to.
        if (!data.contains<velorin_actuator::low::data::ActuatorData>()) {
            return velor_utils::error(std::string(kKeyframeNoActuators));
        }
        const size_t expected = keyframe_control_count(model, data);
        if (keyframe.ctrl.size() > expected) return refuse("ctrl", keyframe.ctrl.size(), expected);
    }
    return {};
}

velor_utils::Result<void> set_keyframe(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                       const korvane_scene_descriptor::keyframe::Keyframe& keyframe) {
    if (auto valid = check_keyframe(model, data, keyframe); !valid) return valid;
    if (!keyframe.dof_pos.empty() || !keyframe.dof_vel.empty()) {
        auto& kinematics = data.query<velorin_core::data::DofKinematics&>();
        if (!keyframe.dof_pos.empty()) kinematics.set_pos(0, keyframe.dof_pos);
        if (!keyframe.dof_vel.empty())
            std::copy(keyframe.dof_vel.begin(), keyframe.dof_vel.end(), kinematics.vel.begin());
    }
    if (!keyframe.ctrl.empty()) write_controls(model, data, keyframe.ctrl);
    if (keyframe.time) {
        using plugins::frame::FrameData;
        FrameData* frame = data.try_get_mut<FrameData>();
        if (frame == nullptr) frame = &data.insert(FrameData{});
        // The counter is set, not advanced, and the next completed step counts on from it. With a
        // timestep of 0.01, a time of 0.5 sets frame 50.
        frame->frame_count = frame_of_time(*keyframe.time, model.get<velorin_core::model::Options>().timestep);
    }
    return {};
}

}  // namespace velorin::simulator
