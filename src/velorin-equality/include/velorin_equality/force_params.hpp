#pragma once
// The soft-row law of bilateral rows (equality constraints, pick-and-drag):
// a force model, the row's error and velocity become the solver's ForceParams.

#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/model/force_desc.hpp"

namespace velorin_equality {

using velorin_core::algorithm::impulse_method::solver::constraint::ForceParams;

inline constexpr const char* kHardNotSupported = "not implemented: Hard constraint is not supported";
inline constexpr const char* kForceSpringNotSupported = "not implemented: ForceSpring is not supported yet";

// The law of one constraint's rows: force model `model` (AccelerationSpring or
// Impedance) at time step `dt`, with one impedance taken from `error_norm`, the
// norm of the errors of all the constraint's rows, so that how soft the rows are
// does not depend on how the error lines up with the world's axes. A Hard or
// ForceSpring model is a broken invariant: no bilateral row carries one.
// Damping and impedance are floored as for ranged rows, so the result is
// finite for any finite input.
class RowLaw {
public:
    RowLaw(const velorin_core::model::ForceDesc& model, float error_norm, float dt);
    // Parameters of a row with error `error` and velocity `velocity` along it.
    ForceParams at(float error, float velocity) const;

private:
    velorin_core::model::ForceDesc model_;
    float dt_;
    float impedance_ = 0.0f;
};

// The parameters of a row that is a constraint of its own: RowLaw(model, |error|, dt).at(error, velocity).
ForceParams get_force_params(const velorin_core::model::ForceDesc& model, float error, float velocity, float dt);

// The same softness measured against a fixed inverse weight instead of the
// row's own diagonal A_ii: the regulariser (scale − 1)·A_ii becomes
// (scale − 1)·weight, added once. A weight that is not positive keeps `params`.
ForceParams weighted(const ForceParams& params, float weight);

}  // namespace velorin_equality
