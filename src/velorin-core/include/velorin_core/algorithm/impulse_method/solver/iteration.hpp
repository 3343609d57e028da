#pragma once
// The iteration loop of the projected Gauss-Seidel family: sweep until every row has
// settled within its tolerance, the sweeps stall at float32 resolution, the sweep limit
// is reached, or a sweep meets a non-finite value.

#include <cstdint>

#include "lin_eq_solver/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

// `discoverage` is set unless the rows converged: at the sweep limit, after a non-finite
// sweep, when a stalled sweep leaves a row violated beyond `tolerance` (velocity units), and
// when rows were left out for unusable bounds (`left_out` counts those of the projection
// before the first sweep).
template <class Stepper, class Problem>
common::IterationResult iterate_sweeps(const Stepper& stepper, Problem& problem, uint64_t max_iterations,
                                       float tolerance, uint64_t left_out = 0) {
    using lin_eq_solver::SweepOutcome;
    if (max_iterations == 0) return {0, 0.0f, left_out > 0};
    lin_eq_solver::SweepResult sweep = stepper.step(problem, 0);
    if (sweep.outcome == SweepOutcome::NonFinite) return {1, 0.0f, true};
    uint64_t sweeps = 1;
    while (true) {
        const float residual = sweep.max_delta;
        const bool rows_left_out = left_out > 0 || sweep.left_out > 0;
        if (sweep.outcome == SweepOutcome::Converged) return {sweeps, residual, rows_left_out};
        // Further sweeps would repeat this one; whether it is an answer is up to the rows.
        if (sweep.stalled) return {sweeps, residual, rows_left_out || !problem.satisfied_within(tolerance)};
        if (sweeps == max_iterations) return {max_iterations, residual, true};
        sweep = stepper.step(problem, sweeps);
        ++sweeps;
        if (sweep.outcome == SweepOutcome::NonFinite) return {sweeps, residual, true};
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
