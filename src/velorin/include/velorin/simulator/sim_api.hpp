#pragma once
// Model-level operations of the driver on one world's data.

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane_scene_descriptor/keyframe.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::simulator {

inline constexpr std::string_view kKeyframeLength = "keyframe {} has {} values, the world has {}";
inline constexpr std::string_view kKeyframeNotFinite = "keyframe {}[{}] is {}, not a finite number";
inline constexpr std::string_view kKeyframeNoActuators = "keyframe has controls but the model has no actuators";
inline constexpr std::string_view kKeyframeForeignWorld = "keyframe for world data of model {} given with model {}";
inline constexpr std::string_view kBadKeyframeTime = "keyframe time {} s is not a finite non-negative duration";
// The largest keyframe time a clock of nanoseconds holds, with room to spare.
inline constexpr float kMaxKeyframeClock = 9.2e9f;

// Applies a keyframe to one world: positions, velocities, controls (each when
// its list is not empty) and the frame counter (when time is present).
// A list writes the world's first values, as many as it holds, and leaves the
// rest; it must not be longer than the world's, must hold finite numbers only,
// and every ball quaternion it holds must be unit and whole; a time must be
// finite (a negative one gives frame 0); the world must belong to the model
// and have actuators when controls are given. Otherwise the keyframe is
// refused before anything is written.
// Link poses are not recomputed: run forward kinematics when needed.
// Controls are in the scene's actuator order (one per scene actuator, those
// the compiler left out ignored). check_keyframe is the refusal alone,
// writing nothing.
velor_utils::Result<void> check_keyframe(const velorin_core::model::Model& model,
                                         const velorin_core::data::InstanceState& data,
                                         const korvane_scene_descriptor::keyframe::Keyframe& keyframe);
velor_utils::Result<void> set_keyframe(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                       const korvane_scene_descriptor::keyframe::Keyframe& keyframe);

// How many controls a keyframe of this model lists: one per scene actuator.
size_t keyframe_control_count(const velorin_core::model::Model& model, const velorin_core::data::InstanceState& data);

// The frame whose start time is `time` at step `timestep`: the truncated
// quotient, with an exact multiple kept exact (0.5 s at 0.002 s is frame
// 250); negative or NaN gives 0, beyond the u32 range its largest value.
uint32_t frame_of_time(float time, float timestep);

}  // namespace velorin::simulator
