#include "velorin_actuator/low/activation.hpp"

#include <cmath>

#include "velorin_actuator/low/force_law.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/options.hpp"

namespace velorin_actuator::low::activation {

namespace {

void update_all(const velorin_core::pipeline::RunContext& context, bool early) {
    const auto& low = context.model.get<model::LowActuatorModel>();
    const auto& apparent = context.model.get<model::ApparentActuatorSet>();
    const float dt = context.model.get<velorin_core::model::Options>().timestep;
    const auto& params = model::params_of(context.model, context.data).params;
    auto& data = context.data.get_mut<data::ActuatorData>();
    for (const model::ApparentActuator& actuator : apparent.actuators) {
        if (actuator.low_count == 0) continue;
        const uint64_t first = actuator.low_start;
        const model::LowActuatorParams& p = params.at(first);
        if (p.dyn_type == model::DynType::None_ || p.act_early != early) continue;
        const uint64_t i = low.entries.at(first).actuator;
        update_activation(data.activations.at(i), p.act_range, dt, data.ctrls.at(i), p.dynprm);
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
            state.act += (control - state.act) * (1.0f - std::exp(-dt / tau));
            break;
        default:
            return;
    }
    if (act_range) state.act = force_law::clamp_to(state.act, *act_range);
}

void UpdateActivationEarly::run(const velorin_core::pipeline::RunContext& context) { update_all(context, true); }

void UpdateActivation::run(const velorin_core::pipeline::RunContext& context) { update_all(context, false); }

}  // namespace velorin_actuator::low::activation
