#pragma once
// The actuator force law shared by every target kind:
//   f = gain·u + bias − stiffness·l − damping·v, clamped to the force range,
// with u the control (clamped to the control range) or the activation.

#include <span>
#include <string_view>

#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

namespace velorin_actuator::low::force_law {

inline constexpr std::string_view kInvalidRange = "min > max, or either was NaN. min = {}, max = {}";
inline constexpr std::string_view kNoBetaRepresentation =
    "bounded actuator beta has no finite or signed-infinite representation";
inline constexpr std::string_view kNegativeGamma = "bounded actuator gamma must be non-negative";
inline constexpr std::string_view kMissingLambda = "missing solved lambda for participating actuator constraint";
inline constexpr std::string_view kExtraLambdas =
    "received more solved lambdas than participating actuator constraints";

// Damping of a bounded row is floored here so that 1/(dt·d) stays finite.
inline constexpr float kMinRowDamping = 1e-6f;
// Damping at or below this adds no implicit damping term.
inline constexpr float kMinForceDamping = 1e-6f;

// x clamped to the range; a range with lower > upper or a NaN bound is fatal.
float clamp_to(float x, const model::ValueRange& range);

// The control clamped to the control range, or the activation when the
// compiled actuator has activation dynamics.
float actuator_input(const model::LowActuatorParams& params, const data::ActuatorData& data, uint64_t actuator);

// (k·l − a)/d without spurious overflow; saturates at ±FLT_MAX. p and q are
// the caller's k·l − a and its own (non-finite) quotient.
float scaled_or_saturated_beta(float k, float l, float a, float d, float p, float q);

// The implicit damping coefficient of a force actuator, or 0 for none.
float implicit_damping_coefficient(const model::LowActuatorParams& params, bool implicit_stiffness, float dt);

// The unilateral row of a constraint actuator of length l: its solved impulse
// over dt is gain·u + bias − k·l − d·v at the end-of-step velocity, kept in
// the force range (which the caller has checked is present).
velorin_core::algorithm::impulse_method::solver::constraint::UnilateralForceParams bounded_row(
    const model::LowActuatorParams& params, bool implicit_stiffness, float input, float length, float dt);

// Hands the solved multipliers of a constraint-actuator plug-in to its pushed rows, in order.
void store_solved(std::span<data::RowLambda> rows, std::span<const float> lambdas, std::span<const uint64_t> row_map,
                  std::pair<uint64_t, uint64_t> range);

}  // namespace velorin_actuator::low::force_law
