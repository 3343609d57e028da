#pragma once
// Operations of the actuators on one world's data.

#include <cstddef>
#include <span>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_actuator::ext {

// Copies values into the world's controls from offset on; the caller makes
// sure they fit. A world without ActuatorData is fatal "Type not found: {}".
void set_actuator_ctrls(velorin_core::data::InstanceState& data, std::span<const float> values, size_t offset);

// Makes sure the world holds its own copy of the actuator parameters (cloned
// from the model the first time); later calls keep the copy as it is.
void override_buf(velorin_core::data::InstanceState& data, const velorin_core::model::Model& model);

}  // namespace velorin_actuator::ext
