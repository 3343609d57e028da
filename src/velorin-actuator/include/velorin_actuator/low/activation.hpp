#pragma once
// Activation dynamics: the state that follows an actuator's control through a
// first-order law, advanced once per step, before the forces for actuators
// with act_early and after the solve for the others.

#include <array>
#include <optional>
#include <string_view>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/pipeline/run_context.hpp"

namespace velorin_actuator::low::activation {

// Advances the state by dt with the raw control c (the control range does not
// limit it) and time constant dynprm[0]; then clamps to act_range when present.
void update_activation(data::ActivationState& state, const std::optional<model::ValueRange>& act_range, float dt,
                       float control, const std::array<float, model::kDynPrmCount>& dynprm);

// Runs before BuildExplicitForce: the actuators with act_early.
struct UpdateActivationEarly {
    static constexpr std::string_view kTypePath = "velorin_actuator::low::activation::UpdateActivationEarly";
    static void run(const velorin_core::pipeline::RunContext& context);
};

// Runs after SolveConstraints: the other actuators with activation dynamics; when the step
// failed, the early ones go back to what the step found and the others stay.
struct UpdateActivation {
    static constexpr std::string_view kTypePath = "velorin_actuator::low::activation::UpdateActivation";
    static void run(const velorin_core::pipeline::RunContext& context);
};

}  // namespace velorin_actuator::low::activation
