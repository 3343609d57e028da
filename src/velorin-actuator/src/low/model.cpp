/*
 * Answers lookups on the compiled actuator model, creates the actuator data of a new state and
 * flattens the table from bodies to actuators. The state's vectors take their sizes from the model
 * here: a control and an activation per apparent actuator, and a row per joint constraint
 * actuator. params_of takes both model and state because a state may carry its own parameter set.
 */
#include "velorin_actuator/low/model.hpp"

#include <algorithm>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/kinds.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_actuator::low::model {

namespace {

// The activation kind of a compiled actuator, from its first low actuator.
uint32_t activation_kind(const ApparentActuator& actuator, const std::vector<LowActuatorParams>& params) {
    // Such an actuator has no parameters to read, so low_start must not be used; kind 0 means no
    // activation.
    if (actuator.low_count == 0) return 0;
    // update_activation switches on this number, so renumbering DynType would change which law an
    // actuator follows.
    return static_cast<uint32_t>(params.at(actuator.low_start).dyn_type);
}

}  // namespace

const ActuatorGroup* LowActuatorModel::group(TargetKind kind) const {
    for (const auto& [key, group] : groups)
        if (key == kind) return &group;
    return nullptr;
}

bool LowActuatorModel::has_constraint_rows(TargetKind kind) const {
    // A disabled model reports no rows even when its groups contain constraint actuators.
    const ActuatorGroup* found = enabled ? group(kind) : nullptr;
    return found != nullptr && !found->constraint_actuators.empty();
}

const BuildActuatorForce* LowActuatorModel::force_builder(TargetKind kind) const {
    for (const auto& [key, builder] : force_builders)
        if (key == kind) return builder.get();
    return nullptr;
}

std::vector<std::unique_ptr<velorin_core::data::AnyData>> LowActuatorModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    // A model whose actuators have no low actuators needs no parameters.
    static const std::vector<LowActuatorParams> kNone;
    const auto* set = model.try_get<LowActuatorMutableParamsSet>();
    const auto& params = set != nullptr ? set->params : kNone;
    const auto& apparent = model.get<ApparentActuatorSet>();
    auto data = std::make_unique<data::ActuatorData>();
    data->ctrls.assign(apparent.actuators.size(), 0.0f);
    data->activations.reserve(apparent.actuators.size());
    for (const ApparentActuator& actuator : apparent.actuators) {
        data->activations.push_back({activation_kind(actuator, params), 0.0f});
    }
    // Lets actuator_input skip the activations when no actuator has dynamics. It is computed once,
    // so a kind changed later in the state would not update it.
    data->activation_kinds_read = std::any_of(data->activations.begin(), data->activations.end(),
                                              [](const data::ActivationState& a) { return a.kind != 0; });
    if (const ActuatorGroup* joints = group(kinds::joint())) {
        data->joint_constraint_rows.assign(joints->constraint_actuators.size(), {});
    }
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    out.push_back(std::move(data));
    return out;
}

Body2Actuators Body2ActuatorBuilder::finish() && {
    Body2Actuators out;
    for (auto& [body, actuators] : bodies_) {
        // Start and count, not start and end, taken before the insert moves the size: bodies with
        // 2 and 3 actuators get (0, 2) and (2, 3).
        out.body_ranges[body] = {out.actuator_indices.size(), actuators.size()};
        out.actuator_indices.insert(out.actuator_indices.end(), actuators.begin(), actuators.end());
    }
    return out;
}

const LowActuatorMutableParamsSet& params_of(const velorin_core::model::Model& model,
                                             const velorin_core::data::InstanceState& data) {
    return velorin_core::model::overridable<LowActuatorMutableParamsSet>(model, data);
}

}  // namespace velorin_actuator::low::model
