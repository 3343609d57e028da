#pragma once
// The soft-row law of bilateral rows (equality constraints, pick-and-drag):
// a force model, the row's error and velocity become the solver's ForceParams.

#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/model/force_desc.hpp"

namespace velorin_equality {

using velorin_core::algorithm::impulse_method::solver::constraint::ForceParams;

inline constexpr const char* kHardNotSupported = "not implemented: Hard constraint is not supported";
inline constexpr const char* kForceSpringNotSupported = "not implemented: ForceSpring is not supported yet";

// Row parameters for force model `model` (AccelerationSpring or Impedance),
// row error `error`, row velocity `velocity` and time step `dt`. A Hard or
// ForceSpring model is a broken invariant: no bilateral row carries one.
// Damping and impedance are floored as for ranged rows, so the result is
// finite for any finite input.
ForceParams get_force_params(const velorin_core::model::ForceDesc& model, float error, float velocity, float dt);

// The same softness measured against a fixed inverse weight instead of the
// row's own diagonal A_ii: the regulariser (scale − 1)·A_ii becomes
// (scale − 1)·weight, added once. A weight that is not positive keeps `params`.
ForceParams weighted(const ForceParams& params, float weight);

}  // namespace velorin_equality
