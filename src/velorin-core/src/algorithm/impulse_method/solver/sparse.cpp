#include "velorin_core/algorithm/impulse_method/solver/sparse.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "algebra_sparse/csv.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/iteration.hpp"
#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"

namespace velorin_core::algorithm::impulse_method::solver::sparse {

namespace {

using common::IslandSolveResult;
using common::SolverType;

// Multiplier changes at or below this leave the velocity untouched.
constexpr float kVelocityUpdateThreshold = 1e-12f;

// A CSR matrix's rows, checked once for the sweeps (offsets within the entries, every
// column below the island's dofs), which then read them without a check per entry.
class CheckedRows {
public:
    CheckedRows(const algebra_sparse::CsrMatrixView& rows, uint64_t columns)
        : offsets_(rows.row_offsets.data()), indices_(rows.indices.data()), values_(rows.values.data()) {
        const uint64_t entries = std::min(rows.indices.size(), rows.values.size());
        uint64_t previous = 0;
        for (const uint64_t offset : rows.row_offsets) {
            if (offset < previous || offset > entries) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
            previous = offset;
        }
        for (uint64_t k = 0; k < previous; ++k) {
            if (rows.indices[k] >= columns) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
        }
    }

    // Row i · x, summed in ascending entry order as `csv::dot` sums it.
    float dot(uint64_t i, const float* x) const {
        float sum = 0.0f;
        for (uint64_t k = offsets_[i]; k < offsets_[i + 1]; ++k) sum += values_[k] * x[indices_[k]];
        return sum;
    }

private:
    const uint64_t* offsets_;
    const uint64_t* indices_;
    const float* values_;
};

// The cached responses of one kind as runs of consecutive dofs (a row is dense over each
// mass block it reaches, with gaps only at exact zeros), so that a velocity update is a
// contiguous multiply-add per run instead of an indexed one per entry.
struct ResponseRuns {
    struct Run {
        uint64_t first_dof;
        uint64_t first_value;
        uint64_t count;
    };
    std::vector<uint64_t> row_offsets;  // rows + 1 into runs
    std::vector<Run> runs;

    void reset() {
        row_offsets.clear();
        runs.clear();
    }
};

velor_utils::mem::Guard<ResponseRuns> runs_of(const ImpulseResponseCache& cache, velor_utils::mem::ObjectPools& pools) {
    auto guard = pools.take<ResponseRuns>();
    ResponseRuns& runs = *guard;
    const uint64_t rows = cache.row_offsets.empty() ? 0 : cache.row_offsets.size() - 1;
    velor_utils::mem::reserve_with_headroom(runs.row_offsets, rows + 1);
    velor_utils::mem::reserve_with_headroom(runs.runs, 2 * rows);
    runs.row_offsets.push_back(0);
    for (uint64_t i = 0; i < rows; ++i) {
        for (uint64_t k = cache.row_offsets[i]; k < cache.row_offsets[i + 1]; ++k) {
            const uint64_t dof = cache.indices[k];
            if (k > cache.row_offsets[i] && dof == cache.indices[k - 1] + 1) {
                ++runs.runs.back().count;
            } else {
                runs.runs.push_back({dof, k, 1});
            }
        }
        runs.row_offsets.push_back(runs.runs.size());
    }
    return guard;
}

// velocity += scale · w_row, run by run (each entry's product and sum as an indexed walk
// would form them).
void add_scaled_row(const ResponseRuns& runs, const float* __restrict values, uint64_t row, float scale,
                    float* __restrict velocity) {
    for (uint64_t r = runs.row_offsets[row]; r < runs.row_offsets[row + 1]; ++r) {
        const ResponseRuns::Run& run = runs.runs[r];
        float* __restrict to = velocity + run.first_dof;
        const float* __restrict from = values + run.first_value;
        for (uint64_t k = 0; k < run.count; ++k) to[k] += scale * from[k];
    }
}

// largest = fmax(largest, magnitude) for a largest that is never NaN: a NaN magnitude
// leaves it as it is.
void keep_larger(float& largest, float magnitude) {
    if (magnitude > largest) largest = magnitude;
}

// Relaxation factor of a unilateral row.
float relaxation_of(const ImpulseDynamicSystem& system, const constraint::UnilateralConstraintsView& rows, uint64_t i) {
    switch (system.solver_type) {
        case SolverType::PGS:
            return 1.0f;
        case SolverType::PVSOR:
            return rows.friction[i].present != 0 ? 1.0f : 0.5f;
        case SolverType::PSOR:
            return system.relaxation;
        case SolverType::Newton:
            break;
    }
    velor_utils::fatal(kNewtonInSparseBackend);
}

struct Bounds {
    float lower;
    float upper;
    // Inverted or not-a-number bounds (a friction row under a diverging normal row).
    bool usable() const { return lower <= upper; }
};

Bounds bounds_of(const ScreenedUnilateralRows& rows, std::span<const float> lambda, uint64_t i) {
    const constraint::FrictionLink& link = rows.friction[i];
    if (link.present != 0) {
        const float limit = link.friction * lambda[link.normal_jacobi_index];
        return {-limit, limit};
    }
    return {rows.lower[i], rows.upper[i]};
}

// Σ |J_ij v_j| over a row: the scale of the rounding in J_i · v.
float row_magnitude(const algebra_sparse::CsVecView& row, std::span<const float> v) {
    float sum = 0.0f;
    for (uint64_t k = 0; k < row.nnz(); ++k) sum += std::fabs(row.values[k] * v[row.indices[k]]);
    return sum;
}

// Whether a row at rest meets its condition: w = J_i v + target + (e_i − d_i) λ_i is 0 inside
// the bounds, ≥ 0 at the lower and ≤ 0 at the upper one, within `tolerance` (velocity units)
// and the float32 rounding of the terms.
bool row_satisfied(const algebra_sparse::CsVecView& row, std::span<const float> v, float target, float diagonal,
                   float regularised, float lambda, Bounds bounds, float tolerance) {
    const float softness = (regularised - diagonal) * lambda;
    const float w = algebra_sparse::csv::dot(row, v) + target + softness;
    // J_i v holds this row's own impulse response d_i λ_i, which the sweep cannot resolve
    // below a few units of λ_i.
    const float magnitude =
        row_magnitude(row, v) + std::fabs(target) + std::fabs(softness) + std::fabs(regularised * lambda);
    // The velocity the row reads also carries the rounding of every update that reached it.
    const float allowance = lin_eq_solver::rounding_allowance(row.nnz() + 3, magnitude);
    return lin_eq_solver::complementarity_violation(w, lambda, bounds.lower, bounds.upper) <= tolerance + allowance;
}

float clamp_to(float value, const Bounds& bounds) {
    // max then min, so that a NaN value passes both.
    float clamped = value < bounds.lower ? bounds.lower : value;
    clamped = clamped > bounds.upper ? bounds.upper : clamped;
    return clamped;
}

struct SweepState {
    float residual = 0.0f;
    bool converged = true;

    // `limit` is the row's tolerance / e_i, the same every sweep.
    void record(float delta, float limit) {
        if (delta > residual) residual = delta;  // NaN never wins
        converged = converged && delta <= limit;
    }
};

}  // namespace

velor_utils::mem::Guard<ImpulseResponseCache> build_impulse_response_cache(
    const algebra_sparse::DiagonalBlockMatrixView& inverse_mass, std::span<const uint64_t> row_to_block,
    const algebra_sparse::CsrMatrixView& jacobian, std::span<float> diagonal, velor_utils::mem::ObjectPools& pools) {
    auto guard = pools.take<ImpulseResponseCache>();
    ImpulseResponseCache& cache = *guard;
    const uint64_t rows = jacobian.nrows();
    cache.reset();
    velor_utils::mem::reserve_with_headroom(cache.row_offsets, rows + 1);
    velor_utils::mem::reserve_with_headroom(cache.indices, 16 * rows);
    velor_utils::mem::reserve_with_headroom(cache.values, 16 * rows);
    cache.row_offsets.push_back(0);
    if (diagonal.size() < rows) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);

    for (uint64_t i = 0; i < rows; ++i) {
        const algebra_sparse::CsVecView row = jacobian.row(i);
        // d_i = J_i · w_i over the columns present in both, in ascending column order: each
        // entry of J_i, taken with w_i's entry in its block while the block's scratch holds it.
        float d = 0.0f;
        uint64_t k = 0;
        while (k < row.nnz()) {
            if (row.indices[k] >= row_to_block.size()) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
            const uint64_t block = row_to_block[row.indices[k]];
            const uint64_t first = inverse_mass.row_offsets[block];
            const uint64_t size = inverse_mass.block_size(block);
            const algebra_sparse::DenseMatrixView values = inverse_mass.view_block(block);
            if (row.indices[k] < first || row.indices[k] >= first + size) {
                velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
            }
            cache.scratch.assign(size, 0.0f);
            // Entries of this row in the same block: scratch = B_b · J_iᵀ restricted to the block.
            const uint64_t group = k;
            for (; k < row.nnz() && row.indices[k] < first + size; ++k) {
                const uint64_t column = row.indices[k] - first;
                const float j = row.values[k];
                const float* block_column = values.data() + column * size;
                for (uint64_t r = 0; r < size; ++r) cache.scratch[r] += j * block_column[r];
            }
            const uint64_t stored = cache.indices.size();
            uint64_t kept = 0;
            cache.indices.resize(stored + size);
            cache.values.resize(stored + size);
            // Every entry written, an exact zero overwritten by the next (no branch on the values).
            for (uint64_t r = 0; r < size; ++r) {
                cache.indices[stored + kept] = first + r;
                cache.values[stored + kept] = cache.scratch[r];
                kept += cache.scratch[r] != 0.0f ? 1 : 0;
            }
            cache.indices.resize(stored + kept);
            cache.values.resize(stored + kept);
            for (uint64_t g = group; g < k; ++g) {
                const float w = cache.scratch[row.indices[g] - first];
                if (w != 0.0f) d += row.values[g] * w;
            }
        }
        cache.row_offsets.push_back(cache.indices.size());
        diagonal[i] = d;
    }
    return guard;
}

void warm_start_apply(const ImpulseResponseCache& cache, std::span<const float> multipliers,
                      std::span<float> velocity) {
    for (uint64_t i = 0; i < multipliers.size(); ++i) {
        const float lambda = multipliers[i];
        if (lambda == 0.0f) continue;
        for (uint64_t k = cache.row_offsets[i]; k < cache.row_offsets[i + 1]; ++k) {
            velocity[cache.indices[k]] += lambda * cache.values[k];
        }
    }
}

IslandSolveResult solve_sparse(ImpulseDynamicSystem& system) {
    const auto start = common::start_clock(system.timed);
    system.validate();
    if (system.solver_type == SolverType::Newton) velor_utils::fatal(kNewtonInSparseBackend);
    IslandSolveResult result;
    const uint64_t n = system.num_dofs();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m_e = system.num_equality();
    const float h = system.timestep;
    velor_utils::mem::ObjectPools& pools = *system.pools;

    // Free velocity v_free = v₀ + h H⁻¹ rhs with damping folded into H.
    auto rhs = pools.take_sized<float>(n);
    prepare_free_motion(system, *rhs);
    auto velocity_guard = pools.take_sized<float>(n);
    std::span<float> v = *velocity_guard;
    if (!invert_to_free_velocity(system, *rhs, v, result)) {
        common::finish_island_result(result, start, m_e, m_u);
        return result;
    }
    const algebra_sparse::DiagonalBlockMatrixView inverse = system.mass;

    if (system.constraints) {
        const constraint::EqualityConstraintsView& equality = system.constraints->equality;
        const constraint::UnilateralConstraintsView& unilateral = system.constraints->unilateral;
        auto scratch_guard = pools.take<PrecomputeWScratch>();
        PrecomputeWScratch& scratch = *scratch_guard;
        for (auto* rows : {&scratch.eq_diagonal, &scratch.eq_regularised}) {
            velor_utils::mem::reserve_with_headroom(*rows, m_e);
            rows->assign(m_e, 0.0f);
        }
        for (auto* rows : {&scratch.uni_diagonal, &scratch.uni_regularised, &scratch.uni_velocity_bias}) {
            velor_utils::mem::reserve_with_headroom(*rows, m_u);
            rows->assign(m_u, 0.0f);
        }

        auto eq_cache = build_impulse_response_cache(inverse, system.mass.row_to_block, equality.jacobian,
                                                     scratch.eq_diagonal, pools);
        for (uint64_t i = 0; i < m_e; ++i) {
            scratch.eq_regularised[i] =
                scratch.eq_diagonal[i] * equality.inv_eff_mass_scale[i] + equality.inv_eff_mass_add[i];
        }
        auto uni_cache = build_impulse_response_cache(inverse, system.mass.row_to_block, unilateral.jacobian,
                                                      scratch.uni_diagonal, pools);
        for (uint64_t i = 0; i < m_u; ++i) {
            scratch.uni_regularised[i] =
                constraint::regularised_diagonal(scratch.uni_diagonal[i], unilateral.inv_eff_mass_scale[i],
                                                 unilateral.inv_eff_mass_add[i], unilateral.inv_mass_reference[i]);
            scratch.uni_velocity_bias[i] = unilateral.bounciness[i] * unilateral.jacobian.row_dot(i, system.velocity);
        }

        std::span<float> lambda = system.lambda;
        std::span<float> eq_lambda = system.eq_lambda;
        const ScreenedUnilateralRows screened(unilateral, pools);
        uint64_t left_out = screened.left_out;
        for (uint64_t i = 0; i < m_u; ++i) {
            const Bounds bounds = bounds_of(screened, lambda, i);
            lambda[i] = bounds.usable() ? clamp_to(lambda[i], bounds) : 0.0f;
        }
        auto free_velocity = pools.take_sized<float>(n);
        std::copy(v.begin(), v.end(), free_velocity->begin());
        warm_start_apply(*eq_cache, eq_lambda, v);
        warm_start_apply(*uni_cache, lambda, v);
        const CheckedRows eq_rows(equality.jacobian, n);
        const CheckedRows uni_rows(unilateral.jacobian, n);
        // The warm start's score on the rows' objective ½ λᵀ(A + R)λ + λᵀ(J v_free + target), with
        // A λ = J (v − v_free): a start that scores worse than no impulse is dropped, since the
        // sweeps only descend from where they start.
        auto score = [&](const CheckedRows& jacobian, std::span<const float> multipliers,
                         std::span<const float> diagonal, std::span<const float> regularised, auto target) {
            double sum = 0.0;
            for (uint64_t i = 0; i < multipliers.size(); ++i) {
                const float x = multipliers[i];
                if (x == 0.0f) continue;
                const double mean_velocity =
                    0.5 * (static_cast<double>(jacobian.dot(i, v.data())) + jacobian.dot(i, free_velocity->data()));
                sum += x * (mean_velocity + 0.5 * (regularised[i] - diagonal[i]) * x + target(i));
            }
            return sum;
        };
        const double warm_score =
            score(eq_rows, eq_lambda, scratch.eq_diagonal, scratch.eq_regularised,
                  [&](uint64_t i) { return equality.position_error[i]; }) +
            score(uni_rows, lambda, scratch.uni_diagonal, scratch.uni_regularised,
                  [&](uint64_t i) { return unilateral.position_error[i] + scratch.uni_velocity_bias[i]; });
        if (warm_score > 0.0) {
            std::copy(free_velocity->begin(), free_velocity->end(), v.begin());
            std::fill(eq_lambda.begin(), eq_lambda.end(), 0.0f);
            std::fill(lambda.begin(), lambda.end(), 0.0f);
        }

        const auto eq_runs = runs_of(*eq_cache, pools);
        const auto uni_runs = runs_of(*uni_cache, pools);
        const float* eq_responses = eq_cache->values.data();
        const float* uni_responses = uni_cache->values.data();
        const float tolerance = system.tolerance;
        // Each row's convergence limit, divided out once instead of in every sweep.
        auto eq_limits = pools.take_unzeroed<float>(m_e);
        auto uni_limits = pools.take_unzeroed<float>(m_u);
        for (uint64_t i = 0; i < m_e; ++i) (*eq_limits)[i] = tolerance / scratch.eq_regularised[i];
        for (uint64_t i = 0; i < m_u; ++i) (*uni_limits)[i] = tolerance / scratch.uni_regularised[i];
        uint64_t sweeps = 0;
        SweepState eq_sweep;
        SweepState uni_sweep;
        eq_sweep.converged = m_e == 0;
        uni_sweep.converged = m_u == 0;
        bool stalled = false;
        bool non_finite = false;
        SweepPlateau plateau;
        const bool pgs = system.solver_type == SolverType::PGS;
        float largest_impulse = 0.0f;
        while (sweeps < system.max_iterations) {
            ++sweeps;
            stalled = true;
            largest_impulse = 0.0f;
            eq_sweep = SweepState{};
            for (uint64_t i = 0; i < m_e; ++i) {
                const float s = eq_rows.dot(i, v.data());
                const float old = eq_lambda[i];
                const float e = scratch.eq_regularised[i];
                const float updated = (scratch.eq_diagonal[i] * old - equality.position_error[i] - s) / e;
                const float delta = std::fabs(updated - old);
                eq_lambda[i] = updated;
                if (delta > kVelocityUpdateThreshold) {
                    add_scaled_row(*eq_runs, eq_responses, i, updated - old, v.data());
                }
                eq_sweep.record(delta, (*eq_limits)[i]);
                stalled = stalled && lin_eq_solver::within_float_resolution(delta, updated);
                keep_larger(largest_impulse, std::fabs(updated));
                non_finite = non_finite || !std::isfinite(updated);
            }
            uni_sweep = SweepState{};
            uint64_t sweep_left_out = 0;
            for (uint64_t i = 0; i < m_u; ++i) {
                const float s = uni_rows.dot(i, v.data());
                const float omega = relaxation_of(system, unilateral, i);
                const Bounds bounds = bounds_of(screened, lambda, i);
                const float old = lambda[i];
                if (!bounds.usable()) {
                    // Left out for this sweep: no impulse, and no say in convergence.
                    lambda[i] = 0.0f;
                    if (old != 0.0f) add_scaled_row(*uni_runs, uni_responses, i, -old, v.data());
                    ++sweep_left_out;
                    continue;
                }
                const float e = scratch.uni_regularised[i];
                const float target = unilateral.position_error[i] + scratch.uni_velocity_bias[i];
                const float gauss_seidel = (scratch.uni_diagonal[i] * old - target - s) / e;
                // With PGS's factor of 1 the product is exact, so the step is added as it is (one
                // multiplication fewer on the path from one row to the next).
                const float step = gauss_seidel - old;
                const float updated = clamp_to(pgs ? old + step : old + omega * step, bounds);
                const float delta = std::fabs(updated - old);
                lambda[i] = updated;
                if (delta > kVelocityUpdateThreshold) {
                    add_scaled_row(*uni_runs, uni_responses, i, updated - old, v.data());
                }
                uni_sweep.record(delta, (*uni_limits)[i]);
                stalled = stalled && lin_eq_solver::within_float_resolution(delta, updated);
                keep_larger(largest_impulse, std::fabs(updated));
                non_finite = non_finite || !std::isfinite(updated);
            }
            left_out = std::max(left_out, screened.left_out + sweep_left_out);
            if (eq_sweep.converged && uni_sweep.converged) break;
            stalled = plateau.reached(std::max(eq_sweep.residual, uni_sweep.residual), largest_impulse) || stalled;
            // A multiplier that is not a number stays one in every later sweep.
            if (stalled || non_finite) break;
        }
        if (sweeps == 0) {
            // No sweep ran: a kind with rows has not converged.
            eq_sweep = SweepState{0.0f, m_e == 0};
            uni_sweep = SweepState{0.0f, m_u == 0};
        } else if (stalled) {
            // Further sweeps would repeat this one; whether it is an answer is up to the rows.
            const float infinity = std::numeric_limits<float>::infinity();
            auto equality_rows_hold = [&] {
                for (uint64_t r = 0; r < m_e; ++r) {
                    if (!row_satisfied(equality.jacobian.row(r), v, equality.position_error[r], scratch.eq_diagonal[r],
                                       scratch.eq_regularised[r], eq_lambda[r], {-infinity, infinity}, tolerance)) {
                        return false;
                    }
                }
                return true;
            };
            auto unilateral_rows_hold = [&] {
                for (uint64_t r = 0; r < m_u; ++r) {
                    const Bounds bounds = bounds_of(screened, lambda, r);
                    if (!bounds.usable()) continue;  // left out
                    const float target = unilateral.position_error[r] + scratch.uni_velocity_bias[r];
                    if (!row_satisfied(unilateral.jacobian.row(r), v, target, scratch.uni_diagonal[r],
                                       scratch.uni_regularised[r], lambda[r], bounds, tolerance)) {
                        return false;
                    }
                }
                return true;
            };
            eq_sweep.converged = eq_sweep.converged || equality_rows_hold();
            uni_sweep.converged = uni_sweep.converged || unilateral_rows_hold();
        }
        result.rows_left_out = left_out;
        result.equality = {sweeps, eq_sweep.residual, !eq_sweep.converged};
        result.unilateral = {sweeps, uni_sweep.residual, !uni_sweep.converged || left_out > 0};
    }

    write_velocity_state(system.velocity, system.acceleration, v, h);
    common::finish_island_result(result, start, m_e, m_u);
    return result;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::sparse
