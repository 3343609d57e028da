#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

#include <Eigen/Cholesky>
#include <fmt/format.h>

#include "algebra_sparse/factorize/elimination_tree.hpp"
#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

namespace {

using algebra_sparse::DenseMatrixViewMut;

void check_length(uint64_t left, uint64_t right) {
    if (left != right) velor_utils::fatal(fmt::format(fmt::runtime(constraint::kPerRowLengthMismatch), left, right));
}

// L Lᵀ of a k × k scratch copy of every block (the copy holds the block's entries on each
// dof's ancestor chain, which is all of H's sparsity); body(block, factorisation) then
// inverts or solves with it.
using InPlaceCholesky = Eigen::LLT<Eigen::Ref<Eigen::MatrixXf>, Eigen::Lower>;

template <class Body>
velor_utils::Result<void, MassMatrixError> for_each_factorised_block(const algebra_sparse::DiagonalBlockMatrixView& h,
                                                                    std::span<const uint64_t> elimination_tree,
                                                                    velor_utils::mem::ObjectPools& pools, Body body) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        const uint64_t k = h.block_size(b);
        const std::span<const uint64_t> tree = elimination_tree.subspan(h.row_offsets[b], k);
        auto scratch = pools.take_sized<float>(k * k);
        algebra_sparse::EliminationTreeView{tree}.copy_matrix(
            h.view_block(b), algebra_sparse::dense_view_mut(scratch->data(), k, k, k), true);
        Eigen::Map<Eigen::MatrixXf> factor(scratch->data(), static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k));
        // copy_matrix fills the lower triangle; mirror it for the factorisation.
        factor.triangularView<Eigen::StrictlyUpper>() = factor.transpose();
        InPlaceCholesky cholesky(factor);
        if (cholesky.info() != Eigen::Success || !body(b, cholesky)) return velor_utils::error(MassMatrixError{b});
    }
    return {};
}

}  // namespace

void DampingView::validate(uint64_t num_mass_groups) const {
    if (jacobian.size() != num_damping_forces()) velor_utils::fatal(kDampingJacobianLength);
    if (articulation_indices.size() != num_damping_forces()) velor_utils::fatal(kDampingIndicesLength);
    for (const uint64_t group : articulation_indices) {
        if (group >= num_mass_groups) {
            velor_utils::fatal(fmt::format(fmt::runtime(kDampingGroupOutOfBounds), group, num_mass_groups));
        }
    }
}

void ImpulseDynamicSystem::validate() const {
    const uint64_t n = num_dofs();
    if (constraints) {
        check_length(lambda.size(), constraints->unilateral.nrows());
        check_length(eq_lambda.size(), constraints->equality.nrows());
        check_length(constraints->equality.jacobian.ncols, n);
        check_length(constraints->unilateral.jacobian.ncols, n);
    }
    check_length(bias_force.size(), n);
    check_length(explicit_acceleration.size(), n);
    if (damping.num_damping_forces() > 0) damping.validate(mass.num_blocks());
}

void ImpulseDynamicSystem::apply_joint_damping(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                               std::span<const float> joint_damping, float timestep) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        DenseMatrixViewMut block = h.view_block_mut(b);
        const uint64_t first = h.row_offsets[b];
        for (uint64_t d = 0; d < h.block_size(b); ++d) {
            const float m = block(d, d);
            block(d, d) = m + timestep * (joint_damping[first + d] * m);
        }
    }
}

void ImpulseDynamicSystem::apply_joint_damping_with_acceleration_rhs(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<float> rhs, std::span<const float> velocity,
    std::span<const float> joint_damping, float timestep) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        DenseMatrixViewMut block = h.view_block_mut(b);
        const uint64_t first = h.row_offsets[b];
        for (uint64_t d = 0; d < h.block_size(b); ++d) {
            const float m = block(d, d);
            const float k = joint_damping[first + d] * m;
            rhs[first + d] -= k * velocity[first + d];
            block(d, d) = m + timestep * k;
        }
    }
}

void link_elimination_tree(std::span<uint64_t> block_tree, std::span<const uint64_t> columns) {
    for (uint64_t k = 0; k + 1 < columns.size(); ++k) {
        uint64_t a = columns[k];
        if (a == kNoParent || a == columns[k + 1]) continue;
        uint64_t node = columns[k + 1];
        while (true) {
            const uint64_t parent = block_tree[node];
            if (parent == kNoParent) {
                block_tree[node] = a;
                break;
            }
            if (parent < a) {
                block_tree[node] = a;
                node = a;
                a = parent;
            } else if (parent > a) {
                node = parent;
            } else {
                break;
            }
        }
    }
}

namespace {

void add_damping_force(const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<uint64_t> elimination_tree,
                       const DampingView& damping, uint64_t i, float timestep) {
    const float g = damping.coefficients[i];
    const uint64_t group = damping.articulation_indices[i];
    const algebra_sparse::CsVecView row = damping.jacobian.vector(i);
    const uint64_t first = h.row_offsets[group];
    link_elimination_tree(elimination_tree.subspan(first, h.block_size(group)), row.indices);
    DenseMatrixViewMut block = h.view_block_mut(group);
    const float w = timestep * g;
    for (uint64_t k = 0; k < row.nnz(); ++k) {
        const uint64_t ck = row.indices[k];
        const float ek = row.values[k];
        block(ck, ck) += w * ek * ek;
        for (uint64_t m = k + 1; m < row.nnz(); ++m) {
            const float amount = w * ek * row.values[m];
            block(ck, row.indices[m]) += amount;
            block(row.indices[m], ck) += amount;
        }
    }
}

}  // namespace

void ImpulseDynamicSystem::apply_generalized_damping(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                                     std::span<uint64_t> elimination_tree, const DampingView& damping,
                                                     float timestep) {
    for (uint64_t i = 0; i < damping.num_damping_forces(); ++i) {
        if (damping.coefficients[i] == 0.0f) continue;
        add_damping_force(h, elimination_tree, damping, i, timestep);
    }
}

void ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<uint64_t> elimination_tree,
    const DampingView& damping, std::span<float> rhs, std::span<const float> velocity, float timestep) {
    for (uint64_t i = 0; i < damping.num_damping_forces(); ++i) {
        const float g = damping.coefficients[i];
        if (g == 0.0f) continue;
        add_damping_force(h, elimination_tree, damping, i, timestep);
        const algebra_sparse::CsVecView row = damping.jacobian.vector(i);
        const uint64_t first = h.row_offsets[damping.articulation_indices[i]];
        float s = 0.0f;
        for (uint64_t k = 0; k < row.nnz(); ++k) s += row.values[k] * velocity[first + row.indices[k]];
        for (uint64_t k = 0; k < row.nnz(); ++k) rhs[first + row.indices[k]] -= g * row.values[k] * s;
    }
}

velor_utils::Result<void, MassMatrixError> invert_diag_inertia_matrix(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    velor_utils::mem::ObjectPools& pools) {
    return for_each_factorised_block(h, elimination_tree, pools, [&](uint64_t b, const InPlaceCholesky& cholesky) {
        DenseMatrixViewMut block = h.view_block_mut(b);
        block.setIdentity();
        cholesky.solveInPlace(block);
        return block.allFinite();
    });
}

velor_utils::Result<void, MassMatrixError> solve_diag_inertia_matrix(const algebra_sparse::DiagonalBlockMatrixView& h,
                                                                     std::span<const uint64_t> elimination_tree,
                                                                     std::span<float> x,
                                                                     velor_utils::mem::ObjectPools& pools) {
    return for_each_factorised_block(h, elimination_tree, pools, [&](uint64_t b, const InPlaceCholesky& cholesky) {
        Eigen::Map<Eigen::VectorXf> part(x.data() + h.row_offsets[b], static_cast<Eigen::Index>(h.block_size(b)));
        cholesky.solveInPlace(part);
        return part.allFinite();
    });
}

void scale_add_diag_elements(algebra_sparse::DenseMatrixViewMut a, std::span<const float> scale,
                             std::span<const float> add) {
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        a(i, i) = a(i, i) * scale[static_cast<uint64_t>(i)] + add[static_cast<uint64_t>(i)];
    }
}

void compute_momentum(const ImpulseDynamicSystem& system, std::span<float> momentum) {
    const uint64_t n = system.num_dofs();
    const float h = system.timestep;
    auto scratch = system.pools->take_sized<float>(n);
    std::vector<float>& u = *scratch;
    for (uint64_t i = 0; i < n; ++i) u[i] = system.velocity[i] + h * system.explicit_acceleration[i];
    algebra_sparse::mul_bd_vec(system.mass, u, momentum);
    for (uint64_t i = 0; i < n; ++i) momentum[i] += h * (system.explicit_force[i] - system.bias_force[i]);
}

void write_velocity_state(std::span<float> velocity, std::span<float> acceleration,
                          std::span<const float> new_velocity, float timestep) {
    if (velocity.size() < new_velocity.size() || acceleration.size() < new_velocity.size()) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    for (uint64_t i = 0; i < new_velocity.size(); ++i) {
        acceleration[i] = (new_velocity[i] - velocity[i]) / timestep;
        velocity[i] = new_velocity[i];
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
