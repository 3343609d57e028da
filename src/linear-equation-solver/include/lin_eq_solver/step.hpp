#pragma once
// Projected sweeps over all rows of a problem, in row order, in place on x. `solve` runs
// sweeps until the run ends (see SweepRunRule), holding x in registers from sweep to sweep
// where the rows are short; `step` runs one sweep, k being its index within one solve. The
// problem's shape is checked, and a bounded problem's matrix laid out in its scratch with
// each row's constants (b_i, bounds, relaxation factor), at the start of a solve (k = 0),
// since sweeps change only x.

#include <cstdint>

#include "lin_eq_solver/problem.hpp"
#include "lin_eq_solver/sweep_run.hpp"

namespace lin_eq_solver {

inline constexpr const char* kRelaxationOutOfRange = "Relaxation factor must be in the range [0, 2]. current is {}";
inline constexpr const char* kSweepScratchTooSmall = "Sweep scratch holds {} floats; {} rows need {}.";

class GaussSeidel {
public:
    SweepResult step(MixedDLCP& problem, uint64_t k) const;
    SweepResult step(LinearEquations& problem, uint64_t k) const;
    SweepRun solve(MixedDLCP& problem, uint64_t max_sweeps) const;
    SweepRun solve(LinearEquations& problem, uint64_t max_sweeps) const;
};

// Successive over-relaxation with one factor for every row.
class SoR {
public:
    explicit SoR(float omega);
    float omega() const { return omega_; }
    SweepResult step(MixedDLCP& problem, uint64_t k) const;
    SweepRun solve(MixedDLCP& problem, uint64_t max_sweeps) const;

private:
    float omega_;
};

// Successive over-relaxation with one factor per kind of row: the first `plain_rows` rows
// take 1, friction rows `friction_omega` and every other row `omega`.
class RowKindSoR {
public:
    RowKindSoR(uint64_t plain_rows, float omega, float friction_omega);
    SweepResult step(MixedDLCP& problem, uint64_t k) const;
    SweepRun solve(MixedDLCP& problem, uint64_t max_sweeps) const;

private:
    float factor(const MixedDLCP& problem, uint64_t i) const;
    uint64_t plain_rows_;
    float omega_;
    float friction_omega_;
};

namespace detail {
using RowFactor = float (*)(const void* context, uint64_t row);
SweepResult sor_sweep(MixedDLCP& problem, uint64_t k, RowFactor factor, const void* context);
SweepRun sor_solve(MixedDLCP& problem, uint64_t max_sweeps, RowFactor factor, const void* context);
}  // namespace detail

// Successive over-relaxation with a factor chosen per row (asked once a solve, at k = 0).
template <class GetFactor>
class DynSoR {
public:
    explicit DynSoR(GetFactor factor) : factor_(factor) {}
    SweepResult step(MixedDLCP& problem, uint64_t k) const { return detail::sor_sweep(problem, k, &row_factor, &factor_); }
    SweepRun solve(MixedDLCP& problem, uint64_t max_sweeps) const {
        return detail::sor_solve(problem, max_sweeps, &row_factor, &factor_);
    }

private:
    static float row_factor(const void* context, uint64_t i) { return (*static_cast<const GetFactor*>(context))(i); }
    GetFactor factor_;
};

}  // namespace lin_eq_solver
