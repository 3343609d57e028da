/*
 * Changes the stiffness or damping of an actuator in one state and leaves the model as it is. Both
 * setters share one path, which refuses bad values, gives the state its own parameter copy and
 * then updates the low actuators. The setters do not consult the supports functions, so a caller
 * has to ask those first.
 */
#include "velorin_actuator/parameter_overrides.hpp"

#include <cmath>
#include <variant>

#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/low/model.hpp"

namespace velorin_actuator {

namespace {

namespace kvr = korvane_scene_descriptor::actuator;
using low::model::ApparentActuatorSet;
using low::model::LowActuatorMutableParamsSet;
using low::model::LowActuatorParams;

const low::model::ApparentActuator& actuator_of(const velorin_core::model::Model& model, uint64_t actuator) {
    return model.get<ApparentActuatorSet>().actuators.at(actuator);
}

template <class Write>
bool write_params(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data, uint64_t actuator,
                  float value, Write&& write) {
    // Tested before the copy is made, so a refused value leaves the state as it was.
    if (!std::isfinite(value) || value < 0.0f) return false;
    ext::override_buf(data, model);
    auto& params = data.get_mut<LowActuatorMutableParamsSet>().params;
    const auto& entry = actuator_of(model, actuator);
    // An apparent actuator may own several low ones, such as both parts of a floating base, or
    // none; with none the call still returns true.
    for (uint64_t k = entry.low_start; k < entry.low_start + entry.low_count; ++k) write(params.at(k), value);
    return true;
}

}  // namespace

bool supports_kp_override(const velorin_core::model::Model& model, uint64_t actuator) {
    return std::holds_alternative<kvr::PositionParam>(actuator_of(model, actuator).actuator.actuator_type);
}

bool supports_damping_override(const velorin_core::model::Model& model, uint64_t actuator) {
    const auto& type = actuator_of(model, actuator).actuator.actuator_type;
    return std::holds_alternative<kvr::PositionParam>(type) || std::holds_alternative<kvr::GeneralParam>(type);
}

bool set_kp_override(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                     uint64_t actuator, float kp) {
    return write_params(model, data, actuator, kp, [](LowActuatorParams& params, float value) {
        // Both must move together. The force is gain·input − stiffness·length, so equal values put
        // the rest length at the input; raising only the gain from 100 to 200 would double that
        // rest length.
        params.gain = value;
        params.stiffness = value;
    });
}

bool set_damping_override(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                          uint64_t actuator, float damping) {
    return write_params(model, data, actuator, damping,
                        [](LowActuatorParams& params, float value) { params.damping = value; });
}

}  // namespace velorin_actuator
