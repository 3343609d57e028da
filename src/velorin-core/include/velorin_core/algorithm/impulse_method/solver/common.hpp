#pragma once
// Shared vocabulary of the per-island constraint solvers: the solver kinds, the
// back-end choice, the step's solver configuration and the per-island results.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velorin_core/pipeline/step_environment.hpp"

namespace velorin_core::algorithm::impulse_method::solver {
struct IslandTrees;
}  // namespace velorin_core::algorithm::impulse_method::solver

namespace velorin_core::algorithm::impulse_method::solver::common {

// Projected Gauss-Seidel, its per-row and fixed over-relaxation variants, and primal Newton.
enum class SolverType : uint8_t { PGS = 0, PVSOR = 1, PSOR = 2, Newton = 3 };

std::string_view solver_type_name(SolverType type);  // "PGS", "PVSOR", "PSOR", "Newton"

using SolverBackend = pipeline::SolverBackend;

inline constexpr const char* kSolverBackendVariable = "VELORIN_SOLVER_BACKEND";

// Exactly "sparse" or exactly "dense" forces that back end; anything else chooses by island size.
SolverBackend backend_from_text(const char* text);
inline constexpr std::string_view kUnknownBackend =
    "{}={} is not a solver back end (accepted: sparse, dense); the back end is chosen by island size";
// The warning for a set value that names no back end, or none.
std::optional<std::string> unknown_backend_warning(const char* text);
// Reads VELORIN_SOLVER_BACKEND afresh; the first unknown value is reported once.
SolverBackend backend_from_environment();

// Islands above these row counts (equality + unilateral) use the sparse back ends
// when the back end is automatic.
inline constexpr uint64_t kDenseProjectedMaxRows = 64;
inline constexpr uint64_t kDenseNewtonMaxRows = 192;

// The back end an island of `rows` constraint rows is solved with.
SolverBackend choose_backend(SolverType type, SolverBackend configured, uint64_t rows);

struct SolverConfig {
    uint64_t max_iterations = 0;
    float relaxation = 1.0f;
    float tolerance = 0.0f;
    SolverType solver_type = SolverType::PGS;
    float timestep = 0.0f;
    SolverBackend backend = SolverBackend::Automatic;
    // Island solves read the clock only when someone reads their times (the step report).
    bool timed = true;
    // The islands' articulations for the O(n) free-motion path of long islands; none: dense factors.
    const IslandTrees* trees = nullptr;
};
using SolveSettings = SolverConfig;

struct IterationResult {
    uint64_t num_iter = 0;
    float residual = 0.0f;
    // The rows of this kind did not converge (sparse PGS, primal Newton) or a sweep
    // met a non-finite value (dense PGS).
    bool discoverage = false;

    bool operator==(const IterationResult&) const = default;
};

struct Elapsed {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

struct IslandSolveResult {
    IterationResult equality;
    IterationResult unilateral;
    uint64_t num_equality = 0;
    uint64_t num_unilateral = 0;
    uint64_t thread_id = 0;
    Elapsed elapsed;
    // A mass block was not positive definite: the island was skipped (velocity kept,
    // acceleration zero) and both kinds report non-convergence.
    bool mass_not_positive_definite = false;
    // Unilateral rows left out with impulse 0 (unusable bounds, a friction row too many).
    uint64_t rows_left_out = 0;

    // Everything the island's rows asked for was met.
    bool converged() const {
        return !equality.discoverage && !unilateral.discoverage && !mass_not_positive_definite && rows_left_out == 0;
    }
};

// Id of the calling thread as reported in IslandSolveResult::thread_id.
uint64_t current_thread_id();

// The start of an island solve: now when timed, otherwise no reading of the clock.
std::optional<std::chrono::steady_clock::time_point> start_clock(bool timed);

// Fills the row counts, the solving thread and, when there is a start, the time elapsed since it (zero otherwise).
void finish_island_result(IslandSolveResult& result, std::optional<std::chrono::steady_clock::time_point> start,
                          uint64_t m_e, uint64_t m_u);

}  // namespace velorin_core::algorithm::impulse_method::solver::common
