#pragma once
// Putting a world back into its model's initial state without rebuilding
// its data: the initial positions, velocities and zero controls are captured
// once per model, then written into any world of it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin::simulator {

inline constexpr std::string_view kResetTooLong = "reset {} has {} values, the world has {}";
inline constexpr std::string_view kResetForeignModel = "reset inputs of model {} given with model {}";
inline constexpr std::string_view kResetNotFinite = "reset {}[{}] is {}, not a finite number";

struct ResetInputs {
    std::vector<float> dof_pos;
    std::vector<float> dof_vel;
    std::vector<float> ctrl;  // zeros, one per actuator
    uint64_t model_uid = 0;   // the model they were captured from
    // A new world of the model: a reset takes its physical state from it (activations, warm
    // starts, contacts, caches), so a reset world steps as a new one. Absent for inputs made by hand.
    std::shared_ptr<const velorin_core::data::InstanceState> fresh;

    static ResetInputs capture(const velorin_core::model::Model& model);
    // Drops the world's own copies of model parameters (link inertias, low
    // and apparent; materials; joint armatures and friction losses; collider
    // and geometry overrides); other per-world settings such as a gravity
    // override stay.
    static void reset_overrides(velorin_core::data::InstanceState& data);
};

// Gives the world a new world's physical state, keeping its settings (step
// record, gravity, actuator parameters, a drag, and the overrides unless they
// are dropped) and the positions and velocities beyond the slices; writes the
// leading positions and velocities given and the captured controls; then
// optionally drops the overrides and runs forward kinematics.
// A slice longer than the world's vector or holding a value that is not
// finite, or inputs of another model, are refused before anything is written.
velor_utils::Result<void> reset_world(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                                      std::span<const float> dof_pos, std::span<const float> dof_vel,
                                      bool forward_kinematics, bool reset_overrides, const ResetInputs& inputs);

}  // namespace velorin::simulator
