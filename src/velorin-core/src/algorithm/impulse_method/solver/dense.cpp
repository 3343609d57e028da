#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"

#include <atomic>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <Eigen/LU>

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/diag.hpp"
#include "lin_eq_solver/step.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/iteration.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

namespace {

using algebra_sparse::DenseMatrix;
using algebra_sparse::DenseVector;
using common::IslandSolveResult;
using common::SolverType;

constexpr const char* kLogTarget = "velorin_core::algorithm::impulse_method::solver::dense";
constexpr const char* kSingularEqualityWarning =
    "equality rows of an island are linearly dependent ({} rows); solving its unilateral rows without eliminating them";
std::atomic<bool> g_singular_warned{false};

// Determinant by cofactor expansion along the first row of the order-k minor held in
// m (row-major, order 4 storage) restricted to the given rows and columns.
float minor_determinant(const float (&m)[4][4], const int* rows, const int* cols, int k) {
    if (k == 1) return m[rows[0]][cols[0]];
    float sum = 0.0f;
    int sub_cols[4];
    for (int c = 0; c < k; ++c) {
        int count = 0;
        for (int j = 0; j < k; ++j) {
            if (j != c) sub_cols[count++] = cols[j];
        }
        const float term = m[rows[0]][cols[c]] * minor_determinant(m, rows + 1, sub_cols, k - 1);
        sum += (c % 2 == 0) ? term : -term;
    }
    return sum;
}

// Explicit inverse of order 1 to 4 by the adjugate: inverse_ij = cofactor_ji / det.
bool small_inverse(algebra_sparse::DenseMatrixView a, algebra_sparse::DenseMatrixViewMut out) {
    const int k = static_cast<int>(a.rows());
    float m[4][4] = {};
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) m[i][j] = a(i, j);
    }
    const int all[4] = {0, 1, 2, 3};
    const float det = minor_determinant(m, all, all, k);
    if (det == 0.0f || !std::isfinite(det)) return false;
    if (k == 1) {
        out(0, 0) = 1.0f / det;
        return std::isfinite(out(0, 0));
    }
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            int rows[3];
            int cols[3];
            int r = 0;
            int c = 0;
            for (int x = 0; x < k; ++x) {
                if (x != j) rows[r++] = x;
                if (x != i) cols[c++] = x;
            }
            const float cofactor = minor_determinant(m, rows, cols, k - 1);
            out(i, j) = ((i + j) % 2 == 0 ? cofactor : -cofactor) / det;
        }
    }
    return out.allFinite();
}

Eigen::Map<const Eigen::VectorXf> as_vector(std::span<const float> x) {
    return {x.data(), static_cast<Eigen::Index>(x.size())};
}
Eigen::Map<Eigen::VectorXf> as_vector(std::span<float> x) { return {x.data(), static_cast<Eigen::Index>(x.size())}; }

// H⁻¹ Jᵀ for a dense J of m rows: n × m.
DenseMatrix inverse_mass_times_transpose(const algebra_sparse::DiagonalBlockMatrixView& inverse, const DenseMatrix& j) {
    const DenseMatrix jt = j.transpose();
    return algebra_sparse::mul(inverse, algebra_sparse::dense_view(jt));
}

// Advances an island without rows: h · H⁻¹ (M a + f − c − damping terms).
void integrate_free_motion(ImpulseDynamicSystem& system, IslandSolveResult& result) {
    const float h = system.timestep;
    std::span<float> acc = system.acceleration;
    algebra_sparse::mul_bd_vec(system.mass, system.explicit_acceleration, acc);
    for (uint64_t i = 0; i < acc.size(); ++i) acc[i] += system.explicit_force[i] - system.bias_force[i];
    if (system.joint_damping) {
        ImpulseDynamicSystem::apply_joint_damping_with_acceleration_rhs(system.mass, acc, system.velocity,
                                                                        *system.joint_damping, h);
    }
    if (system.damping.num_damping_forces() > 0) {
        ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(system.mass, system.elimination_tree,
                                                                              system.damping, acc, system.velocity, h);
    }
    const auto solved = solve_diag_inertia_matrix(system.mass, system.elimination_tree, acc, *system.pools);
    if (!solved) {
        warn_mass_not_positive_definite(solved.error().block);
        std::fill(acc.begin(), acc.end(), 0.0f);
        result.equality.discoverage = true;
        result.unilateral.discoverage = true;
        return;
    }
    for (uint64_t i = 0; i < acc.size(); ++i) system.velocity[i] += h * acc[i];
}

common::IterationResult solve_unilateral(const ImpulseDynamicSystem& system, DenseMatrix& a_uu,
                                         std::span<const float> b_u, std::span<float> x) {
    const constraint::UnilateralConstraintsView& rows = system.constraints->unilateral;
    const uint64_t m_u = rows.nrows();
    auto tol = system.pools->take_sized<float>(m_u);
    compute_tol0(algebra_sparse::dense_view(a_uu), *tol, system.tolerance);
    scale_add_diag_elements(algebra_sparse::dense_view_mut(a_uu), rows.inv_eff_mass_scale, rows.inv_eff_mass_add);
    lin_eq_solver::MixedDLCP problem{{{a_uu.data(), m_u * m_u}, m_u}, b_u, x, rows.friction, rows.lambda_lower_bound,
                                     rows.lambda_upper_bound,         *tol};
    problem.clamp_x();
    switch (system.solver_type) {
        case SolverType::PGS:
            return iterate_sweeps(lin_eq_solver::GaussSeidel{}, problem, system.max_iterations);
        case SolverType::PVSOR: {
            const std::span<const constraint::FrictionLink> links = rows.friction;
            const lin_eq_solver::DynSoR stepper([links](uint64_t i) { return links[i].present != 0 ? 1.0f : 0.5f; });
            return iterate_sweeps(stepper, problem, system.max_iterations);
        }
        case SolverType::PSOR:
            return iterate_sweeps(lin_eq_solver::SoR(system.relaxation), problem, system.max_iterations);
        case SolverType::Newton:
            break;
    }
    velor_utils::fatal(kNewtonInDenseBackend);
}

}  // namespace

void compute_tol0(algebra_sparse::DenseMatrixView a, std::span<float> tol, float tolerance) {
    if (a.rows() != a.cols() || static_cast<uint64_t>(a.rows()) != tol.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(constraint::kPerRowLengthMismatch), a.rows(), tol.size()));
    }
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        float largest = 0.0f;
        for (Eigen::Index j = 0; j < a.cols(); ++j) {
            const float magnitude = std::fabs(a(i, j));
            if (magnitude > largest) largest = magnitude;  // NaN never wins
        }
        tol[static_cast<uint64_t>(i)] = tolerance / largest;
    }
}

bool try_inverse(algebra_sparse::DenseMatrixView a, algebra_sparse::DenseMatrixViewMut out) {
    switch (a.rows()) {
        case 0:
            return true;
        case 1:
        case 2:
        case 3:
        case 4:
            return small_inverse(a, out);
        default:
            break;
    }
    const DenseMatrix m = a;
    const Eigen::PartialPivLU<DenseMatrix> lu(m);
    const auto diagonal = lu.matrixLU().diagonal();
    for (Eigen::Index i = 0; i < diagonal.size(); ++i) {
        if (diagonal(i) == 0.0f || !std::isfinite(diagonal(i))) return false;
    }
    const DenseMatrix inverse = lu.inverse();
    if (!inverse.allFinite()) return false;
    out = inverse;
    return true;
}

IslandSolveResult solve_dense(ImpulseDynamicSystem& system) {
    const auto start = common::start_clock(system.timed);
    system.validate();
    IslandSolveResult result;
    const uint64_t n = system.num_dofs();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m_e = system.num_equality();
    const float h = system.timestep;
    velor_utils::mem::ObjectPools& pools = *system.pools;

    if (m_u + m_e == 0) {
        integrate_free_motion(system, result);
        common::finish_island_result(result, start, 0, 0);
        return result;
    }

    // Free velocity v_free = H⁻¹ p with damping folded into H.
    auto momentum = pools.take_sized<float>(n);
    prepare_free_motion(system, *momentum);
    auto free_velocity = pools.take_sized<float>(n);
    if (!invert_to_free_velocity(system, *momentum, *free_velocity, result)) {
        common::finish_island_result(result, start, m_e, m_u);
        return result;
    }
    const algebra_sparse::DiagonalBlockMatrixView inverse = system.mass;
    const Eigen::Map<const Eigen::VectorXf> v_free = as_vector(std::span<const float>(*free_velocity));
    const Eigen::Map<const Eigen::VectorXf> v0(system.velocity.data(), static_cast<Eigen::Index>(n));

    const constraint::ConstraintViews& rows = *system.constraints;
    const DenseMatrix j_e = algebra_sparse::to_dense(rows.equality.jacobian);
    const DenseMatrix j_u = algebra_sparse::to_dense(rows.unilateral.jacobian);
    DenseMatrix hj_e;
    DenseMatrix a_ee;
    if (m_e > 0) {
        hj_e = inverse_mass_times_transpose(inverse, j_e);
        a_ee = j_e * hj_e;
        scale_add_diag_elements(algebra_sparse::dense_view_mut(a_ee), rows.equality.inv_eff_mass_scale,
                                rows.equality.inv_eff_mass_add);
    }
    auto equality_rhs = [&]() {
        DenseVector b_e = j_e * v_free;
        b_e += as_vector(rows.equality.position_error);
        return b_e;
    };

    DenseMatrix hj_u;
    Eigen::Map<Eigen::VectorXf> x_u = as_vector(system.lambda);
    if (m_u > 0) {
        hj_u = inverse_mass_times_transpose(inverse, j_u);
        DenseMatrix a_uu = j_u * hj_u;
        DenseVector b_u = j_u * v_free;
        if (m_e > 0) {
            const DenseMatrix a_ue = j_u * hj_e;
            DenseMatrix e(m_e, m_e);
            if (try_inverse(algebra_sparse::dense_view(a_ee), algebra_sparse::dense_view_mut(e))) {
                const DenseMatrix a_ue_e = a_ue * e;
                a_uu -= a_ue_e * a_ue.transpose();
                b_u -= a_ue * (e * equality_rhs());
            } else if (!g_singular_warned.exchange(true)) {
                velor_log::warn(kLogTarget, kSingularEqualityWarning, m_e);
            }
        }
        const DenseVector approach = j_u * v0;
        for (uint64_t i = 0; i < m_u; ++i) {
            const auto r = static_cast<Eigen::Index>(i);
            b_u(r) += rows.unilateral.position_error[i] + rows.unilateral.bounciness[i] * approach(r);
        }
        result.unilateral = solve_unilateral(system, a_uu, std::span<const float>(b_u.data(), m_u), system.lambda);
    }

    if (m_e > 0) {
        DenseVector b_e = equality_rhs();
        if (m_u > 0) b_e += j_e * (hj_u * x_u);
        auto tol = pools.take_sized<float>(m_e);
        compute_tol0(algebra_sparse::dense_view(a_ee), *tol, system.tolerance);
        lin_eq_solver::LinearEquations problem{
            {{a_ee.data(), m_e * m_e}, m_e}, std::span<const float>(b_e.data(), m_e), system.eq_lambda, *tol};
        result.equality = iterate_sweeps(lin_eq_solver::GaussSeidel{}, problem, system.max_iterations);
    }

    DenseVector v = v_free;
    if (m_u > 0) v += hj_u * x_u;
    if (m_e > 0) v += hj_e * as_vector(system.eq_lambda);
    write_velocity_state(system.velocity, system.acceleration, std::span<const float>(v.data(), n), h);
    common::finish_island_result(result, start, m_e, m_u);
    return result;
}

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
