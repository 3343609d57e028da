#include "velorin_core/algorithm/impulse_method/solver/primal_newton/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velor_utils/mem/object.hpp"

#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

namespace {

using algebra_sparse::CsVecView;
using algebra_sparse::DenseVector;

Eigen::Index idx(uint64_t i) { return static_cast<Eigen::Index>(i); }

void subtract_force(DenseVector& g, CsVecView row, float force) {
    for (uint64_t k = 0; k < row.nnz(); ++k) g(idx(row.indices[k])) -= force * row.values[k];
}

// J x for every row into ws.row_products (equality rows first), from the dense rows.
void all_row_products(CachedPrimalWorkspace& ws, const DenseVector& x) {
    velor_utils::mem::reserve_with_headroom(ws.row_products, ws.dense_rows.row_stride);
    ws.row_products.resize(ws.dense_rows.row_stride);
    padded_dense::rows_times(ws.dense_rows, x.data(), ws.row_products.data());
}

// The residuals J v + offset of every row at ws.v, once per solve (steps then move them along
// the directions).
void prepare_residuals(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                       const ConstraintModel& model) {
    if (!ws.dense_rows.active) {
        prepare_primal_residuals(std::span<const float>(ws.v.data(), ws.n), views.equality, views.unilateral,
                                 model.uni_residual_offset, ws.plan);
        return;
    }
    if (ws.plan.residuals_current) return;
    all_row_products(ws, ws.v);
    const uint64_t m_e = ws.plan.eq_residual.size();
    for (uint64_t i = 0; i < m_e; ++i) ws.plan.eq_residual[i] = ws.row_products[i] + views.equality.position_error[i];
    for (uint64_t i = 0; i < ws.plan.uni_residual.size(); ++i) {
        ws.plan.uni_residual[i] = ws.row_products[m_e + i] + model.uni_residual_offset[i];
    }
    ws.plan.residuals_current = true;
}

// The rows' forces into the gradient, when the walk over the rows left them out.
void subtract_dense_row_forces(CachedPrimalWorkspace& ws) {
    if (!ws.dense_rows.active) return;
    // Contacts alone (no equality rows) are the common island: no call for the empty set.
    if (!ws.eq_force.empty()) padded_dense::subtract_rows_transpose_times(ws.dense_rows, 0, ws.eq_force, ws.gradient);
    padded_dense::subtract_rows_transpose_times(ws.dense_rows, ws.eq_force.size(), ws.uni_force, ws.gradient);
}

// The rows' forces into the gradient row by row, in the order the walk over the rows visits
// them (equality rows, then each unilateral row or contact as walk_unilateral takes them).
void subtract_unilateral_walked_forces(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                                       const ConstraintModel& model) {
    const algebra_sparse::CsrMatrixView& jacobian = views.unilateral.jacobian;
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[row];
        for (uint64_t k = 0; k <= tangents.count; ++k) {
            const uint64_t r = k == 0 ? row : tangents.rows[k - 1];
            subtract_force(ws.gradient, jacobian.row(r), ws.uni_force[r]);
        }
    }
}

void subtract_walked_row_forces(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                                const ConstraintModel& model) {
    for (uint64_t i = 0; i < model.eq_weight.size(); ++i) {
        subtract_force(ws.gradient, views.equality.jacobian.row(i), ws.eq_force[i]);
    }
    subtract_unilateral_walked_forces(ws, views, model);
}

// Every equality row's force is written by the walk over the rows, and every unilateral row's
// unless some are left out (they get none).
void clear_unvisited_forces(CachedPrimalWorkspace& ws, const ConstraintModel& model) {
    if (!model.visits_every_row) std::fill(ws.uni_force.begin(), ws.uni_force.end(), 0.0f);
}

// Elementwise updates over the dofs or rows as plain loops (as vector expressions, a few dozen
// floats cost more in alignment and remainder code than in arithmetic) on distinct arrays:
// restrict spares each loop its run-time overlap checks.

// y += α x.
void add_scaled(uint64_t n, float alpha, const float* __restrict__ x, float* __restrict__ y) {
    for (uint64_t i = 0; i < n; ++i) y[i] += alpha * x[i];
}
// out = a + α b.
void sum_scaled(uint64_t n, const float* __restrict__ a, float alpha, const float* __restrict__ b,
                float* __restrict__ out) {
    for (uint64_t i = 0; i < n; ++i) out[i] = a[i] + alpha * b[i];
}
// out = a − b.
void difference(uint64_t n, const float* __restrict__ a, const float* __restrict__ b, float* __restrict__ out) {
    for (uint64_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}
// out, out_2 and out_3 = a − b in one pass (r_v with the M̃ r_v and gradient it stands for).
void difference_thrice(uint64_t n, const float* __restrict__ a, const float* __restrict__ b, float* __restrict__ out,
                       float* __restrict__ out_2, float* __restrict__ out_3) {
    for (uint64_t i = 0; i < n; ++i) out[i] = out_2[i] = out_3[i] = a[i] - b[i];
}
// v and r_v += α d, M̃ r_v += α M̃ d in one pass.
void step_along(uint64_t n, float alpha, const float* __restrict__ d, const float* __restrict__ mass_d,
                float* __restrict__ v, float* __restrict__ r_v, float* __restrict__ mass_r_v) {
    for (uint64_t i = 0; i < n; ++i) {
        const float step = alpha * d[i];
        v[i] += step;
        r_v[i] += step;
        mass_r_v[i] += alpha * mass_d[i];
    }
}

// Whether row `row`, with this coefficient and state, leaves the last Hessian as it was (taken
// only while no row before it has changed it: the first evaluation of a solve compares none).
bool still_unchanged(const CachedPrimalWorkspace& ws, uint64_t row, float coefficient, uint8_t state) {
    return state != kCone && state == ws.uni_state_last[row] && same_bits(coefficient, ws.uni_coefficient_last[row]);
}

// Row i of rows whose ranges are known to be sound.
algebra_sparse::CsVecView unchecked_row(const algebra_sparse::CsrMatrixView& rows, uint64_t i) {
    const uint64_t begin = rows.row_offsets[i];
    const uint64_t count = rows.row_offsets[i + 1] - begin;
    return {{rows.indices.data() + begin, count}, {rows.values.data() + begin, count}};
}

uint64_t contact_row(uint64_t normal, const ContactTangents& tangents, uint64_t k) {
    return k == 0 ? normal : tangents.rows[k - 1];
}

// One contact of walk_unilateral with kCount tangents (kAnyCount: as many as it has); its cost.
template <uint8_t kCount, class RowOut, class ContactOut>
[[gnu::always_inline]] inline float walk_contact(const CachedPrimalWorkspace& ws,
                                                 const constraint::UnilateralConstraintsView& unilateral,
                                                 const ConstraintModel& model, float alpha, uint64_t row,
                                                 const ContactTangents& tangents, RowOut& row_out,
                                                 ContactOut& contact_out) {
    const ContactInputs in =
        fill_contact_affine_inputs<kCount>(row, tangents, unilateral.friction, model.uni_weight, ws.plan, alpha);
    ContactBlock cone_block;  // written in the cone zone only
    const ContactTerms terms = elliptic_cone_terms(in.residual_span(), in.weight_span(), in.friction_span(),
                                                   model.cone_friction[row], cone_block);
    for (uint64_t k = 0; k < in.dim; ++k) {
        row_out(contact_row(row, tangents, k), terms.forces[k], terms.diagonal[k], terms.state);
    }
    contact_out(row, terms, cone_block);
    return terms.cost;
}

// Walks the unilateral rows of the model at residuals r + α J d: plain rows get the bounded
// cost, contacts the elliptic cone. `row_out(row, force, coefficient, state)` receives each
// row; `contact_out(normal, terms, cone_block)` each contact (its block written in the cone zone
// only). Returns the summed cost.
template <class RowOut, class ContactOut>
float walk_unilateral(const CachedPrimalWorkspace& ws, const constraint::UnilateralConstraintsView& unilateral,
                      const ConstraintModel& model, float alpha, RowOut row_out, ContactOut contact_out) {
    float cost = 0.0f;
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[row];
        if (tangents.count == 0) {
            const float r = ws.plan.uni_residual[row] + alpha * ws.plan.uni_direction[row];
            const RowCost rc = bounded_row_cost(r, model.uni_weight[row], unilateral.lambda_lower_bound[row],
                                                unilateral.lambda_upper_bound[row]);
            cost += rc.cost;
            row_out(row, rc.force, rc.hessian, static_cast<uint8_t>(rc.hessian != 0.0f ? kQuadratic : kInactive));
            continue;
        }
        // A contact of two tangents (three rows) takes a copy of the walk in which its row count
        // is a constant: its loops over the rows unroll.
        cost += tangents.count == 2
                    ? walk_contact<2>(ws, unilateral, model, alpha, row, tangents, row_out, contact_out)
                    : walk_contact<kAnyCount>(ws, unilateral, model, alpha, row, tangents, row_out, contact_out);
    }
    return cost;
}

void assemble_hessian_from_states(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                                  const ConstraintModel& model) {
    // The lower triangle only: the factor and the comparison with the kept copy read no more.
    padded_dense::copy_lower_triangle(ws.mass, ws.hessian);
    // Over a row's dense copy, when kept (equality rows first) and wide lanes pay.
    const padded_dense::DenseRows& dense = ws.dense_rows;
    auto add_row = [&](algebra_sparse::CsVecView row, uint64_t dense_row, float c) {
        if (padded_dense::kRankOneInLanes && dense.active) {
            padded_dense::add_rank_one(dense, dense_row, row, c, ws.hessian);
        } else {
            add_rank_one(ws.hessian, row, c);
        }
    };
    // The dense rows were filled from these rows, which checked every row's range: a row is then
    // taken without checking it again.
    auto row_of = [&](const algebra_sparse::CsrMatrixView& rows, uint64_t i) {
        return dense.active ? unchecked_row(rows, i) : rows.row(i);
    };
    const uint64_t m_e = model.eq_weight.size();
    for (uint64_t i = 0; i < m_e; ++i) add_row(row_of(views.equality.jacobian, i), i, model.eq_weight[i]);
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[row];
        if (tangents.count > 0 && ws.uni_state[row] == kCone) {
            add_dense_contact_block_hessian(ws.hessian, views.unilateral.jacobian, row, tangents,
                                            ws.contact_blocks[row], ws.scratch);
            continue;
        }
        for (uint64_t k = 0; k <= tangents.count; ++k) {
            const uint64_t r = contact_row(row, tangents, k);
            // An inactive row adds nothing: its row is not even looked up.
            if (ws.uni_coefficient[r] != 0.0f)
                add_row(row_of(views.unilateral.jacobian, r), m_e + r, ws.uni_coefficient[r]);
        }
    }
    ws.uni_state_last = ws.uni_state;
    ws.uni_coefficient_last = ws.uni_coefficient;
    ws.previous_state_recorded = true;
}

}  // namespace

Evaluation evaluate_primal_full(CachedPrimalWorkspace& ws, const Eigen::Map<const DenseVector>& v_free,
                                const constraint::ConstraintViews& views, const ConstraintModel& model) {
    prepare_residuals(ws, views, model);
    float* const r_v = ws.r_v.data();
    // At v_free, r_v and M̃ r_v are zero: r_v itself stands for the product, and keeps the
    // NaN of a v_free that is not finite, so such a solve still stops on its cost.
    if (ws.v_is_free) {
        difference_thrice(ws.n, ws.v.data(), v_free.data(), r_v, ws.mass_r_v.data(), ws.gradient.data());
    } else {
        difference(ws.n, ws.v.data(), v_free.data(), r_v);
        padded_dense::multiply(ws.mass, ws.r_v, ws.mass_r_v);
        std::copy_n(ws.mass_r_v.data(), ws.n, ws.gradient.data());
    }
    Evaluation out;
    out.mass_cost = 0.5f * ws.r_v.dot(ws.mass_r_v);
    out.cost = out.mass_cost;
    clear_unvisited_forces(ws, model);
    const bool dense = ws.dense_rows.active;
    bool unchanged = ws.cholesky.factor_valid && ws.previous_state_recorded;

    for (uint64_t i = 0; i < model.eq_weight.size(); ++i) {
        const RowCost rc = equality_row_cost(ws.plan.eq_residual[i], model.eq_weight[i]);
        ws.eq_force[i] = rc.force;
        out.cost += rc.cost;
        if (!dense) subtract_force(ws.gradient, views.equality.jacobian.row(i), rc.force);
    }
    const algebra_sparse::CsrMatrixView& jacobian = views.unilateral.jacobian;
    out.unilateral_cost = walk_unilateral(
        ws, views.unilateral, model, 0.0f,
        [&](uint64_t row, float force, float coefficient, uint8_t state) {
            ws.uni_force[row] = force;
            if (!dense) subtract_force(ws.gradient, jacobian.row(row), force);
            ws.uni_state[row] = state;
            ws.uni_coefficient[row] = coefficient;
            unchanged = unchanged && still_unchanged(ws, row, coefficient, state);
        },
        [&](uint64_t normal, const ContactTerms& terms, const ContactBlock& cone_block) {
            if (terms.state == kCone) ws.contact_blocks[normal] = cone_block;
        });
    out.cost += out.unilateral_cost;
    subtract_dense_row_forces(ws);
    if (!unchanged) assemble_hessian_from_states(ws, views, model);
    out.hessian_unchanged = unchanged;
    return out;
}

Evaluation evaluate_primal_after_trial(CachedPrimalWorkspace& ws, const Eigen::Map<const DenseVector>& v_free,
                                       const constraint::ConstraintViews& views, const ConstraintModel& model,
                                       const Evaluation& trial) {
    // The walk at α = 0 reads r + 0 · d for the residuals r the step left, which is r itself
    // but for a residual of −0 (turned into +0): then the rows are walked again.
    for (const float r : ws.plan.uni_residual) {
        if (r == 0.0f) return evaluate_primal_full(ws, v_free, views, model);
    }
    prepare_residuals(ws, views, model);
    float* const r_v = ws.r_v.data();
    difference(ws.n, ws.v.data(), v_free.data(), r_v);
    if (ws.v_is_free) {
        std::copy_n(r_v, ws.n, ws.mass_r_v.data());
    } else {
        padded_dense::multiply(ws.mass, ws.r_v, ws.mass_r_v);
    }
    Evaluation out;
    out.mass_cost = 0.5f * ws.r_v.dot(ws.mass_r_v);
    out.cost = out.mass_cost;
    std::copy_n(ws.mass_r_v.data(), ws.n, ws.gradient.data());
    clear_unvisited_forces(ws, model);
    const bool dense = ws.dense_rows.active;
    for (uint64_t i = 0; i < model.eq_weight.size(); ++i) {
        const RowCost rc = equality_row_cost(ws.plan.eq_residual[i], model.eq_weight[i]);
        ws.eq_force[i] = rc.force;
        out.cost += rc.cost;
        if (!dense) subtract_force(ws.gradient, views.equality.jacobian.row(i), rc.force);
    }
    // The trial left the unilateral rows' forces, states, coefficients and cone blocks at
    // these residuals, and compared them with the last Hessian's.
    out.unilateral_cost = trial.unilateral_cost;
    out.cost += out.unilateral_cost;
    if (!dense) subtract_unilateral_walked_forces(ws, views, model);
    subtract_dense_row_forces(ws);
    if (!trial.hessian_unchanged) assemble_hessian_from_states(ws, views, model);
    out.hessian_unchanged = trial.hessian_unchanged;
    return out;
}

Directional prepare_directional(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views) {
    if (ws.dense_rows.active) {
        all_row_products(ws, ws.direction);
        const uint64_t m_e = ws.plan.eq_direction.size();
        std::copy_n(ws.row_products.begin(), m_e, ws.plan.eq_direction.begin());
        std::copy_n(ws.row_products.begin() + static_cast<std::ptrdiff_t>(m_e), ws.plan.uni_direction.size(),
                    ws.plan.uni_direction.begin());
    } else {
        const std::span<const float> d(ws.direction.data(), ws.n);
        for (uint64_t i = 0; i < views.equality.nrows(); ++i)
            ws.plan.eq_direction[i] = views.equality.jacobian.row_dot(i, d);
        for (uint64_t i = 0; i < views.unilateral.nrows(); ++i) {
            ws.plan.uni_direction[i] = views.unilateral.jacobian.row_dot(i, d);
        }
    }
    padded_dense::multiply(ws.mass, ws.direction, ws.mass_d);
    return {0.5f * ws.r_v.dot(ws.mass_r_v), ws.mass_r_v.dot(ws.direction), ws.direction.dot(ws.mass_d)};
}

Evaluation evaluate_trial(CachedPrimalWorkspace& ws, const constraint::ConstraintViews& views,
                          const ConstraintModel& model, const Directional& directional, float alpha) {
    Evaluation out;
    out.mass_cost = directional.s0 + alpha * directional.s1 + 0.5f * alpha * alpha * directional.s2;
    clear_unvisited_forces(ws, model);
    float cost = out.mass_cost;
    for (uint64_t i = 0; i < model.eq_weight.size(); ++i) {
        const float r = ws.plan.eq_residual[i] + alpha * ws.plan.eq_direction[i];
        const RowCost rc = equality_row_cost(r, model.eq_weight[i]);
        ws.eq_force[i] = rc.force;
        cost += rc.cost;
    }
    bool unchanged = ws.cholesky.factor_valid && ws.previous_state_recorded;
    // The rows' states, coefficients and cone blocks are kept for the full evaluation that
    // follows an accepted trial whose Hessian changed (evaluate_primal_after_trial).
    out.unilateral_cost = walk_unilateral(
        ws, views.unilateral, model, alpha,
        [&](uint64_t row, float force, float coefficient, uint8_t state) {
            ws.uni_force[row] = force;
            ws.uni_state[row] = state;
            ws.uni_coefficient[row] = coefficient;
            unchanged = unchanged && still_unchanged(ws, row, coefficient, state);
        },
        [&](uint64_t normal, const ContactTerms& terms, const ContactBlock& cone_block) {
            if (terms.state == kCone) ws.contact_blocks[normal] = cone_block;
        });
    cost += out.unilateral_cost;
    // The gradient at a trial is read only when the trial is accepted with the Hessian
    // unchanged: a rejected trial is followed by another, an accepted one whose Hessian changed
    // by a full evaluation, which computes it afresh.
    if (unchanged) {
        sum_scaled(ws.n, ws.mass_r_v.data(), alpha, ws.mass_d.data(), ws.gradient.data());
        if (ws.dense_rows.active) {
            subtract_dense_row_forces(ws);
        } else {
            subtract_walked_row_forces(ws, views, model);
        }
    }
    out.cost = cost;
    out.hessian_unchanged = unchanged;
    return out;
}

bool trial_stays_on_piece(const CachedPrimalWorkspace& ws, const constraint::UnilateralConstraintsView& unilateral,
                          const ConstraintModel& model, float alpha) {
    const std::vector<float>& directions = ws.plan.uni_direction;
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& tangents = model.contact_tangents[row];
        if (tangents.count == 0) {
            if (!plain_row_stays_on_piece(ws.plan, unilateral, model, row, alpha)) return false;
            continue;
        }
        // The iterate's states were found at r + 0 · d for an earlier d, which is r + 0 · d for
        // this one while J d is finite (a state does not tell −0 from +0).
        bool finite = std::isfinite(directions[row]);
        for (uint64_t k = 0; k < tangents.count; ++k) finite &= std::isfinite(directions[tangents.rows[k]]);
        if (!finite) {
            if (!contact_stays_on_piece(ws.plan, unilateral, model, row, alpha)) return false;
            continue;
        }
        const uint8_t state = ws.uni_state_last[row];
        if (state == kCone || ws.uni_state[row] != state) return false;
    }
    return true;
}

void accept_step(CachedPrimalWorkspace& ws, float alpha) {
    ws.v_is_free = false;
    step_along(ws.n, alpha, ws.direction.data(), ws.mass_d.data(), ws.v.data(), ws.r_v.data(), ws.mass_r_v.data());
    add_scaled(ws.plan.eq_residual.size(), alpha, ws.plan.eq_direction.data(), ws.plan.eq_residual.data());
    add_scaled(ws.plan.uni_residual.size(), alpha, ws.plan.uni_direction.data(), ws.plan.uni_residual.data());
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
