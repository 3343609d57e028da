#pragma once
// The iteration of the projected Gauss-Seidel family, as an island's result: one run of
// sweeps (see lin_eq_solver::SweepRunRule for when it ends).

#include <cstdint>

#include "lin_eq_solver/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

using lin_eq_solver::SweepPlateau;

// `discoverage` is set unless the rows converged: at the sweep limit, after a non-finite
// sweep, when a settled run leaves a row violated beyond `tolerance` (velocity units), and
// when rows were left out for unusable bounds (`left_out` counts those of the projection
// before the first sweep).
// judge_sweeps: that result for a run of sweeps already made on `problem`.
template <class Problem>
common::IterationResult judge_sweeps(const lin_eq_solver::SweepRun& run, const Problem& problem, float tolerance,
                                     uint64_t left_out) {
    using lin_eq_solver::RunEnd;
    const bool rows_left_out = left_out > 0 || run.left_out > 0;
    switch (run.end) {
        case RunEnd::Converged:
            return {run.sweeps, run.residual, rows_left_out};
        case RunEnd::Settled:
            return {run.sweeps, run.residual, rows_left_out || !problem.satisfied_within(tolerance)};
        case RunEnd::Limit:
        case RunEnd::NonFinite:
            break;
    }
    return {run.sweeps, run.residual, true};
}

template <class Stepper, class Problem>
common::IterationResult iterate_sweeps(const Stepper& stepper, Problem& problem, uint64_t max_iterations,
                                       float tolerance, uint64_t left_out = 0) {
    if (max_iterations == 0) return {0, 0.0f, left_out > 0};
    return judge_sweeps(stepper.solve(problem, max_iterations), problem, tolerance, left_out);
}

}  // namespace velorin_core::algorithm::impulse_method::solver
