#pragma once
// The iteration loop of the projected Gauss-Seidel family: sweep until every row has
// settled within its tolerance, the sweep limit is reached, or a sweep meets a
// non-finite value.

#include <cstdint>

#include "lin_eq_solver/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

template <class Stepper, class Problem>
common::IterationResult iterate_sweeps(const Stepper& stepper, Problem& problem, uint64_t max_iterations) {
    using lin_eq_solver::SweepOutcome;
    if (max_iterations == 0) return {0, 0.0f, false};
    lin_eq_solver::SweepResult sweep = stepper.step(problem, 0);
    if (sweep.outcome == SweepOutcome::NonFinite) return {1, 0.0f, true};
    uint64_t sweeps = 1;
    while (true) {
        const float residual = sweep.max_delta;
        if (sweep.outcome == SweepOutcome::Converged) return {sweeps, residual, false};
        if (sweeps == max_iterations) return {max_iterations, residual, false};
        sweep = stepper.step(problem, sweeps);
        ++sweeps;
        if (sweep.outcome == SweepOutcome::NonFinite) return {sweeps, residual, true};
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
