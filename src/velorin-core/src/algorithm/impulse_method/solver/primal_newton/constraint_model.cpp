#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"

#include <cmath>

#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

namespace {

// J_i M̃⁻¹ J_iᵀ over the pairs of entries that share a mass group.
float effective_inverse_mass(const algebra_sparse::CsVecView row,
                             const algebra_sparse::DiagonalBlockMatrixView& inverse_mass) {
    float sum = 0.0f;
    for (uint64_t k = 0; k < row.nnz(); ++k) {
        const uint64_t ck = row.indices[k];
        const uint64_t block = inverse_mass.row_to_block[ck];
        const uint64_t first = inverse_mass.row_offsets[block];
        const algebra_sparse::DenseMatrixView b = inverse_mass.view_block(block);
        const auto local_k = static_cast<Eigen::Index>(ck - first);
        sum += row.values[k] * row.values[k] * b(local_k, local_k);
        for (uint64_t m = k + 1; m < row.nnz(); ++m) {
            const uint64_t cm = row.indices[m];
            if (inverse_mass.row_to_block[cm] != block) continue;
            sum += 2.0f * row.values[k] * row.values[m] * b(local_k, static_cast<Eigen::Index>(cm - first));
        }
    }
    return sum;
}

}  // namespace

float row_weight(float a, float inv_eff_mass_scale, float inv_eff_mass_add) {
    const float magnitude = std::fabs(a);
    const float regularisation =
        std::fmax((inv_eff_mass_scale - 1.0f) * magnitude + inv_eff_mass_add, 1e-6f * std::fmax(magnitude, 1e-20f));
    return 1.0f / regularisation;
}

void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views,
                            const algebra_sparse::DiagonalBlockMatrixView& inverse_mass, std::span<const float> v0) {
    const constraint::EqualityConstraintsView& equality = views.equality;
    const constraint::UnilateralConstraintsView& unilateral = views.unilateral;
    const uint64_t m_e = equality.nrows();
    const uint64_t m_u = unilateral.nrows();
    model.eq_weight.assign(m_e, 0.0f);
    model.uni_weight.assign(m_u, 0.0f);
    model.uni_residual_offset.assign(m_u, 0.0f);
    model.contact_tangents.assign(m_u, ContactTangents{});
    model.normal_rows.clear();
    model.left_out_rows = 0;

    for (uint64_t i = 0; i < m_e; ++i) {
        const float a = effective_inverse_mass(equality.jacobian.row(i), inverse_mass);
        model.eq_weight[i] = row_weight(a, equality.inv_eff_mass_scale[i], equality.inv_eff_mass_add[i]);
    }
    for (uint64_t i = 0; i < m_u; ++i) {
        const algebra_sparse::CsVecView row = unilateral.jacobian.row(i);
        const float a = effective_inverse_mass(row, inverse_mass);
        model.uni_weight[i] = row_weight(a, unilateral.inv_eff_mass_scale[i], unilateral.inv_eff_mass_add[i]);
        model.uni_residual_offset[i] =
            unilateral.position_error[i] + unilateral.bounciness[i] * algebra_sparse::csv::dot(row, v0);
    }
    // A normal row left out takes its friction rows with it: they are listed on its contact,
    // which no evaluation visits.
    const std::span<uint8_t> no_counts;
    for (uint64_t i = 0; i < m_u; ++i) {
        const constraint::FrictionLink& link = unilateral.friction[i];
        if (link.present != 1) {
            if (row_left_out(unilateral.lambda_lower_bound, unilateral.lambda_upper_bound, unilateral.friction,
                             no_counts, i)) {
                ++model.left_out_rows;
                continue;
            }
            model.normal_rows.push_back(i);
            continue;
        }
        ContactTangents& contact = model.contact_tangents[link.normal_jacobi_index];
        if (contact.count == constraint::kMaxContactTangents) {
            ++model.left_out_rows;
            continue;
        }
        contact.rows[contact.count++] = i;
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
