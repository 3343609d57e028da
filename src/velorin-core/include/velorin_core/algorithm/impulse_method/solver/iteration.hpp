#pragma once
// The iteration loop of the projected Gauss-Seidel family: sweep until every row has
// settled within its tolerance, the sweeps stall at float32 resolution or at the rounding
// floor, the sweep limit is reached, or a sweep meets a non-finite value.

#include <cstdint>
#include <limits>

#include "lin_eq_solver/step.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

// Sweeps that stir only rounding: a row whose true value is near 0 next to large terms moves
// by their rounding, far more than float32 units of its own value, for ever. Converging
// sweeps keep setting new lows of their largest move; sweeps whose moves are small beside the
// impulses (below kPlateauScale of the largest) and set no new low for kPlateauSweeps sweeps
// in a row sit on the rounding floor, and the loop ends.
inline constexpr uint64_t kPlateauSweeps = 64;
inline constexpr float kPlateauScale = 3.5e-4f;  // about √ of float32's epsilon

struct SweepPlateau {
    float lowest = std::numeric_limits<float>::infinity();
    uint64_t since_lowest = 0;

    bool reached(float max_delta, float max_abs_x) {
        if (max_delta < lowest) {
            lowest = max_delta;
            since_lowest = 0;
            return false;
        }
        if (!(max_delta <= kPlateauScale * max_abs_x)) {
            since_lowest = 0;
            return false;
        }
        return ++since_lowest >= kPlateauSweeps;
    }
};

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
    SweepPlateau plateau;
    while (true) {
        const float residual = sweep.max_delta;
        const bool rows_left_out = left_out > 0 || sweep.left_out > 0;
        if (sweep.outcome == SweepOutcome::Converged) return {sweeps, residual, rows_left_out};
        // Further sweeps would repeat this one, or only stir rounding; whether it is an answer
        // is up to the rows.
        if (plateau.reached(sweep.max_delta, sweep.max_abs_x) || sweep.stalled) {
            return {sweeps, residual, rows_left_out || !problem.satisfied_within(tolerance)};
        }
        if (sweeps == max_iterations) return {max_iterations, residual, true};
        sweep = stepper.step(problem, sweeps);
        ++sweeps;
        if (sweep.outcome == SweepOutcome::NonFinite) return {sweeps, residual, true};
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
