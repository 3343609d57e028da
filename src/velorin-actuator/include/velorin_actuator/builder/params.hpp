#pragma once
// The low-actuator parameters of a scene actuator, checked.

#include <string_view>

#include "korvane_scene_descriptor/actuator.hpp"
#include "velor_utils/result.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_hl/compile/error.hpp"

namespace velorin_actuator::builder {

inline constexpr std::string_view kGeneralStiffness = "general actuator stiffness must be finite";
inline constexpr std::string_view kGeneralDamping = "general actuator damping must be non-negative and finite";
inline constexpr std::string_view kGeneralTooShort = "general actuator {} needs at least {} values";
inline constexpr std::string_view kPositionStiffness = "position actuator stiffness must be finite";
inline constexpr std::string_view kVelocityDamping = "velocity actuator damping must be non-negative and finite";
inline constexpr std::string_view kFilterTimeConstant = "dynprm (time constant) must be positive for Filter, got {}";
inline constexpr std::string_view kFilterExactTimeConstant =
    "dynprm (time constant) must be positive for FilterExact, got {}";
inline constexpr std::string_view kInvalidRangeText = "min > max, or either was NaN. min = {}, max = {}";

// The parameters of an actuator whose type is not Adhesion, with the gear
// components from gear_offset (0 or 3) on; checks its ranges, gains and
// activation time constant.
velor_utils::Result<low::model::LowActuatorParams, velorin_hl::compile::CompileError> get_low_actuator_params(
    const korvane_scene_descriptor::actuator::Actuator& actuator, size_t gear_offset);

// A scene range as a low range, refusing lower > upper and NaN bounds.
velor_utils::Result<std::optional<low::model::ValueRange>, velorin_hl::compile::CompileError> low_range(
    const std::optional<korvane_scene_descriptor::physics::Range>& range);

}  // namespace velorin_actuator::builder
