#pragma once
// Per-world overrides of an actuator's gains, written into every parameter
// record of its low actuators. The world gets its own copy of the parameter
// set on the first accepted value; a value that is not finite or is below
// zero is ignored (−0 counts as 0).

#include <cstdint>

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_actuator {

// Only position actuators have a kp: it is both their gain and their stiffness.
bool supports_kp_override(const velorin_core::model::Model& model, uint64_t actuator);
// Position and general actuators.
bool supports_damping_override(const velorin_core::model::Model& model, uint64_t actuator);

// Whether the value was accepted; the caller checked the actuator's support.
bool set_kp_override(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                     uint64_t actuator, float kp);
bool set_damping_override(const velorin_core::model::Model& model, velorin_core::data::InstanceState& data,
                          uint64_t actuator, float damping);

}  // namespace velorin_actuator
