#pragma once
// Position actuators that give a damping ratio: the damping that yields that
// ratio for the actuated hinge or slide at the model's initial configuration,
// d = 2·r·√(kp·I / gear²) with I the joint's locked inertia plus armature.

#include <string_view>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_actuator/builder/target.hpp"

namespace velorin_actuator::builder {

inline constexpr std::string_view kDampratioCount =
    "dampratio low actuator {} must resolve to exactly one low actuator, got {}";
inline constexpr std::string_view kDampratioOutside = "dampratio low actuator {} is outside pending actuator range";
inline constexpr std::string_view kDampratioNotJoint = "dampratio low actuator {} must target a joint";
inline constexpr std::string_view kDampratioMissingJoint = "dampratio low actuator {} targets missing joint {}";
inline constexpr std::string_view kDampratioMultiDof = "dampratio low actuator {} requires a single-DoF joint";
inline constexpr std::string_view kDampratioInvalid = "dampratio low actuator {} has invalid {}: {}";
inline constexpr std::string_view kDampratioGear = "dampratio low actuator {} requires non-zero finite gear, got {}";

// Writes the resolved damping of every damping-ratio Position actuator into
// its pending low actuator; on error nothing is written.
velor_utils::Result<void, CompileError> resolve_position_actuator_dampratio(
    const velorin_core::model::Model& model, std::vector<PendingLowActuator>& pending,
    const std::vector<low::model::ApparentActuator>& actuators);

}  // namespace velorin_actuator::builder
