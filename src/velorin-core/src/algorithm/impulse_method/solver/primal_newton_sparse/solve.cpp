/*
 * Finds the velocity that minimises a mass-weighted distance from v_free plus the costs of
 * equality rows, bounded rows and friction contacts, using Newton steps on a sparse Hessian.
 * prepare_effective_mass first stores the mass in the pooled workspace; the solve borrows it,
 * builds the coupling pattern once, then repeats evaluation, Cholesky solve and backtracking line
 * search. Evaluation leaves the gradient, Hessian, forces and mass products in the workspace,
 * where the later steps read them, so they describe the velocity evaluated last. The forces at the
 * final velocity are returned as the multipliers.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/resolution.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton_sparse.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse {

namespace {

using primal_newton::ConstraintModel;
using primal_newton::ContactTangents;

// Armijo sufficient-decrease constant and the smallest step tried.
constexpr float kArmijo = 1e-4f;
// Halving from 1 gives at most 20 trials: 2⁻¹⁹ ≈ 1.9e-6 is still tried, 2⁻²⁰ ≈ 9.5e-7 is not.
constexpr float kMinStep = 1e-6f;
// Accepted steps in a row that leave the cost unchanged before the iteration ends.
constexpr uint64_t kMaxFlatSteps = 8;

// Skips NaN entries and gives 0 for an empty span, so finiteness has to be checked separately.
float max_abs(std::span<const float> x) {
    float largest = 0.0f;
    for (const float value : x) {
        const float magnitude = std::fabs(value);
        if (magnitude > largest) largest = magnitude;  // NaN never wins
    }
    return largest;
}

bool all_finite(std::span<const float> x) {
    return std::all_of(x.begin(), x.end(), [](float value) { return std::isfinite(value); });
}

// Takes its length from a; b must be at least as long.
float dot(std::span<const float> a, std::span<const float> b) {
    float sum = 0.0f;
    for (uint64_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// Applies g -= Jᵀ f for one row: the force is minus the derivative of the row's cost with respect
// to its residual.
void subtract_force(std::span<float> gradient, const algebra_sparse::CsVecView& row, float force) {
    for (uint64_t k = 0; k < row.nnz(); ++k) gradient[row.indices[k]] -= force * row.values[k];
}

// Calls body(row) for the normal row and then each tangent row of a contact.
template <class Body>
void for_each_contact_row(uint64_t normal, const ContactTangents& tangents, Body body) {
    // Index 0 is the normal and t + 1 is tangent t, the same numbering the contact block and the
    // force array use.
    body(uint64_t{0}, normal);
    for (uint64_t t = 0; t < tangents.count; ++t) body(t + 1, tangents.rows[t]);
}

// Couplings of the island: mass-group blocks, every row's dofs, every contact's dofs.
void build_adjacency(const algebra_sparse::DiagonalBlockMatrixView& effective_mass,
                     const constraint::EqualityConstraintsView& equality,
                     const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                     SparseWorkspace& workspace) {
    SparsePattern& pattern = workspace.pattern;
    // Rebuilt for each solve from the structure alone, whatever state the contacts are in, so
    // contacts can change state between Newton iterations without needing new slots.
    for (auto& list : pattern.adjacency) list.clear();
    for (uint64_t b = 0; b < effective_mass.num_blocks(); ++b) {
        const uint64_t first = effective_mass.row_offsets[b];
        const uint64_t size = effective_mass.block_size(b);
        const algebra_sparse::DenseMatrixView block = effective_mass.view_block(b);
        for (uint64_t c = 0; c < size; ++c) {
            for (uint64_t r = c + 1; r < size; ++r) {
                // Mass entries that are exactly zero get no slot. evaluate_sparse_full skips the
                // same entries; looking one up there could be fatal.
                if (block(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) == 0.0f) continue;
                pattern.adjacency[first + r].push_back(first + c);
                pattern.adjacency[first + c].push_back(first + r);
            }
        }
    }
    // A row adds a multiple of its outer product to the Hessian, which couples each pair of its
    // dofs.
    for (uint64_t i = 0; i < equality.nrows(); ++i) {
        SparsePattern::mark_clique(pattern.adjacency, equality.jacobian.row(i).indices);
    }
    for (uint64_t i = 0; i < unilateral.nrows(); ++i) {
        SparsePattern::mark_clique(pattern.adjacency, unilateral.jacobian.row(i).indices);
    }
    std::vector<uint64_t>& dofs = workspace.clique_dofs;
    std::vector<uint8_t>& marks = workspace.dof_marks;
    for (const uint64_t normal : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[normal];
        // A contact without tangents is a single row, already covered by the loop above.
        if (tangents.count == 0) continue;
        dofs.clear();
        for_each_contact_row(normal, tangents, [&](uint64_t, uint64_t row) {
            for (const uint64_t dof : unilateral.jacobian.row(row).indices) {
                // The marks keep a dof shared by several rows from being listed twice.
                if (marks[dof] != 0) continue;
                marks[dof] = 1;
                dofs.push_back(dof);
            }
        });
        std::sort(dofs.begin(), dofs.end());
        SparsePattern::mark_clique(pattern.adjacency, dofs);
        // add_contact_block uses the same marks and expects them to be zero.
        for (const uint64_t dof : dofs) marks[dof] = 0;
    }
}

// Hessian += J_cᵀ B J_c over the dofs a contact touches (B: its dim × dim block).
void add_contact_block(const constraint::UnilateralConstraintsView& unilateral, uint64_t normal,
                       const ContactTangents& tangents, const primal_newton::ContactPotential& potential,
                       SparseWorkspace& workspace) {
    // The tables hold kColumns values per dof, so entry k of a dof is at dof * kColumns + k; dim
    // must not exceed kColumns.
    constexpr uint64_t kColumns = kContactTableColumns;
    const uint64_t dim = uint64_t{tangents.count} + 1;
    std::vector<uint64_t>& touched = workspace.contact_dofs;
    std::vector<uint8_t>& marks = workspace.dof_marks;
    std::vector<float>& jacobian = workspace.contact_jacobian;
    std::vector<float>& weighted = workspace.contact_weighted;
    touched.clear();
    for_each_contact_row(normal, tangents, [&](uint64_t k, uint64_t row) {
        const algebra_sparse::CsVecView entries = unilateral.jacobian.row(row);
        for (uint64_t e = 0; e < entries.nnz(); ++e) {
            const uint64_t dof = entries.indices[e];
            // Clears a dof's entries on first contact with it, since the tables still hold values
            // from earlier contacts and not every row touches every dof.
            if (marks[dof] == 0) {
                marks[dof] = 1;
                touched.push_back(dof);
                std::fill_n(jacobian.begin() + static_cast<std::ptrdiff_t>(dof * kColumns), dim, 0.0f);
            }
            jacobian[dof * kColumns + k] = entries.values[e];
        }
    });
    std::sort(touched.begin(), touched.end());
    // Forms B J_cᵀ's counterpart B J_c column by column, so that the pair loop below needs only
    // one short dot product per entry.
    for (const uint64_t dof : touched) {
        for (uint64_t k = 0; k < dim; ++k) {
            float sum = 0.0f;
            for (uint64_t m = 0; m < dim; ++m) sum += potential.block_at(k, m) * jacobian[dof * kColumns + m];
            weighted[dof * kColumns + k] = sum;
        }
    }
    for (uint64_t a = 0; a < touched.size(); ++a) {
        // Starting at a visits each unordered pair once, matching the Hessian's lower-triangle
        // storage; an off-diagonal pair is not added twice.
        for (uint64_t b = a; b < touched.size(); ++b) {
            const uint64_t low = touched[a];
            const uint64_t high = touched[b];
            float sum = 0.0f;
            for (uint64_t k = 0; k < dim; ++k) sum += jacobian[high * kColumns + k] * weighted[low * kColumns + k];
            workspace.hessian[workspace.pattern.hessian_slot(high, low)] += sum;
        }
    }
    for (const uint64_t dof : touched) marks[dof] = 0;
}

// Σ row and contact costs at the residuals r + α (J d) of the evaluation plan.
float affine_constraint_cost(const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                             const primal_newton::PrimalConstraintEvaluationPlan& plan, float alpha) {
    // Needs the plan to hold residuals at the current velocity and J d for the current direction.
    // No Jacobian product is taken here, so each extra trial step is cheap.
    float cost = 0.0f;
    for (uint64_t i = 0; i < plan.eq_residual.size(); ++i) {
        const float r = plan.eq_residual[i] + alpha * plan.eq_direction[i];
        cost += primal_newton::equality_row_cost(r, model.eq_weight[i]).cost;
    }
    for (const uint64_t normal : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[normal];
        if (tangents.count == 0) {
            const float r = plan.uni_residual[normal] + alpha * plan.uni_direction[normal];
            cost += primal_newton::bounded_row_cost(r, model.uni_weight[normal], unilateral.lambda_lower_bound[normal],
                                                    unilateral.lambda_upper_bound[normal])
                        .cost;
            continue;
        }
        const primal_newton::ContactInputs inputs = primal_newton::fill_contact_affine_inputs(
            normal, tangents, unilateral.friction, model.uni_weight, plan, alpha);
        cost += primal_newton::elliptic_cone_cost(inputs.residual_span(), inputs.weight_span(), inputs.friction_span());
    }
    return cost;
}

}  // namespace

// Must run before solve_primal_system_sparse, which takes the snapshot from the workspace it
// obtains for the same sizes. The values are copied each time, while the layout is rebuilt only
// when the block sizes change.
void prepare_effective_mass(SparseWorkspacePool& pool, uint64_t n, uint64_t m_e, uint64_t m_u,
                            const algebra_sparse::DiagonalBlockMatrixView& effective_mass) {
    EffectiveMassSnapshot& snapshot = pool.workspace(n, m_e, m_u).effective_mass;
    const uint64_t blocks = effective_mass.num_blocks();
    bool same_blocks = snapshot.block_sizes.size() == blocks;
    for (uint64_t b = 0; same_blocks && b < blocks; ++b) {
        same_blocks = snapshot.block_sizes[b] == effective_mass.block_size(b);
    }
    if (!same_blocks) {
        snapshot.block_sizes.clear();
        // Both offset lists start at 0 and gain one end per block: sizes 2 and 3 give row offsets
        // 0, 2, 5, value offsets 0, 4, 13, and row_to_block 0, 0, 1, 1, 1.
        snapshot.row_offsets.assign(1, 0);
        snapshot.value_offsets.assign(1, 0);
        snapshot.row_to_block.clear();
        for (uint64_t b = 0; b < blocks; ++b) {
            const uint64_t size = effective_mass.block_size(b);
            snapshot.block_sizes.push_back(size);
            snapshot.row_offsets.push_back(snapshot.row_offsets.back() + size);
            snapshot.value_offsets.push_back(snapshot.value_offsets.back() + size * size);
            snapshot.row_to_block.insert(snapshot.row_to_block.end(), size, b);
        }
    }
    snapshot.values.assign(effective_mass.values.begin(), effective_mass.values.end());
}

void multiply_effective_mass(const algebra_sparse::DiagonalBlockMatrixView& effective_mass, std::span<const float> x,
                             std::span<float> out) {
    algebra_sparse::mul_bd_vec(effective_mass, x, out);
}

// Adds c · rowᵀ row to the stored triangle. With indices 2 and 5, values 1 and 3, and c = 2, it
// adds 2 to (2,2), 6 to (5,2) and 18 to (5,5). Each pair must be in the pattern, or the slot
// lookup is fatal.
void add_sparse_rank_one(const SparsePattern& pattern, std::span<float> hessian, const algebra_sparse::CsVecView& row,
                         float c) {
    if (c == 0.0f) return;
    for (uint64_t i = 0; i < row.nnz(); ++i) {
        const float scaled = c * row.values[i];
        for (uint64_t j = i; j < row.nnz(); ++j) {
            hessian[pattern.hessian_slot(row.indices[i], row.indices[j])] += row.values[j] * scaled;
        }
    }
}

// Returns the cost at v and refills the gradient, Hessian and forces from scratch. It also leaves
// v - v_free and its mass product in the workspace for the line search, so those must not be
// overwritten before the step is chosen.
float evaluate_sparse_full(const algebra_sparse::DiagonalBlockMatrixView& effective_mass, std::span<const float> v_free,
                           std::span<const float> v, const constraint::EqualityConstraintsView& equality,
                           const constraint::UnilateralConstraintsView& unilateral, const ConstraintModel& model,
                           SparseWorkspace& workspace) {
    const SparsePattern& pattern = workspace.pattern;
    const uint64_t n = v.size();
    std::vector<float>& r_v = workspace.velocity_offset;
    std::vector<float>& m_r_v = workspace.mass_velocity_offset;
    std::vector<float>& g = workspace.gradient;
    for (uint64_t i = 0; i < n; ++i) r_v[i] = v[i] - v_free[i];
    multiply_effective_mass(effective_mass, r_v, m_r_v);
    float cost = 0.5f * dot(r_v, m_r_v);
    // The gradient starts as the mass term M (v - v_free); each row then subtracts its Jᵀ f.
    g.assign(m_r_v.begin(), m_r_v.end());

    std::vector<float>& hessian = workspace.hessian;
    std::fill(hessian.begin(), hessian.end(), 0.0f);
    for (uint64_t b = 0; b < effective_mass.num_blocks(); ++b) {
        const uint64_t first = effective_mass.row_offsets[b];
        const uint64_t size = effective_mass.block_size(b);
        const algebra_sparse::DenseMatrixView block = effective_mass.view_block(b);
        for (uint64_t c = 0; c < size; ++c) {
            for (uint64_t r = c; r < size; ++r) {
                const float value = block(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
                if (r != c && value == 0.0f) continue;
                // Plain assignment is enough because the mass goes in first, over zeroed slots;
                // the rows and contacts below accumulate on top.
                hessian[pattern.hessian_slot(first + r, first + c)] = value;
            }
        }
    }

    std::fill(workspace.eq_forces.begin(), workspace.eq_forces.end(), 0.0f);
    // Rows not reached through normal_rows or a contact's tangents keep this zero force.
    std::fill(workspace.uni_forces.begin(), workspace.uni_forces.end(), 0.0f);
    for (uint64_t i = 0; i < equality.nrows(); ++i) {
        const algebra_sparse::CsVecView row = equality.jacobian.row(i);
        const float residual = algebra_sparse::csv::dot(row, v) + equality.position_error[i];
        const primal_newton::RowCost row_cost = primal_newton::equality_row_cost(residual, model.eq_weight[i]);
        workspace.eq_forces[i] = row_cost.force;
        subtract_force(g, row, row_cost.force);
        cost += row_cost.cost;
        add_sparse_rank_one(pattern, hessian, row, row_cost.hessian);
    }
    // Visits contacts by their normal row; tangent rows are handled together with their normal and
    // not on their own.
    for (const uint64_t normal : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[normal];
        if (tangents.count == 0) {
            const algebra_sparse::CsVecView row = unilateral.jacobian.row(normal);
            const float residual = algebra_sparse::csv::dot(row, v) + model.uni_residual_offset[normal];
            const primal_newton::RowCost row_cost = primal_newton::bounded_row_cost(
                residual, model.uni_weight[normal], unilateral.lambda_lower_bound[normal],
                unilateral.lambda_upper_bound[normal]);
            workspace.uni_forces[normal] = row_cost.force;
            subtract_force(g, row, row_cost.force);
            cost += row_cost.cost;
            add_sparse_rank_one(pattern, hessian, row, row_cost.hessian);
            continue;
        }
        const primal_newton::ContactInputs inputs =
            primal_newton::fill_contact_inputs(normal, tangents, v, unilateral, model);
        const primal_newton::ContactPotential potential = primal_newton::elliptic_cone_potential(
            inputs.residual_span(), inputs.weight_span(), inputs.friction_span());
        cost += potential.cost;
        for_each_contact_row(normal, tangents, [&](uint64_t k, uint64_t row_index) {
            const algebra_sparse::CsVecView row = unilateral.jacobian.row(row_index);
            workspace.uni_forces[row_index] = potential.forces[k];
            subtract_force(g, row, potential.forces[k]);
            // Here only the diagonal of the block is used, so each row contributes by itself and
            // no cross terms between rows are needed.
            if (potential.state == primal_newton::kQuadratic) {
                add_sparse_rank_one(pattern, hessian, row, potential.block_at(k, k));
            }
        });
        // On the cone the rows are coupled, so the full block is added. In any state other than
        // these two, the contact adds cost and forces but nothing to the Hessian.
        if (potential.state == primal_newton::kCone)
            add_contact_block(unilateral, normal, tangents, potential, workspace);
    }
    return cost;
}

// Starts from v_free and returns the velocity, the accepted step count, the largest entry of the
// last Newton direction and whether the solve converged. max_iterations limits accepted steps;
// with 0, v_free is evaluated once and tested for convergence.
SparseSolveOutcome solve_primal_system_sparse(std::span<const float> v_free,
                                              const constraint::EqualityConstraintsView& equality,
                                              const constraint::UnilateralConstraintsView& unilateral,
                                              const ConstraintModel& model, uint64_t max_iterations,
                                              SparseWorkspacePool& pool, std::span<float> eq_lambda,
                                              std::span<float> lambda, float tolerance) {
    const uint64_t n = v_free.size();
    const uint64_t m_e = equality.nrows();
    const uint64_t m_u = unilateral.nrows();
    SparseWorkspace& workspace = pool.workspace(n, m_e, m_u);
    // Moved into a local that owns the values for the whole solve, since effective_mass is only a
    // view of them. It is moved back at the end so that the next prepare_effective_mass can reuse
    // its layout.
    EffectiveMassSnapshot snapshot = std::move(workspace.effective_mass);
    const algebra_sparse::DiagonalBlockMatrixView effective_mass = snapshot.view();

    build_adjacency(effective_mass, equality, unilateral, model, workspace);
    // Runs before the resizes below because it determines the slot counts.
    workspace.pattern.analyse();
    workspace.hessian.resize(workspace.pattern.num_hessian_slots());
    workspace.factored_hessian.resize(workspace.pattern.num_hessian_slots());
    workspace.factor.resize(workspace.pattern.num_factor_slots());
    // A factor from an earlier solve may belong to another slot layout, so the first iteration has
    // to factor again. Later iterations may reuse it if the Hessian comes out identical.
    workspace.factor_valid = false;
    for (std::vector<float>* array : {&workspace.gradient, &workspace.direction, &workspace.velocity_offset,
                                      &workspace.mass_velocity_offset, &workspace.mass_direction}) {
        array->resize(n);
    }
    workspace.eq_forces.resize(m_e);
    workspace.uni_forces.resize(m_u);
    for (std::vector<float>* array : {&workspace.plan.eq_residual, &workspace.plan.eq_direction}) array->resize(m_e);
    for (std::vector<float>* array : {&workspace.plan.uni_residual, &workspace.plan.uni_direction}) array->resize(m_u);

    SparseSolveOutcome outcome;
    outcome.velocity.assign(v_free.begin(), v_free.end());
    std::vector<float>& v = outcome.velocity;
    std::vector<float>& g = workspace.gradient;
    std::vector<float>& d = workspace.direction;
    // Stays infinite in the outcome if no direction could be computed at all.
    float residual = std::numeric_limits<float>::infinity();
    bool converged = false;
    uint64_t accepted = 0;
    const float free_largest = primal_newton::largest_magnitude(v_free);
    auto evaluate = [&](std::span<const float> at) {
        return evaluate_sparse_full(effective_mass, v_free, at, equality, unilateral, model, workspace);
    };
    auto newton_direction = [&]() {
        // The direction array carries the right-hand side -g into the solve and the Newton step
        // out of it.
        for (uint64_t i = 0; i < n; ++i) d[i] = -g[i];
        return solve_sparse_cholesky(workspace);
    };

    // Stays true on each exit that does not report convergence, so that the forces and residual
    // are then recomputed at the final v. On a converged exit v has not moved since its
    // evaluation, and they are already current.
    bool final_step = true;
    // As in the dense back end: after a full step on one piece of the cost, the next
    // directions only refine the minimiser, until they stop shrinking.
    bool at_piece_minimiser = false;
    float previous_residual = std::numeric_limits<float>::infinity();
    uint64_t flat_steps = 0;
    while (max_iterations > 0) {
        const float cost = evaluate(v);
        // Leaves the loop before a non-finite cost or gradient can reach the factorisation.
        if (!std::isfinite(cost) || !all_finite(g)) break;
        if (!newton_direction()) break;
        residual = max_abs(d);
        if (primal_newton::direction_converged(residual, tolerance, primal_newton::step_resolution(v, free_largest))) {
            converged = true;
            final_step = false;
            break;
        }
        // Stops once the direction no longer at least halves: after 1e-5, a residual of 6e-6 ends
        // the loop as converged, while 4e-6 continues. The negated comparison also stops on NaN.
        if (at_piece_minimiser && !(residual < 0.5f * previous_residual)) {
            converged = true;    // as far as float32 goes, as in the dense back end
            final_step = false;  // the final step would repeat this evaluation and solve
            break;
        }
        previous_residual = residual;
        const float slope = dot(g, d);
        // For a positive definite Hessian the slope is -gᵀ H⁻¹ g and so negative. A zero, positive
        // or non-finite value gives the Armijo test nothing to work with.
        if (!std::isfinite(slope) || !(slope < 0.0f)) break;
        // The trial cost along the step, from per-iteration directional data:
        // ½ (r_v + α d)ᵀ M̃ (r_v + α d) = c_M + α s₁ + ½ α² s₂, and row residuals r + α (J d).
        // Recomputing both from the trial point loses the small decreases near the
        // optimum to float32 rounding, and the line search then fails short of tolerance.
        std::vector<float>& m_d = workspace.mass_direction;
        multiply_effective_mass(effective_mass, d, m_d);
        // Reads the arrays that evaluate(v) filled in this iteration, so v must not change before
        // this point.
        const float mass_cost = 0.5f * dot(workspace.velocity_offset, workspace.mass_velocity_offset);
        const float s1 = dot(workspace.mass_velocity_offset, d);
        const float s2 = dot(d, m_d);
        primal_newton::PrimalConstraintEvaluationPlan& plan = workspace.plan;
        // v may have moved since the plan was last filled, so the flag is cleared before the
        // residuals are prepared again.
        plan.residuals_current = false;
        primal_newton::prepare_primal_residuals(v, equality, unilateral, model.uni_residual_offset, plan);
        // J d is computed once per iteration and reused for every trial step.
        for (uint64_t i = 0; i < m_e; ++i) plan.eq_direction[i] = equality.jacobian.row_dot(i, d);
        for (uint64_t i = 0; i < m_u; ++i) plan.uni_direction[i] = unilateral.jacobian.row_dot(i, d);
        // The cost at α = 0 summed the same way as the trial costs.
        const float start_cost = mass_cost + affine_constraint_cost(unilateral, model, plan, 0.0f);
        float alpha = 1.0f;
        bool accept = false;
        float trial_cost = start_cost;
        for (; alpha >= kMinStep; alpha *= 0.5f) {
            trial_cost = mass_cost + alpha * s1 + 0.5f * alpha * alpha * s2 +
                         affine_constraint_cost(unilateral, model, plan, alpha);
            // With slope -2 and α = 0.5, the cost must fall by at least 1e-4 · 0.5 · 2 = 1e-4.
            // Near the optimum that amount can vanish in rounding, so a step with an equal cost
            // may be accepted; flat_steps counts those.
            if (std::isfinite(trial_cost) && trial_cost <= start_cost + kArmijo * alpha * slope) {
                accept = true;
                break;
            }
        }
        // No tried step lowered the cost enough, so v stays as it is and the closing evaluation
        // decides convergence.
        if (!accept) break;
        // As in the dense back end: a run of steps that no longer lower the cost repeats itself.
        flat_steps = trial_cost < start_cost ? 0 : flat_steps + 1;
        // Up to eight flat steps in a row are taken; the ninth ends the loop before v is updated.
        // A single strict decrease resets the count.
        if (flat_steps > kMaxFlatSteps) break;
        // Set by a full step that stays on the same piece. Shorter steps keep it set as long as
        // they also stay there; leaving the piece clears it.
        at_piece_minimiser =
            (alpha == 1.0f || at_piece_minimiser) && primal_newton::step_stays_on_piece(plan, unilateral, model, alpha);
        // From here the gradient, Hessian and forces belong to the previous v until the next
        // evaluation.
        for (uint64_t i = 0; i < n; ++i) v[i] += alpha * d[i];
        ++accepted;
        // Leaves with final_step still true, so the last step gets its own evaluation and
        // convergence test.
        if (accepted == max_iterations) break;
    }
    // Brings the forces in line with the returned velocity and tests convergence there. It takes
    // no further step, so the accepted count is unchanged.
    if (final_step) {
        evaluate(v);
        if (newton_direction()) {
            residual = max_abs(d);
            converged = primal_newton::direction_converged(residual, tolerance,
                                                           primal_newton::step_resolution(v, free_largest));
        } else {
            converged = false;
        }
    }

    // Checked before copying, because the forces are written through the caller's spans.
    if (eq_lambda.size() != m_e || lambda.size() != m_u) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    std::copy(workspace.eq_forces.begin(), workspace.eq_forces.end(), eq_lambda.begin());
    std::copy(workspace.uni_forces.begin(), workspace.uni_forces.end(), lambda.begin());
    workspace.effective_mass = std::move(snapshot);
    // Called after the last use of the workspace; the remaining lines read only local values, and
    // the velocity lives in outcome.
    pool.upkeep();
    outcome.num_iter = accepted;
    outcome.residual = residual;
    outcome.converged = converged;
    return outcome;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton_sparse
