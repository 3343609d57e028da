#pragma once
// The dense primal Newton evaluation: cost, gradient and (when needed) Hessian at an
// iterate, and the cheap line-search trials along a Newton direction.

#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/workspace.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

struct Evaluation {
    float cost = 0.0f;
    float mass_cost = 0.0f;
    float unilateral_cost = 0.0f;  // the unilateral rows' share, summed on its own
    bool hessian_unchanged = false;
};

// Cost, gradient, row forces and Hessian at ws.v; H and its factor are kept when no row
// changed its state or coefficient.
Evaluation evaluate_primal_full(CachedPrimalWorkspace& ws, const Eigen::Map<const algebra_sparse::DenseVector>& v_free,
                                const constraint::ConstraintViews& views, const ConstraintModel& model);

// As evaluate_primal_full at the iterate an accepted trial (`trial`, evaluate_trial's last
// answer) stepped to, taking the unilateral rows' terms the trial found there instead of
// walking the rows again; the same answer to the bit.
Evaluation evaluate_primal_after_trial(CachedPrimalWorkspace& ws,
                                       const Eigen::Map<const algebra_sparse::DenseVector>& v_free,
                                       const constraint::ConstraintViews& views, const ConstraintModel& model,
                                       const Evaluation& trial);

// Per-direction data: J d into the plan, M̃ d, s0 = ½ r_v·M̃ r_v (the mass cost at α = 0),
// s1 = (M̃ r_v)·d and s2 = d·M̃ d.
struct Directional {
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};
Directional prepare_directional(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views);

// Cost and forces at v + α d, and whether the Hessian would stay unchanged (an accepted trial
// then needs no full evaluation before the next solve); the gradient there too, but only when
// the Hessian stays unchanged.
Evaluation evaluate_trial(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                          const ConstraintModel& model, const Directional& directional, float alpha);

// step_stays_on_piece for the step to the trial evaluate_trial last took at α, before it is
// accepted: a contact's states at both ends are the ones the evaluations recorded (at the
// iterate, those its Hessian was assembled from or found unchanged with; at the trial, the
// trial's), so only plain rows are evaluated again. The same answer to the bit.
bool trial_stays_on_piece(const CachedPrimalWorkspace& ws, const constraint::UnilateralConstraintsView& unilateral,
                          const ConstraintModel& model, float alpha);

// v, r_v, M̃ r_v and the residuals move by α along the direction.
void accept_step(CachedPrimalWorkspace& ws, float alpha);

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
