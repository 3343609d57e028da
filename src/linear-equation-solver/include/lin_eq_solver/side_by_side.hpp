#pragma once
// Gauss-Seidel runs over a few small bounded problems at once, one problem a lane of four:
// a row's bookkeeping (its bounds, projection, checks and stores) is then shared among the
// problems instead of paid by each. Every lane computes exactly what GaussSeidel::solve
// computes for its problem alone (the same row products summed in the same order, the same
// projection and the same stop rule), so each problem ends with the same floats, sweep count
// and run end. A lane whose run has ended is masked and no longer changes.

#include <cstdint>
#include <span>

#include "lin_eq_solver/problem.hpp"
#include "lin_eq_solver/sweep_run.hpp"

namespace lin_eq_solver {

inline constexpr uint64_t kSideBySideLanes = 4;
inline constexpr uint64_t kSideBySideMaxRows = 64;
inline constexpr const char* kSideBySideTooMany = "{} problems side by side; at most {} fit the lanes.";
inline constexpr const char* kSideBySideTooLong = "A problem of {} rows is too long to sweep side by side.";

// Floats of scratch a side-by-side run of problems of at most `rows` rows needs.
uint64_t side_by_side_scratch_size(uint64_t rows);

// GaussSeidel{}.solve(*problems[k], max_sweeps) into runs[k] for every k, the problems swept
// side by side. `problems` holds at most kSideBySideLanes problems of at most kSideBySideMaxRows
// rows each; their own scratch is not used.
void solve_side_by_side(std::span<MixedDLCP* const> problems, uint64_t max_sweeps, std::span<SweepRun> runs,
                        std::span<float> scratch);

}  // namespace lin_eq_solver
