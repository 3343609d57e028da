#pragma once
// Opt-in JSON dump of primal Newton island solves (problem and answer), selected by
// the VELORIN_SOLVER_DUMP_* environment variables read once per process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/diag.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/algorithm/impulse_method/solver/constraint.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dump {

inline constexpr const char* kDirVariable = "VELORIN_SOLVER_DUMP_DIR";
inline constexpr const char* kSceneVariable = "VELORIN_SOLVER_DUMP_SCENE";
inline constexpr const char* kLimitVariable = "VELORIN_SOLVER_DUMP_LIMIT";
inline constexpr const char* kSequencesVariable = "VELORIN_SOLVER_DUMP_SEQUENCES";
inline constexpr const char* kSolversVariable = "VELORIN_SOLVER_DUMP_SOLVERS";

inline constexpr const char* kBackendDense = "primal_newton";
inline constexpr const char* kBackendSparse = "primal_newton_sparse";

inline constexpr const char* kCreateDirFailed = "failed to create solver dump directory {}: {}";
inline constexpr const char* kSerializeFailed = "failed to serialize solver dump: {}";
inline constexpr const char* kWriteFailed = "failed to write solver dump {}: {}";

struct DumpConfig {
    std::optional<std::filesystem::path> dir;
    std::string scene = "unknown";
    std::optional<uint64_t> limit;
    std::optional<std::set<uint64_t>> sequences;
    std::optional<std::vector<std::string>> solvers;
};

// Parses the configuration from the five variables (getenv semantics: nullptr = unset).
DumpConfig parse_dump_config(const char* dir, const char* scene, const char* limit, const char* sequences,
                             const char* solvers);
// Whether a solve with this sequence number and solver type is written.
bool dump_selected(const DumpConfig& config, uint64_t sequence, common::SolverType type);
// solver_dump_{sequence:06}_{backend}.json
std::string dump_file_name(uint64_t sequence, std::string_view backend);

struct SolverDumpOptions {
    uint64_t max_iterations = 0;
    float tolerance = 0.0f;
    float relaxation = 1.0f;
    common::SolverType solver_type = common::SolverType::Newton;
};

struct SolverDump {
    nlohmann::ordered_json record;
    std::filesystem::path file;
};

nlohmann::ordered_json csr_dump(const algebra_sparse::CsrMatrixView& view);
nlohmann::ordered_json block_diagonal_dump(const algebra_sparse::DiagonalBlockMatrixView& view);

// Whether the process's configuration names a dump directory (the records then need M̃⁻¹).
bool dumps_configured();

// Builds the record when the process's dump configuration selects this solve; with a dump
// directory configured, every call takes the next sequence number.
std::optional<SolverDump> prepare_solver_dump(std::string_view backend, const SolverDumpOptions& options,
                                              std::span<const float> v_free, std::span<const float> velocity,
                                              const algebra_sparse::DiagonalBlockMatrixView& inverse_mass,
                                              const std::optional<constraint::ConstraintViews>& views,
                                              std::span<const float> lambda, float timestep,
                                              std::span<const float> eq_lambda);
// Same, against an explicit configuration and sequence number (the process-wide call uses this).
std::optional<SolverDump> prepare_solver_dump_with(const DumpConfig& config, uint64_t sequence,
                                                   std::string_view backend, const SolverDumpOptions& options,
                                                   std::span<const float> v_free, std::span<const float> velocity,
                                                   const algebra_sparse::DiagonalBlockMatrixView& inverse_mass,
                                                   const std::optional<constraint::ConstraintViews>& views,
                                                   std::span<const float> lambda, float timestep,
                                                   std::span<const float> eq_lambda);

// Completes and writes the record; does nothing without one. Failures go to standard error only.
void finish_solver_dump(std::optional<SolverDump>& record, std::span<const float> velocity,
                        std::span<const float> lambda, std::span<const float> eq_lambda,
                        const common::IterationResult& equality, const common::IterationResult& unilateral);

}  // namespace velorin_core::algorithm::impulse_method::solver::dump
