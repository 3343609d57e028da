#pragma once
// The three built-in target kinds, each identified by the type of the target
// compiler that builds it.

#include "velorin_actuator/low/model.hpp"

namespace velorin_actuator::builder {
class JointActuatorSpec;
class TendonActuatorSpec;
class AdhesionActuatorSpec;
}  // namespace velorin_actuator::builder

namespace velorin_actuator::low::kinds {

constexpr model::TargetKind joint() { return velor_utils::type_id<builder::JointActuatorSpec>(); }
constexpr model::TargetKind tendon() { return velor_utils::type_id<builder::TendonActuatorSpec>(); }
constexpr model::TargetKind adhesion() { return velor_utils::type_id<builder::AdhesionActuatorSpec>(); }

}  // namespace velorin_actuator::low::kinds
