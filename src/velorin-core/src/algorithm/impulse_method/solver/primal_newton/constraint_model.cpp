#include "velorin_core/algorithm/impulse_method/solver/primal_newton/constraint_model.hpp"

#include <cmath>

#include "algebra_sparse/factorize/elimination_tree.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"

#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"
#include "velorin_core/algorithm/impulse_method/solver/primal_newton/cone.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton {

namespace {

// The friction-weighted slip (m/s) up to which a contact counts as resting: sliding boxes at 0.07
// step with the rise and rocking of a soft contact (under a millimetre, about 1.3 rad/s for a box
// at 2 m/s), while piles of bodies keep the cost of their solves (a lower bound puts more of their
// contacts in the cone zone, where the Hessian is assembled again at each iteration).
constexpr float kRestingSlip = 0.07f;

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

// J_i M̃⁻¹ J_iᵀ = yᵀ D⁻¹ y with Lᵀ y = J_iᵀ, block by block (a row's entries are sorted, so
// each block's entries are one run). scratch holds zeros on entry and on return.
float effective_inverse_mass(const algebra_sparse::CsVecView row, const FactoredMass& mass,
                             std::vector<float>& scratch) {
    const algebra_sparse::DiagonalBlockMatrixView& factor = mass.factor;
    float sum = 0.0f;
    uint64_t k = 0;
    while (k < row.nnz()) {
        const uint64_t block = factor.row_to_block[row.indices[k]];
        const uint64_t first = factor.row_offsets[block];
        const uint64_t* parents = mass.elimination_tree.data() + first;
        const algebra_sparse::DenseMatrixView l = factor.view_block(block);
        uint64_t top = 0;
        for (; k < row.nnz() && factor.row_to_block[row.indices[k]] == block; ++k) {
            top = row.indices[k] - first;
            scratch[top] = row.values[k];
        }
        // Lᵀ y = x from the last touched dof down; entries only reach their ancestors.
        for (uint64_t i = top + 1; i-- > 0;) {
            const float xi = scratch[i];
            if (xi == 0.0f) continue;
            scratch[i] = 0.0f;
            const auto ii = static_cast<Eigen::Index>(i);
            sum += xi * xi * l(ii, ii);
            for (uint64_t a = parents[i]; a != algebra_sparse::factorize::kNoParent; a = parents[a]) {
                scratch[a] -= xi * l(ii, static_cast<Eigen::Index>(a));
            }
        }
    }
    return sum;
}

// A_r for every row at once from the rows by dof: Y starts as Jᵀ (dof i's entries over the
// rows) and Lᵀ Y = Jᵀ is solved along each block's elimination tree, one multiply-add over
// the rows per factor entry.
void effective_inverse_masses(const padded_dense::DenseRows& dense, const FactoredMass& mass,
                              DenseRowScratch& scratch) {
    const algebra_sparse::DiagonalBlockMatrixView& factor = mass.factor;
    const uint64_t stride = dense.row_stride;
    if (factor.nrows() != dense.dofs) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    std::vector<float>& y = scratch.solved_rows;
    velor_utils::mem::reserve_with_headroom(y, dense.by_dof.size());
    y.assign(dense.by_dof.begin(), dense.by_dof.end());
    velor_utils::mem::reserve_with_headroom(scratch.inverse_masses, stride);
    scratch.inverse_masses.assign(stride, 0.0f);
    for (uint64_t b = 0; b < factor.num_blocks(); ++b) {
        const uint64_t first = factor.row_offsets[b];
        const uint64_t* parents = mass.elimination_tree.data() + first;
        const algebra_sparse::DenseMatrixView l = factor.view_block(b);
        padded_dense::solve_tree_rows(l, parents, stride, dense.rows, y.data() + first * stride,
                                      scratch.inverse_masses.data());
    }
}

// effective_inverse_mass_of(set, i, r) gives A of row i of `set` (the equality or the
// unilateral rows), row r counted over both; it takes the row from the set only if it needs it.
template <class EffectiveInverseMass>
void build_constraint_model_with(ConstraintModel& model, const constraint::ConstraintViews& views,
                                 EffectiveInverseMass effective_inverse_mass_of, std::span<const float> v0,
                                 const float* row_velocities = nullptr);

}  // namespace

void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views,
                            const algebra_sparse::DiagonalBlockMatrixView& inverse_mass, std::span<const float> v0) {
    build_constraint_model_with(
        model, views,
        [&](const algebra_sparse::CsrMatrixView& set, uint64_t i, uint64_t) {
            return effective_inverse_mass(set.row(i), inverse_mass);
        },
        v0);
}

void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views, const FactoredMass& mass,
                            std::span<const float> v0, velor_utils::mem::ObjectPools& pools) {
    auto scratch = pools.take<std::vector<float>>();
    scratch->assign(mass.factor.nrows(), 0.0f);
    build_constraint_model_with(
        model, views,
        [&](const algebra_sparse::CsrMatrixView& set, uint64_t i, uint64_t) {
            return effective_inverse_mass(set.row(i), mass, *scratch);
        },
        v0);
}

void build_constraint_model(ConstraintModel& model, const constraint::ConstraintViews& views, const FactoredMass& mass,
                            std::span<const float> v0, const padded_dense::DenseRows& dense, DenseRowScratch& scratch) {
    if (!dense.active || dense.rows != views.equality.nrows() + views.unilateral.nrows()) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    if (v0.size() != dense.dofs) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    effective_inverse_masses(dense, mass, scratch);
    velor_utils::mem::reserve_with_headroom(scratch.row_velocities, dense.row_stride);
    scratch.row_velocities.resize(dense.row_stride);
    padded_dense::rows_times(dense, v0.data(), scratch.row_velocities.data());
    build_constraint_model_with(
        model, views,
        [&](const algebra_sparse::CsrMatrixView&, uint64_t, uint64_t r) { return scratch.inverse_masses[r]; }, v0,
        scratch.row_velocities.data());
}

namespace {

template <class EffectiveInverseMass>
void build_constraint_model_with(ConstraintModel& model, const constraint::ConstraintViews& views,
                                 EffectiveInverseMass effective_inverse_mass_of, std::span<const float> v0,
                                 const float* row_velocities) {
    const constraint::EqualityConstraintsView& equality = views.equality;
    const constraint::UnilateralConstraintsView& unilateral = views.unilateral;
    const uint64_t m_e = equality.nrows();
    const uint64_t m_u = unilateral.nrows();
    // Every row's weight and offset is written below: sized only.
    velor_utils::mem::reserve_with_headroom(model.eq_weight, m_e);
    model.eq_weight.resize(m_e);
    for (auto* rows : {&model.uni_weight, &model.uni_residual_offset}) {
        velor_utils::mem::reserve_with_headroom(*rows, m_u);
        rows->resize(m_u);
    }
    // A contact's tangents are read up to its count only: the counts alone start at zero.
    velor_utils::mem::reserve_with_headroom(model.contact_tangents, m_u);
    model.contact_tangents.resize(m_u);
    for (ContactTangents& contact : model.contact_tangents) contact.count = 0;
    velor_utils::mem::reserve_with_headroom(model.normal_rows, m_u);
    model.normal_rows.clear();
    model.left_out_rows = 0;

    for (uint64_t i = 0; i < m_e; ++i) {
        const float a = effective_inverse_mass_of(equality.jacobian, i, i);
        model.eq_weight[i] = row_weight(a, equality.inv_eff_mass_scale[i], equality.inv_eff_mass_add[i], 0.0f);
    }
    // The rows' arrays as locals: the stores below may alias any float, so members read through
    // the views would be loaded again after each one.
    const float* const scale = unilateral.inv_eff_mass_scale.data();
    const float* const add = unilateral.inv_eff_mass_add.data();
    const float* const reference = unilateral.inv_mass_reference.data();
    const float* const position_error = unilateral.position_error.data();
    const float* const bounciness = unilateral.bounciness.data();
    float* const weights = model.uni_weight.data();
    float* const offsets = model.uni_residual_offset.data();
    velor_utils::mem::reserve_with_headroom(model.tangent_base_weight, m_u);
    model.tangent_base_weight.resize(m_u);
    float* const tangent_base = model.tangent_base_weight.data();
    auto row_velocity = [&](uint64_t i) {
        return row_velocities != nullptr ? row_velocities[m_e + i]
                                         : algebra_sparse::csv::dot(unilateral.jacobian.row(i), v0);
    };
    for (uint64_t i = 0; i < m_u; ++i) {
        const float a = effective_inverse_mass_of(unilateral.jacobian, i, m_e + i);
        weights[i] = row_weight(a, scale[i], add[i], reference[i]);
        // The row's weight against its own diagonal, for its tangents.
        tangent_base[i] = reference[i] > 0.0f ? row_weight(a, scale[i], add[i], 0.0f) : weights[i];
        offsets[i] = position_error[i] + bounciness[i] * row_velocity(i);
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
    // A contact's tangents weigh what its normal does, scaled by their friction coefficients
    // (the first one's weight is the normal's): the cone then has the opening of the first
    // coefficient, and its cost is smooth and convex (the quadratic zone meets the cone zone
    // with the same slope). Each row's own effective mass gives the tangents weights far above
    // the normal's, a cone of almost no opening around its apex, where the cost bends too
    // sharply for Newton steps. The normal's weight against its own diagonal, not its
    // reference: a row its dofs can hardly move is soft against its reference, and tangents as
    // soft would hold nothing, so the normal's steady push would turn into a creep of the dofs
    // the tangents do move.
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& contact = model.contact_tangents[row];
        if (contact.count == 0) continue;
        const float first = unilateral.friction[contact.rows[0]].friction;
        if (!(first > 0.0f)) continue;
        const float normal = model.tangent_base_weight[row];
        for (uint64_t k = 0; k < contact.count; ++k) {
            const float mu = unilateral.friction[contact.rows[k]].friction;
            if (mu > 0.0f) model.uni_weight[contact.rows[k]] = normal * (mu / first) * (mu / first);
        }
    }
    // Sliding, the cone's cost pulls a contact's normal residual up to its friction-weighted slip,
    // sqrt(sum (mu_k r_k)^2): a box sliding at 2 m/s with mu 0.3 would leave the plane at 0.6 m/s
    // in one step and rock as it lands. The slip at entry beyond kRestingSlip joins the normal's
    // offset, so a contact that keeps sliding keeps its normal velocity within kRestingSlip, which
    // the position error takes back over the contact's time constant (under a millimetre). A
    // contact slipping less keeps its offset as it is: resting stacks and feet step as before.
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& contact = model.contact_tangents[row];
        if (contact.count == 0) continue;
        float slip = 0.0f;
        for (uint64_t k = 0; k < contact.count; ++k) {
            const uint64_t tangent = contact.rows[k];
            const float mu = unilateral.friction[tangent].friction;
            if (!(mu > 0.0f)) continue;
            const float weighted = mu * (row_velocity(tangent) + offsets[tangent]);
            slip += weighted * weighted;
        }
        if (slip > kRestingSlip * kRestingSlip) offsets[row] += std::sqrt(slip) - kRestingSlip;
    }
    // Each contact's cone, from the weights just set (cone_friction reads the first tangent only).
    // Read for contacts with tangents only, each written below: sized only.
    velor_utils::mem::reserve_with_headroom(model.cone_friction, m_u);
    model.cone_friction.resize(m_u);
    for (const uint64_t row : model.normal_rows) {
        const ContactTangents& contact = model.contact_tangents[row];
        if (contact.count == 0) continue;
        const uint64_t first = contact.rows[0];
        const std::array<float, 2> weights{model.uni_weight[row], model.uni_weight[first]};
        const std::array<float, 1> friction{unilateral.friction[first].friction};
        model.cone_friction[row] = primal_newton::cone_friction(weights, friction);
    }
    uint64_t visited = 0;
    for (const uint64_t row : model.normal_rows) visited += 1 + model.contact_tangents[row].count;
    model.visits_every_row = visited == m_u;
}

}  // namespace

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton
