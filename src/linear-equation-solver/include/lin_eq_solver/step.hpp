#pragma once
// One sweep over all rows of a problem, in row order, in place on x. k is the sweep's index
// within one solve: the problem's shape is checked, and a bounded problem's matrix laid out
// in its scratch with each row's relaxation factor, at the first sweep (k = 0), since sweeps
// change only x.

#include <cstdint>

#include "lin_eq_solver/problem.hpp"

namespace lin_eq_solver {

enum class SweepOutcome : uint8_t { NotConverged, Converged, NonFinite };

struct SweepResult {
    float max_delta = 0.0f;     // largest |Δx_i|, NaN ignored
    float sum_sq_delta = 0.0f;  // Σ Δx_i²
    float max_abs_x = 0.0f;     // largest |x_i| after the sweep's moves, NaN ignored
    SweepOutcome outcome = SweepOutcome::Converged;
    // No row moved by more than float32 can resolve of its value: further sweeps change nothing.
    bool stalled = true;
    // Rows whose bounds were unusable in this sweep: set to 0, ignored by the convergence test.
    uint64_t left_out = 0;
};

inline constexpr const char* kRelaxationOutOfRange = "Relaxation factor must be in the range [0, 2]. current is {}";
inline constexpr const char* kSweepScratchTooSmall = "Sweep scratch holds {} floats; {} rows need {}.";

class GaussSeidel {
public:
    SweepResult step(MixedDLCP& problem, uint64_t k) const;
    SweepResult step(LinearEquations& problem, uint64_t k) const;
};

// Successive over-relaxation with one factor for every row.
class SoR {
public:
    explicit SoR(float omega);
    float omega() const { return omega_; }
    SweepResult step(MixedDLCP& problem, uint64_t k) const;

private:
    float omega_;
};

// Successive over-relaxation with one factor per kind of row: the first `plain_rows` rows
// take 1, friction rows `friction_omega` and every other row `omega`.
class RowKindSoR {
public:
    RowKindSoR(uint64_t plain_rows, float omega, float friction_omega);
    SweepResult step(MixedDLCP& problem, uint64_t k) const;

private:
    uint64_t plain_rows_;
    float omega_;
    float friction_omega_;
};

namespace detail {
SweepResult sor_sweep(MixedDLCP& problem, uint64_t k, float (*factor)(const void*, uint64_t), const void* context);
}

// Successive over-relaxation with a factor chosen per row (asked once a solve, at k = 0).
template <class GetFactor>
class DynSoR {
public:
    explicit DynSoR(GetFactor factor) : factor_(factor) {}
    SweepResult step(MixedDLCP& problem, uint64_t k) const {
        return detail::sor_sweep(
            problem, k, [](const void* context, uint64_t i) { return (*static_cast<const GetFactor*>(context))(i); },
            &factor_);
    }

private:
    GetFactor factor_;
};

}  // namespace lin_eq_solver
