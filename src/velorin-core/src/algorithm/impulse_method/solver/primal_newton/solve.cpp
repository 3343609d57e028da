#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/dump.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/evaluate.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/resolution.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/workspace.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

namespace {

using algebra_sparse::DenseVector;
using common::IslandSolveResult;
using common::IterationResult;
using common::SolverBackend;

constexpr float kArmijo = 1e-4f;
constexpr float kMinStep = 1e-6f;
// Accepted steps in a row that leave the cost unchanged before the iteration ends.
constexpr uint64_t kMaxFlatSteps = 8;

Eigen::Index idx(uint64_t i) { return static_cast<Eigen::Index>(i); }

struct NewtonOutcome {
    uint64_t iterations = 0;
    float residual = std::numeric_limits<float>::infinity();
    bool converged = false;
};

NewtonOutcome run_dense_newton(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                               const ConstraintModel& model, std::span<const float> v_free, uint64_t max_iterations,
                               float tolerance) {
    const Eigen::Map<const DenseVector> free(v_free.data(), idx(v_free.size()));
    ws.cholesky.factor_valid = false;
    ws.plan.residuals_current = false;
    ws.v = free;
    ws.v_is_free = true;
    const float free_largest = largest_magnitude(v_free);
    NewtonOutcome out;
    bool full = true;
    bool at_limit = false;
    // Set after a full step that kept every row on its piece of the cost: v is then the
    // minimiser up to rounding, and the next directions refine it like iterative refinement
    // (Wilkinson 1963) until they stop shrinking and only measure rounding.
    bool at_piece_minimiser = false;
    float previous_residual = std::numeric_limits<float>::infinity();
    uint64_t flat_steps = 0;
    Evaluation current;
    if (max_iterations > 0) {
        while (true) {
            bool unchanged = true;
            if (full) {
                current = out.iterations == 0 ? evaluate_primal_full(ws, free, views, model)
                                              : evaluate_primal_after_trial(ws, free, views, model, current);
                unchanged = current.hessian_unchanged;
            }
            if (!std::isfinite(current.cost)) break;
            // A gradient that is not finite gives a direction that is not finite, which the
            // solve reports.
            const std::optional<float> largest =
                solve_cholesky(ws.hessian, ws.gradient, ws.direction, ws.cholesky, unchanged);
            if (!largest) break;
            out.residual = *largest;
            if (direction_converged(out.residual, tolerance,
                                    step_resolution(std::span<const float>(ws.v.data(), ws.n), free_largest))) {
                out.converged = true;
                return out;
            }
            // At the minimiser the directions measure rounding once they stop shrinking: the
            // solve has converged as far as float32 goes (the final step would repeat this
            // evaluation and solve).
            if (at_piece_minimiser && !(out.residual < 0.5f * previous_residual)) {
                out.converged = true;
                return out;
            }
            previous_residual = out.residual;
            const float slope = ws.gradient.dot(ws.direction);
            if (!std::isfinite(slope) || !(slope < 0.0f)) break;
            const Directional directional = prepare_directional(ws, views);
            float alpha = 1.0f;
            Evaluation trial;
            bool accepted = false;
            while (true) {
                trial = evaluate_trial(ws, views, model, directional, alpha);
                if (std::isfinite(trial.cost) && trial.cost <= current.cost + kArmijo * alpha * slope) {
                    accepted = true;
                    break;
                }
                alpha *= 0.5f;
                if (alpha < kMinStep) break;
            }
            if (!accepted) break;
            // Steps that no longer lower the cost in float32 are at the minimiser's resolution; a
            // few may still refine the iterate, but a run of them only repeats itself (with an
            // unbounded limit, forever).
            flat_steps = trial.cost < current.cost ? 0 : flat_steps + 1;
            if (flat_steps > kMaxFlatSteps) break;
            // A full step on one piece lands on its minimiser; from there, steps that stay on
            // the piece are refinements and keep the iterate at the minimiser.
            at_piece_minimiser =
                (alpha == 1.0f || at_piece_minimiser) && trial_stays_on_piece(ws, views.unilateral, model, alpha);
            accept_step(ws, alpha);
            current = trial;
            full = !trial.hessian_unchanged;
            ++out.iterations;
            if (out.iterations == max_iterations) {
                at_limit = true;
                break;
            }
        }
    }
    bool unchanged = true;
    if (!(at_limit && !full)) unchanged = evaluate_primal_full(ws, free, views, model).hessian_unchanged;
    if (const std::optional<float> largest =
            solve_cholesky(ws.hessian, ws.gradient, ws.direction, ws.cholesky, unchanged)) {
        out.residual = *largest;
        out.converged = direction_converged(out.residual, tolerance,
                                            step_resolution(std::span<const float>(ws.v.data(), ws.n), free_largest));
    } else {
        out.converged = false;
    }
    return out;
}

IterationResult kind_result(uint64_t rows, const NewtonOutcome& outcome, uint64_t left_out = 0) {
    if (rows == 0) return {0, 0.0f, false};
    return {outcome.iterations, outcome.residual, !outcome.converged || left_out > 0};
}

}  // namespace

IslandSolveResult solve_primal_newton(ImpulseDynamicSystem& system, SolverBackend backend) {
    const auto start = common::start_clock(system.timed);
    system.validate();
    IslandSolveResult result;
    const uint64_t n = system.num_dofs();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m_e = system.num_equality();
    const uint64_t rows = m_u + m_e;
    const float h = system.timestep;
    velor_utils::mem::ObjectPools& pools = *system.pools;
    const bool sparse = backend == SolverBackend::Sparse;

    auto finish = [&]() {
        common::finish_island_result(result, start, m_e, m_u);
        return result;
    };

    std::optional<velor_utils::mem::Guard<PrimalWorkspacePool>> workspace_pool;
    std::optional<velor_utils::mem::Guard<primal_newton_sparse::SparseWorkspacePool>> sparse_pool;
    if (rows > 0 && !sparse) workspace_pool.emplace(pools.take<PrimalWorkspacePool>());
    if (rows > 0 && sparse) sparse_pool.emplace(pools.take<primal_newton_sparse::SparseWorkspacePool>());

    // Valid until the next lookup on the pool (none below). The dense back end keeps its
    // per-solve vectors and model there; the others take them from the pools.
    CachedPrimalWorkspace* const dense_workspace =
        workspace_pool ? &(*workspace_pool)->workspace(n, m_e, m_u) : nullptr;
    std::optional<velor_utils::mem::Guard<std::vector<float>>> pooled_rhs;
    std::optional<velor_utils::mem::Guard<std::vector<float>>> pooled_free_velocity;
    std::optional<velor_utils::mem::Guard<ConstraintModel>> pooled_model;
    if (dense_workspace == nullptr) {
        pooled_rhs.emplace(pools.take_sized<float>(n));
        pooled_free_velocity.emplace(pools.take_sized<float>(n));
        pooled_model.emplace(pools.take<ConstraintModel>());
    }
    std::vector<float>& rhs = dense_workspace != nullptr ? dense_workspace->free_motion_rhs : **pooled_rhs;
    std::vector<float>& free_velocity =
        dense_workspace != nullptr ? dense_workspace->free_velocity : **pooled_free_velocity;
    ConstraintModel& model = dense_workspace != nullptr ? dense_workspace->model : **pooled_model;

    prepare_free_motion(system, rhs);
    if (sparse_pool) primal_newton_sparse::prepare_effective_mass(**sparse_pool, n, m_e, m_u, system.mass);
    if (dense_workspace != nullptr) {
        CachedPrimalWorkspace& ws = *dense_workspace;
        padded_dense::fill_dense_rows(system.constraints->equality.jacobian, system.constraints->unilateral.jacobian, n,
                                      ws.dense_rows);
        padded_dense::copy_blocks(system.mass, ws.mass);
    }
    // The blocks keep their factors and every use of M̃⁻¹ is a triangular solve, unless a
    // solver dump wants M̃⁻¹ itself.
    const bool keep_factor = !dump::dumps_configured();
    if (keep_factor) {
        std::copy(rhs.begin(), rhs.end(), free_velocity.begin());
        if (!solve_diag_inertia_matrix_in_place(system.mass, system.elimination_tree, free_velocity)) {
            skip_island_for_mass_matrix(system, result);
            return finish();
        }
        add_free_velocity(system.velocity, h, free_velocity);
    } else if (!invert_to_free_velocity(system, rhs, free_velocity, result)) {
        return finish();
    }
    const algebra_sparse::DiagonalBlockMatrixView inverse = system.mass;  // read only when dumping

    // Without a dump directory no solve is recorded: the empty record is not even asked for
    // (small islands are solved by the thousand).
    std::optional<dump::SolverDump> record;
    if (!keep_factor) {
        const dump::SolverDumpOptions dump_options{system.max_iterations, system.tolerance, system.relaxation,
                                                   system.solver_type};
        record =
            dump::prepare_solver_dump(sparse ? dump::kBackendSparse : dump::kBackendDense, dump_options, free_velocity,
                                      system.velocity, inverse, system.constraints, system.lambda, h, system.eq_lambda);
    }
    auto finish_dump = [&] {
        if (record) {
            dump::finish_solver_dump(record, system.velocity, system.lambda, system.eq_lambda, result.equality,
                                     result.unilateral);
        }
    };

    if (rows == 0) {
        // No rows: the free motion is the answer.
        write_velocity_state(system.velocity, system.acceleration, free_velocity, h);
        finish_dump();
        return finish();
    }

    const constraint::ConstraintViews& views = *system.constraints;
    if (keep_factor && dense_workspace != nullptr && dense_workspace->dense_rows.active) {
        build_constraint_model(model, views, FactoredMass{system.mass, system.elimination_tree}, system.velocity,
                               dense_workspace->dense_rows, dense_workspace->row_scratch);
    } else if (keep_factor) {
        build_constraint_model(model, views, FactoredMass{system.mass, system.elimination_tree}, system.velocity,
                               pools);
    } else {
        build_constraint_model(model, views, inverse, system.velocity);
    }
    result.rows_left_out = model.left_out_rows;
    if (sparse_pool) {
        const primal_newton_sparse::SparseSolveOutcome sparse_outcome =
            primal_newton_sparse::solve_primal_system_sparse(free_velocity, views.equality, views.unilateral, model,
                                                             system.max_iterations, **sparse_pool, system.eq_lambda,
                                                             system.lambda, system.tolerance);
        write_velocity_state(system.velocity, system.acceleration, sparse_outcome.velocity, h);
        const NewtonOutcome outcome{sparse_outcome.num_iter, sparse_outcome.residual, sparse_outcome.converged};
        result.equality = kind_result(m_e, outcome);
        result.unilateral = kind_result(m_u, outcome, result.rows_left_out);
        finish_dump();
        return finish();
    }
    CachedPrimalWorkspace& ws = *dense_workspace;
    const NewtonOutcome outcome =
        run_dense_newton(ws, views, model, free_velocity, system.max_iterations, system.tolerance);
    if (system.eq_lambda.size() != ws.eq_force.size() || system.lambda.size() != ws.uni_force.size()) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    std::copy(ws.eq_force.begin(), ws.eq_force.end(), system.eq_lambda.begin());
    std::copy(ws.uni_force.begin(), ws.uni_force.end(), system.lambda.begin());
    write_velocity_state(system.velocity, system.acceleration, std::span<const float>(ws.v.data(), n), h);
    result.equality = kind_result(m_e, outcome);
    result.unilateral = kind_result(m_u, outcome, result.rows_left_out);
    finish_dump();
    return finish();
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
