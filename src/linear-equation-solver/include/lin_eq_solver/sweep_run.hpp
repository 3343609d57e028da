#pragma once
// When a run of sweeps ends: every row settled within its tolerance, the sweeps stall at
// float32 resolution or at the rounding floor, the sweep limit is reached, or a sweep meets
// a non-finite value.

#include <cstdint>
#include <limits>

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

// Sweeps that stir only rounding: a row whose true value is near 0 next to large terms moves
// by their rounding, far more than float32 units of its own value, for ever. Converging
// sweeps keep setting new lows of their largest move; sweeps whose moves are small beside the
// values (below kPlateauScale of the largest) and set no new low for kPlateauSweeps sweeps
// in a row sit on the rounding floor.
inline constexpr uint64_t kPlateauSweeps = 64;
inline constexpr float kPlateauScale = 3.5e-4f;  // about √ of float32's epsilon

struct SweepPlateau {
    float lowest = std::numeric_limits<float>::infinity();
    uint64_t since_lowest = 0;

    bool reached(float max_delta, float max_abs_x) {
        return reached(max_delta, [max_abs_x] { return max_abs_x; });
    }
    // The same, asking for the largest value only when a sweep sets no new low.
    template <class LargestValue>
    [[gnu::always_inline]] bool reached(float max_delta, LargestValue largest_value) {
        if (max_delta < lowest) {
            lowest = max_delta;
            since_lowest = 0;
            return false;
        }
        if (!(max_delta <= kPlateauScale * largest_value())) {
            since_lowest = 0;
            return false;
        }
        return ++since_lowest >= kPlateauSweeps;
    }
};

enum class RunEnd : uint8_t {
    Converged,  // every row within its tolerance
    Settled,    // stalled or on the rounding floor: whether x is an answer is up to the rows
    Limit,      // the sweep limit reached first
    NonFinite,  // the last sweep met a non-finite value and stopped at that row
};

struct SweepRun {
    uint64_t sweeps = 0;
    RunEnd end = RunEnd::Limit;
    float residual = 0.0f;  // largest move of the last finite sweep (0 without one)
    uint64_t left_out = 0;  // rows the last finite sweep left out
};

// Keeps a run's account after each sweep; `ends` says whether the run stops there.
class SweepRunRule {
public:
    explicit SweepRunRule(uint64_t max_sweeps) : max_sweeps_(max_sweeps) {}

    [[gnu::always_inline]] bool ends(const SweepResult& sweep) {
        if (sweep.outcome == SweepOutcome::NonFinite) {
            ++run_.sweeps;
            run_.end = RunEnd::NonFinite;
            return true;
        }
        return ends_finite(sweep.max_delta, sweep.outcome == SweepOutcome::Converged, sweep.stalled, sweep.left_out,
                           [&sweep] { return sweep.max_abs_x; });
    }

    // The same for a finite sweep given by its parts; its largest |x| is asked for only when
    // the plateau test needs it.
    template <class LargestX>
    [[gnu::always_inline]] bool ends_finite(float max_delta, bool converged, bool stalled, uint64_t left_out,
                                            LargestX largest_x) {
        ++run_.sweeps;
        run_.residual = max_delta;
        run_.left_out = left_out;
        if (converged) {
            run_.end = RunEnd::Converged;
            return true;
        }
        if (plateau_.reached(max_delta, largest_x) || stalled) {
            run_.end = RunEnd::Settled;
            return true;
        }
        run_.end = RunEnd::Limit;
        return run_.sweeps >= max_sweeps_;
    }

    // The account after `count` more finite sweeps that each set a new low of the largest move
    // and ended nothing (none converged, stalled, left a row out or reached the limit), the last
    // of them with largest move `max_delta`: what `count` calls of ends_finite leave.
    void pass_new_lows(uint64_t count, float max_delta) {
        run_.sweeps += count;
        run_.residual = max_delta;
        run_.left_out = 0;
        run_.end = RunEnd::Limit;
        plateau_.lowest = max_delta;
        plateau_.since_lowest = 0;
    }

    const SweepRun& run() const { return run_; }

private:
    uint64_t max_sweeps_;
    SweepPlateau plateau_;
    SweepRun run_;
};

}  // namespace lin_eq_solver
