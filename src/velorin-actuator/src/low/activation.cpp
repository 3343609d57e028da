/*
 * Integrates the internal activation of actuators that have one, in two pipeline stages that share
 * a single loop. The early stage advances the actuators marked act_early and saves their previous
 * value first. The other stage advances the rest or, after a failed step, restores that saved
 * value, so it depends on the early stage having run before it in the same step.
 */
#include "velorin_actuator/low/activation.hpp"

#include <cmath>

#include "velorin_actuator/low/force_law.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"

namespace velorin_actuator::low::activation {

namespace {

// Advances the actuators of one kind (act_early or not). After the solve, a failed step instead
// puts the early ones back and leaves the others: a failed world keeps its state.
void update_all(const velorin_core::pipeline::RunContext& context, bool early) {
    const auto& low = context.model.get<model::LowActuatorModel>();
    const auto& apparent = context.model.get<model::ApparentActuatorSet>();
    const float dt = context.model.get<velorin_core::model::Options>().timestep;
    const auto& params = model::params_of(context.model, context.data).params;
    auto& data = context.data.get_mut<data::ActuatorData>();
    const bool failed = !early && velorin_core::pipeline::constraints::last_step_failure(context.data) !=
                                      velorin_core::pipeline::constraints::StepFailure::None;
    for (const model::ApparentActuator& actuator : apparent.actuators) {
        if (actuator.low_count == 0) continue;
        // The first low actuator speaks for the whole apparent actuator: its dynamics, act_early
        // flag and act_range are used.
        const uint64_t first = actuator.low_start;
        const model::LowActuatorParams& p = params.at(first);
        if (p.dyn_type == model::DynType::None_) continue;
        const uint64_t i = low.entries.at(first).actuator;
        data::ActivationState& state = data.activations.at(i);
        if (failed) {
            if (p.act_early) state.act = state.act_before_step;
            continue;
        }
        if (p.act_early != early) continue;
        if (early) state.act_before_step = state.act;
        update_activation(state, p.act_range, dt, data.ctrls.at(i), p.dynprm);
    }
}

}  // namespace

void update_activation(data::ActivationState& state, const std::optional<model::ValueRange>& act_range, float dt,
                       float control, const std::array<float, model::kDynPrmCount>& dynprm) {
    const float tau = dynprm[0];
    switch (state.kind) {
        case 1:
            state.act += dt * control;
            break;
        case 2:
            state.act += dt * (control - state.act) / tau;
            break;
        case 3:
            // Exact solution for a control held constant over dt. With dt 0.01 and tau 0.1 it
            // closes 1 − exp(−0.1), about 0.095, of the gap; it does not overshoot for a large dt,
            // as the step of kind 2 does once dt exceeds tau.
            state.act += (control - state.act) * (1.0f - std::exp(-dt / tau));
            break;
        default:
            // Returns before the clamp, so an actuator without dynamics keeps its value even when
            // act_range excludes it.
            return;
    }
    if (act_range) state.act = force_law::clamp_to(state.act, *act_range);
}

void UpdateActivationEarly::run(const velorin_core::pipeline::RunContext& context) { update_all(context, true); }

void UpdateActivation::run(const velorin_core::pipeline::RunContext& context) { update_all(context, false); }

}  // namespace velorin_actuator::low::activation
