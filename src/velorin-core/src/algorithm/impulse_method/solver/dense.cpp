#include "velorin_core/algorithm/impulse_method/solver/dense.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include <fmt/format.h>
#if defined(__AVX512F__)
#include <immintrin.h>
#endif

#include "algebra_sparse/csr.hpp"
#include "algebra_sparse/diag.hpp"
#include "korvane_math/lane3.hpp"
#include "korvane_math/lane_arrays.hpp"
#include "korvane_math/wide.hpp"
#include "lin_eq_solver/step.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/iteration.hpp"
#include "velorin_core/algorithm/impulse_method/solver/left_out_rows.hpp"
#include "velorin_core/algorithm/impulse_method/solver/padded_lanes.hpp"

namespace velorin_core::algorithm::impulse_method::solver::dense {

namespace {

using algebra_sparse::DenseMatrix;
using algebra_sparse::DenseVector;
using common::IslandSolveResult;
using common::SolverType;

Eigen::Map<const Eigen::VectorXf> as_vector(std::span<const float> x) {
    return {x.data(), static_cast<Eigen::Index>(x.size())};
}
Eigen::Map<Eigen::VectorXf> as_vector(std::span<float> x) { return {x.data(), static_cast<Eigen::Index>(x.size())}; }

Eigen::Index idx(uint64_t i) { return static_cast<Eigen::Index>(i); }

// A square column-major matrix of order m held in `values`.
Eigen::Map<DenseMatrix> square(std::span<float> values, uint64_t m) { return {values.data(), idx(m), idx(m)}; }
Eigen::Map<const DenseMatrix> square(std::span<const float> values, uint64_t m) {
    return {values.data(), idx(m), idx(m)};
}

// Columns of A summed at once by couple_rows: eight where the target has wider lanes.
constexpr uint64_t kCouplingGroup = padded_lanes::kWidestLane == 4 ? 4 : 8;

// Floats of a row of Y for m rows: whole groups of those columns, so that each step of the
// solve for Y moves a row in whole lane registers.
uint64_t coupling_width(uint64_t m) { return (m + kCouplingGroup - 1) / kCouplingGroup * kCouplingGroup; }

// Floats couple_rows works in for n dofs and m rows: Y, then D⁻¹ Y, then D⁻¹.
uint64_t coupling_scratch_size(uint64_t n, uint64_t m) { return 2 * n * coupling_width(m) + n; }

bool any_nonzero(padded_lanes::Lanes4 v) { return korvane_math::lane_bits(v != 0.0f) != 0; }
[[maybe_unused]] bool any_nonzero(padded_lanes::Lanes8 v) {
#if defined(__AVX__)
    return __builtin_ia32_movmskps256(reinterpret_cast<padded_lanes::Lanes8>(v != 0.0f)) != 0;
#else
    const padded_lanes::Mask8 nonzero = v != 0.0f;
    return korvane_math::lane_bits(__builtin_shufflevector(nonzero, nonzero, 0, 1, 2, 3) |
                                   __builtin_shufflevector(nonzero, nonzero, 4, 5, 6, 7)) != 0;
#endif
}
#if defined(__AVX512F__)
bool any_nonzero(padded_lanes::Lanes16 v) {
    // Not equal, unordered (a NaN counts), as the narrower forms' != is.
    return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(v), _mm512_setzero_ps(), _CMP_NEQ_UQ) != 0;
}
#endif

// Whether lane group g of Y's row k (four rows' entries at dof k) holds a non-zero entry.
bool group_nonzero(const float* y_row, uint64_t g) {
    return korvane_math::lane_bits(korvane_math::lane3::load4(y_row + g) != 0.0f) != 0;
}

// largest[i..i+3] ← the larger of it and |v| lane by lane (NaN never wins, as in compute_tol0).
// The magnitude clears the sign bit: only a magnitude above the kept one (never a zero or a
// NaN) is stored, so this keeps what a compare-and-negate would, in one operation.
korvane_math::F32x4 larger_magnitude(korvane_math::F32x4 kept, korvane_math::F32x4 v) {
    using Bits = uint32_t __attribute__((vector_size(16)));
    const auto magnitude = reinterpret_cast<korvane_math::F32x4>(reinterpret_cast<Bits>(v) & 0x7fffffffu);
    return magnitude > kept ? magnitude : kept;
}
void keep_largest(float* largest, korvane_math::F32x4 v) {
    korvane_math::lane3::store4(largest, larger_magnitude(korvane_math::lane3::load4(largest), v));
}
void keep_largest(float& largest, float v) {
    const float magnitude = std::fabs(v);
    if (magnitude > largest) largest = magnitude;
}

// Each row's tolerance from its largest magnitude in A (in place).
void tolerances_of_largest(std::span<float> largest, float tolerance) {
    for (float& t : largest) t = tolerance / t;
}

// Rows r0..r0+3 of A against kColumns columns from c0 on.
template <uint64_t kColumns>
struct CouplingSums {
    using Lanes = typename padded_lanes::LaneTypes<kColumns>::Lanes;
    Lanes row[4];
    // Columns 4h..4h+3 of the four rows.
    std::array<korvane_math::F32x4, 4> half(uint64_t h) const {
        std::array<korvane_math::F32x4, 4> out;
        for (uint64_t i = 0; i < 4; ++i) std::memcpy(&out[i], reinterpret_cast<const float*>(&row[i]) + 4 * h, 16);
        return out;
    }
};

// Those rows summed over the dofs `kept` in ascending order (dofs whose group of columns is
// all zero add a zero product and are passed over). The sums are locals of their own until
// the loop ends: an array handed on by reference would keep them in memory across it.
template <uint64_t kColumns>
[[gnu::always_inline]] inline CouplingSums<kColumns> sum_coupling_block(const float* y, const float* scaled,
                                                                        uint64_t width, uint64_t r0, uint64_t c0,
                                                                        std::span<const uint32_t> kept) {
    using Types = padded_lanes::LaneTypes<kColumns>;
    using Lanes = typename Types::Lanes;
    Lanes sum0{};
    Lanes sum1{};
    Lanes sum2{};
    Lanes sum3{};
    for (const uint32_t k : kept) {
        const Lanes columns = Types::load(y + k * width + c0);
        if (!any_nonzero(columns)) continue;
        const float* const row_terms = scaled + k * width + r0;
        sum0 += row_terms[0] * columns;
        sum1 += row_terms[1] * columns;
        sum2 += row_terms[2] * columns;
        sum3 += row_terms[3] * columns;
    }
    return {{sum0, sum1, sum2, sum3}};
}

// Entries (r, c ≥ r) of the block of rows r0..r0+3 and columns c0..c0+3 of A (sums[i] holds
// row r0 + i), written with their mirrors: a block inside A by whole lane groups (its
// transpose gives the mirror), one at A's edge entry by entry. Each row's largest magnitude
// so far is kept in `largest` unless it is null: a whole block's four rows and four columns
// are taken into two registers and stored once, in the same order of compares (kept in
// memory, each compare would wait for the last one's store).
void store_coupling_block(std::span<float> a, uint64_t m, uint64_t r0, uint64_t c0,
                          const std::array<korvane_math::F32x4, 4>& sums, float* largest) {
    using korvane_math::F32x4;
    using korvane_math::lane3::load4;
    using korvane_math::lane3::store4;
    if (r0 + 4 <= m && c0 + 4 <= m) {
        // Lane i of transposed[l] is sums[i][l].
        const std::array<F32x4, 4> transposed = padded_lanes::transpose4(sums);
        if (c0 != r0) {
            for (uint64_t i = 0; i < 4; ++i) {
                store4(a.data() + (r0 + i) * m + c0, sums[i]);
                store4(a.data() + (c0 + i) * m + r0, transposed[i]);
            }
            if (largest != nullptr) {
                F32x4 columns_kept = load4(largest + c0);
                F32x4 rows_kept = load4(largest + r0);
                for (uint64_t i = 0; i < 4; ++i) {
                    columns_kept = larger_magnitude(columns_kept, sums[i]);
                    rows_kept = larger_magnitude(rows_kept, transposed[i]);
                }
                store4(largest + c0, columns_kept);
                store4(largest + r0, rows_kept);
            }
            return;
        }
        // On the diagonal, lane c of column r0 + i is row i's sum where c ≥ i, its mirror below.
        F32x4 rows_kept = largest != nullptr ? load4(largest + r0) : F32x4{};
        for (uint64_t i = 0; i < 4; ++i) {
            const korvane_math::Mask4 upper = korvane_math::Mask4{0, 1, 2, 3} >= static_cast<int32_t>(i);
            const F32x4 column = korvane_math::select(upper, sums[i], transposed[i]);
            store4(a.data() + (r0 + i) * m + r0, column);
            rows_kept = larger_magnitude(rows_kept, column);
        }
        if (largest != nullptr) store4(largest + r0, rows_kept);
        return;
    }
    for (uint64_t i = 0; i < 4 && r0 + i < m; ++i) {
        const uint64_t r = r0 + i;
        for (uint64_t c = std::max(c0, r); c < std::min(c0 + 4, m); ++c) {
            const float value = sums[i][c - c0];
            a[c * m + r] = value;
            a[r * m + c] = value;
            if (largest != nullptr) {
                keep_largest(largest[r], value);
                keep_largest(largest[c], value);
            }
        }
    }
}

// A = J H⁻¹ Jᵀ over all rows (equality rows first) into `a` (m × m, column-major), through
// the kept factor H = Lᵀ D L: with column r of Y = L⁻ᵀ J_rᵀ, A = Yᵀ D⁻¹ Y. Y is held by dofs
// (dof k of every row in one row of whole lane groups), so one walk of the factor solves for
// all rows and A is summed four rows by kCouplingGroup columns at a time. Entry (r, c) sums
// (D⁻¹_k Y_kr) Y_kc over ascending k and is mirrored, so A is exactly symmetric. A row touches
// only its bodies' paths, and Y_kr is zero off them: dofs where either lane group is all zero
// add a zero product, which leaves a sum's bits as they are, and are passed over. Unless
// `row_largest` is empty, it takes each row's largest magnitude in A (what compute_tol0 finds).
// Out of line: inlined into prepare_dense its inner loop spills a register.
[[gnu::noinline]] void couple_rows(const ImpulseDynamicSystem& system, std::span<float> a, std::span<float> scratch,
                 std::span<float> row_largest) {
    const constraint::ConstraintViews& rows = *system.constraints;
    const uint64_t n = system.num_dofs();
    const uint64_t m = system.num_equality() + system.num_unilateral();
    const uint64_t width = coupling_width(m);
    float* const y = scratch.data();
    float* const scaled = y + n * width;
    const std::span<float> pivots(scaled + n * width, n);
    std::fill_n(y, n * width, 0.0f);
    uint64_t end = 0;
    auto scatter = [&](uint64_t first_row) {
        return [&, first_row](uint64_t i, const uint64_t* columns, const float* values, uint64_t count) {
            if (count == 0) return;
            const uint64_t r = first_row + i;
            for (uint64_t k = 0; k < count; ++k) y[columns[k] * width + r] += values[k];
            end = std::max(end, columns[count - 1] + 1);  // a row's indices ascend
        };
    };
    rows.equality.jacobian.for_each_row(scatter(0));
    rows.unilateral.jacobian.for_each_row(scatter(system.num_equality()));
    solve_kept_factor_transposed_unit(system.mass, system.elimination_tree, {y, n * width}, width, end);
    kept_factor_inverse_pivots(system.mass, pivots);
    using Group = padded_lanes::LaneTypes<kCouplingGroup>;
    for (uint64_t k = 0; k < end; ++k) {
        const float pivot = pivots[k];
        for (uint64_t g = k * width; g < (k + 1) * width; g += kCouplingGroup) {
            Group::store(scaled + g, Group::load(y + g) * pivot);
        }
    }
    float* const largest = row_largest.empty() ? nullptr : row_largest.data();
    std::fill(row_largest.begin(), row_largest.end(), 0.0f);
    // The dofs where rows r0..r0+3 of Y are not all zero, ascending.
    auto dofs = system.pools->take_scratch<uint32_t>(end);
    for (uint64_t r0 = 0; r0 < m; r0 += 4) {
        uint64_t count = 0;
        for (uint64_t k = 0; k < end; ++k) {
            if (group_nonzero(y + k * width, r0)) (*dofs)[count++] = static_cast<uint32_t>(k);
        }
        const std::span<const uint32_t> kept(dofs->data(), count);
        uint64_t c0 = r0;
        if constexpr (padded_lanes::kWidestLane == 16) {
            // Sixteen columns at once in 512-bit lanes while Y's padded width holds them.
            for (; c0 + 16 <= width && c0 < m; c0 += 16) {
                const CouplingSums<16> sums = sum_coupling_block<16>(y, scaled, width, r0, c0, kept);
                for (uint64_t h = 0; h < 4 && c0 + 4 * h < m; ++h) {
                    store_coupling_block(a, m, r0, c0 + 4 * h, sums.half(h), largest);
                }
            }
        }
        if constexpr (kCouplingGroup == 8) {
            for (; c0 + 8 <= width && c0 < m; c0 += 8) {
                const CouplingSums<8> sums = sum_coupling_block<8>(y, scaled, width, r0, c0, kept);
                store_coupling_block(a, m, r0, c0, sums.half(0), largest);
                if (c0 + 4 < m) store_coupling_block(a, m, r0, c0 + 4, sums.half(1), largest);
            }
        }
        for (; c0 < m; c0 += 4) {
            store_coupling_block(a, m, r0, c0, sum_coupling_block<4>(y, scaled, width, r0, c0, kept).half(0), largest);
        }
    }
}

// Advances an island without rows: h · H⁻¹ (M a + f − c − damping terms).
void integrate_free_motion(ImpulseDynamicSystem& system, IslandSolveResult& result) {
    const float h = system.timestep;
    std::span<float> acc = system.acceleration;
    // A long island's dense factor is cubic and, in float32, loses positive definiteness.
    bool solved;
    if (uses_tree_free_motion(system)) {
        tree_free_motion_force(system, acc);
        solved = solve_tree_free_motion(system, acc);
    } else {
        prepare_free_motion(system, acc);
        // The island's mass block is scratch written fresh every step: it takes the factor.
        solved = solve_free_motion_in_place(system.mass, system.elimination_tree, acc).has_value();
    }
    if (!solved) {
        skip_island_for_mass_matrix(system, result);
        return;
    }
    korvane_math::lane_arrays::set_entries(
        system.velocity.first(acc.size()), [h](korvane_math::F32x4 v, korvane_math::F32x4 a) { return v + h * a; },
        system.velocity, acc);
}

// Sweeps a bounded problem whose first `plain_rows` rows are equality rows (always relaxed
// by 1, as the sparse back end sweeps them) and whose other rows are unilateral rows.
common::IterationResult sweep_with_solver_type(const ImpulseDynamicSystem& system, lin_eq_solver::MixedDLCP& problem,
                                               uint64_t plain_rows, uint64_t left_out) {
    const uint64_t limit = system.max_iterations;
    const float tolerance = system.tolerance;
    switch (system.solver_type) {
        case SolverType::PGS:
            return iterate_sweeps(lin_eq_solver::GaussSeidel{}, problem, limit, tolerance, left_out);
        case SolverType::PVSOR:
            // Friction rows move all the way, other unilateral rows halfway.
            return iterate_sweeps(lin_eq_solver::RowKindSoR(plain_rows, 0.5f, 1.0f), problem, limit, tolerance,
                                  left_out);
        case SolverType::PSOR:
            return iterate_sweeps(lin_eq_solver::RowKindSoR(plain_rows, system.relaxation, system.relaxation), problem,
                                  limit, tolerance, left_out);
        case SolverType::Newton:
            break;
    }
    velor_utils::fatal(kNewtonInDenseBackend);
}

// A warm start is last step's answer to last step's rows; where the rows have changed so much
// that it scores worse on the rows' own objective, ½ xᵀ A x + xᵀ b, than no impulse at all, the
// sweeps start from zero instead: projected sweeps only descend from where they start, and a
// few of them cannot undo a start that pumps energy into the bodies. Row i's product sums the
// stored column i in ascending order (a float product is exact in double, so the order of the
// sums is all that rounds); where A is exactly symmetric, column i is row i, and four rows'
// products are summed side by side, a column of A at a time, in the same order.
// Rows first..first+4·kQuads−1 of the products A x of discard_worse_than_cold_start, each
// summing its column in ascending order, in double lanes side by side (four to a group, or
// eight in one register where the target has 512-bit ones).
template <uint64_t kQuads, class AddRow>
[[gnu::always_inline]] inline void add_rows_of_products(std::span<const float> a, std::span<const float> x, uint64_t m,
                                                        uint64_t first, AddRow add_row) {
    using F64x4 = double __attribute__((vector_size(32)));
    using F64x8 = double __attribute__((vector_size(64)));
    constexpr bool kOneRegister = kQuads == 2 && padded_lanes::kWidestLane == 16;
    using Group = std::conditional_t<kOneRegister, F64x8, F64x4>;
    using Floats = padded_lanes::LaneTypes<kOneRegister ? 8 : 4>;
    constexpr uint64_t kGroups = kOneRegister ? 1 : kQuads;
    constexpr uint64_t kLanes = 4 * kQuads / kGroups;
    Group ax[kGroups]{};
    for (uint64_t j = 0; j < m; ++j) {
        const float* const column = a.data() + j * m + first;
        const double xj = x[j];
        for (uint64_t g = 0; g < kGroups; ++g) {
            ax[g] += __builtin_convertvector(Floats::load(column + kLanes * g), Group) * xj;
        }
    }
    for (uint64_t l = 0; l < 4 * kQuads; ++l) {
        if (x[first + l] != 0.0f) add_row(first + l, ax[l / kLanes][l % kLanes]);
    }
}

void discard_worse_than_cold_start(std::span<const float> a, std::span<const float> b, std::span<float> x,
                                   bool exactly_symmetric) {
    const uint64_t m = b.size();
    double cost = 0.0;
    auto add_row = [&](uint64_t i, double ax) { cost += static_cast<double>(x[i]) * (0.5 * ax + b[i]); };
    uint64_t first_single = 0;
    if (exactly_symmetric) {
        // Eight rows at once where the target has wider lanes (the same sums, fewer passes).
        if constexpr (padded_lanes::kWidestLane > 4) {
            for (; first_single + 8 <= m; first_single += 8) add_rows_of_products<2>(a, x, m, first_single, add_row);
        }
        for (; first_single + 4 <= m; first_single += 4) add_rows_of_products<1>(a, x, m, first_single, add_row);
    }
    for (uint64_t i = first_single; i < m; ++i) {
        if (x[i] == 0.0f) continue;
        double ax = 0.0;
        const float* row = a.data() + i * m;
        for (uint64_t j = 0; j < m; ++j) ax += static_cast<double>(row[j]) * x[j];
        add_row(i, ax);
    }
    if (cost > 0.0) std::fill(x.begin(), x.end(), 0.0f);
}

// Floats pose_unilateral and the sweeps work in for m_u rows: the tolerances, then the sweeps' scratch.
uint64_t unilateral_scratch_size(uint64_t m_u) { return m_u + lin_eq_solver::sweep_scratch_size(m_u); }

// The unilateral rows' bounded problem, ready for its sweeps; `left_out` counts the rows left
// out before them. `coupling_itself`: a_uu is J M⁻¹ Jᵀ as couple_rows formed it (not a Schur
// complement), so exactly symmetric, and the first m_u floats of `work` hold its rows' largest
// magnitudes.
lin_eq_solver::MixedDLCP pose_unilateral(const ImpulseDynamicSystem& system, const ScreenedUnilateralRows& screened,
                                         std::span<float> a_uu, std::span<const float> b_u, std::span<float> x,
                                         std::span<float> work, bool coupling_itself, uint64_t& left_out) {
    const constraint::UnilateralConstraintsView& rows = system.constraints->unilateral;
    const uint64_t m_u = rows.nrows();
    const std::span<float> tol = work.first(m_u);
    const std::span<float> scratch = work.subspan(m_u);
    if (coupling_itself) {
        tolerances_of_largest(tol, system.tolerance);
    } else {
        compute_tol0(algebra_sparse::dense_view(a_uu.data(), m_u, m_u, m_u), tol, system.tolerance);
    }
    regularise_unilateral_diagonal(algebra_sparse::dense_view_mut(a_uu.data(), m_u, m_u, m_u), 0, rows);
    // J M⁻¹ Jᵀ is symmetric, its Schur complement up to rounding.
    lin_eq_solver::MixedDLCP problem{{a_uu, m_u, true}, b_u, x,      screened.friction, screened.lower,
                                     screened.upper,    tol, scratch};
    left_out = screened.left_out + problem.clamp_x();
    discard_worse_than_cold_start(a_uu, b_u, x, coupling_itself);
    return problem;
}

// Equality rows that cannot be eliminated are swept with the unilateral rows as one bounded
// problem, equality rows first with unbounded multipliers, as the sparse back end does.
common::IterationResult solve_all_rows(const ImpulseDynamicSystem& system, const ScreenedUnilateralRows& screened,
                                       std::span<const float> a_ee, const DenseMatrix& a_ue, const DenseMatrix& a_uu,
                                       std::span<const float> b_e, std::span<const float> b_u) {
    const constraint::UnilateralConstraintsView& rows = system.constraints->unilateral;
    velor_utils::mem::ObjectPools& pools = *system.pools;
    const uint64_t m_e = system.num_equality();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m = m_e + m_u;
    DenseMatrix a(idx(m), idx(m));
    a.topLeftCorner(idx(m_e), idx(m_e)) = square(a_ee, m_e);
    a.bottomLeftCorner(idx(m_u), idx(m_e)) = a_ue;
    a.topRightCorner(idx(m_e), idx(m_u)) = a_ue.transpose();
    a.bottomRightCorner(idx(m_u), idx(m_u)) = a_uu;
    DenseVector b(idx(m));
    b << as_vector(b_e), as_vector(b_u);

    auto tol = pools.take_sized<float>(m);
    compute_tol0(algebra_sparse::dense_view(a), *tol, system.tolerance);
    regularise_unilateral_diagonal(algebra_sparse::dense_view_mut(a), m_e, rows);
    auto x = pools.take_sized<float>(m);
    auto lower = pools.take_sized<float>(m);
    auto upper = pools.take_sized<float>(m);
    auto links = pools.take<std::vector<constraint::FrictionLink>>();
    links->assign(m, constraint::FrictionLink{});
    const float infinity = std::numeric_limits<float>::infinity();
    for (uint64_t i = 0; i < m_e; ++i) {
        (*x)[i] = system.eq_lambda[i];
        (*lower)[i] = -infinity;
        (*upper)[i] = infinity;
    }
    for (uint64_t i = 0; i < m_u; ++i) {
        (*x)[m_e + i] = system.lambda[i];
        (*lower)[m_e + i] = screened.lower[i];
        (*upper)[m_e + i] = screened.upper[i];
        constraint::FrictionLink link = screened.friction[i];
        if (link.present != 0) link.normal_jacobi_index += m_e;
        (*links)[m_e + i] = link;
    }
    auto scratch = pools.take_sized<float>(lin_eq_solver::sweep_scratch_size(m));
    lin_eq_solver::MixedDLCP problem{
        {{a.data(), m * m}, m, true}, std::span<const float>(b.data(), m), *x, *links, *lower, *upper, *tol, *scratch};
    const uint64_t left_out = screened.left_out + problem.clamp_x();
    discard_worse_than_cold_start({a.data(), m * m}, {b.data(), m}, *x, true);
    const common::IterationResult result = sweep_with_solver_type(system, problem, m_e, left_out);
    std::copy_n(x->begin(), m_e, system.eq_lambda.begin());
    std::copy_n(x->begin() + static_cast<std::ptrdiff_t>(m_e), m_u, system.lambda.begin());
    return result;
}

// A pivot of the equality block's Cholesky factor, squared, below this fraction of its
// diagonal entry marks rows that depend on each other within rounding (the regularisation of
// soft rows keeps theirs far above it).
constexpr double kEqualityPivotFloor = 1e-10;

// x = −A_ee⁻¹ b_e through the Cholesky factor of the regularised equality block, in double: a
// lever arm between a held point and a centre of mass spreads the block's eigenvalues thousands
// apart, where sweeps stall far from the answer and a float factor loses its digits. False, with
// x untouched, when the block is not positive definite or its rows depend on each other (or the
// answer is not finite).
bool solve_equality_block(std::span<const float> a_ee, std::span<const float> b_e, std::span<float> x,
                          velor_utils::mem::ObjectPools& pools) {
    const uint64_t m = b_e.size();
    // A few constraints' rows fit on the stack; more take pooled scratch.
    constexpr uint64_t kOnStack = 12;
    std::array<double, kOnStack * kOnStack + kOnStack> local;
    std::optional<velor_utils::mem::Guard<velor_utils::mem::ScratchVector<double>>> pooled;
    if (m > kOnStack) pooled.emplace(pools.take_scratch<double>(m * m + m));
    double* const l = pooled ? (*pooled)->data() : local.data();  // the factor's lower triangle, column-major
    double* const y = l + m * m;
    for (uint64_t j = 0; j < m; ++j) {
        for (uint64_t i = j; i < m; ++i) l[j * m + i] = a_ee[j * m + i];
    }
    for (uint64_t j = 0; j < m; ++j) {
        double pivot = l[j * m + j];
        for (uint64_t k = 0; k < j; ++k) pivot -= l[k * m + j] * l[k * m + j];
        if (!(pivot > kEqualityPivotFloor * a_ee[j * m + j])) return false;
        const double diagonal = std::sqrt(pivot);
        l[j * m + j] = diagonal;
        for (uint64_t i = j + 1; i < m; ++i) {
            double entry = l[j * m + i];
            for (uint64_t k = 0; k < j; ++k) entry -= l[k * m + i] * l[k * m + j];
            l[j * m + i] = entry / diagonal;
        }
    }
    // L y = −b, then Lᵀ x = y.
    for (uint64_t i = 0; i < m; ++i) {
        double sum = -static_cast<double>(b_e[i]);
        for (uint64_t k = 0; k < i; ++k) sum -= l[k * m + i] * y[k];
        y[i] = sum / l[i * m + i];
    }
    for (uint64_t i = m; i-- > 0;) {
        double sum = y[i];
        for (uint64_t k = i + 1; k < m; ++k) sum -= l[i * m + k] * y[k];
        y[i] = sum / l[i * m + i];
        if (!std::isfinite(static_cast<float>(y[i]))) return false;
    }
    for (uint64_t i = 0; i < m; ++i) x[i] = static_cast<float>(y[i]);
    return true;
}

}  // namespace

void compute_tol0(algebra_sparse::DenseMatrixView a, std::span<float> tol, float tolerance) {
    if (a.rows() != a.cols() || static_cast<uint64_t>(a.rows()) != tol.size()) {
        velor_utils::fatal(fmt::format(fmt::runtime(constraint::kPerRowLengthMismatch), a.rows(), tol.size()));
    }
    // Each row's largest magnitude, a column at a time so four rows share a lane compare.
    const uint64_t m = tol.size();
    const auto stride = static_cast<uint64_t>(a.outerStride());
    std::fill(tol.begin(), tol.end(), 0.0f);
    for (uint64_t j = 0; j < m; ++j) {
        const float* const column = a.data() + j * stride;
        uint64_t i = 0;
        for (; i + 4 <= m; i += 4) keep_largest(tol.data() + i, korvane_math::lane3::load4(column + i));
        for (; i < m; ++i) keep_largest(tol[i], column[i]);
    }
    tolerances_of_largest(tol, tolerance);
}

bool factorise_full_rank(algebra_sparse::DenseMatrixView a, Eigen::LDLT<DenseMatrix>& out) {
    out.compute(a);
    if (out.info() != Eigen::Success) return false;
    const auto pivots = out.vectorD();
    if (pivots.size() == 0) return true;
    if (!pivots.allFinite()) return false;
    const float largest = pivots.maxCoeff();
    // Pivoting takes the largest remaining diagonal first, so a dependent row shows up as a
    // trailing pivot at rounding level; a negative pivot means the block is not positive definite.
    return largest > 0.0f && pivots.minCoeff() > kRelativePivotThreshold * largest;
}

namespace {

// The phases' bodies, inline in solve_dense: a call of each costs a small island's solve more
// than its sweeps.
[[gnu::always_inline]] inline bool prepare(ImpulseDynamicSystem& system, DenseSolve& solve) {
    solve.start = common::start_clock(system.timed);
    system.validate();
    IslandSolveResult& result = solve.result;
    const uint64_t n = system.num_dofs();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m_e = system.num_equality();
    const float h = system.timestep;
    velor_utils::mem::ObjectPools& pools = *system.pools;

    if (m_u + m_e == 0) {
        integrate_free_motion(system, result);
        solve.done = true;
        return false;
    }

    // One pooled block: v_free, the new velocity, J H⁻¹ Jᵀ, b_u, then the scratch of
    // couple_rows and of the unilateral sweeps, then the factor's lane rows. Each part is written
    // before it is read; the new velocity, which gathers the rows' impulses, is zeroed below.
    const uint64_t m = m_e + m_u;
    const uint64_t coupling_scratch = coupling_scratch_size(n, m);
    auto& block = solve.block.emplace(pools.take_scratch<float>(2 * n + m * m + m_u + coupling_scratch +
                                                                unilateral_scratch_size(m_u) + n * kKeptLaneRowFloats +
                                                                m_e * m_e + m_e));
    const std::span<float> free_velocity(block->data(), n);
    const std::span<float> v(free_velocity.data() + n, n);
    const std::span<float> coupling(v.data() + n, m * m);
    const std::span<float> b_u(coupling.data() + m * m, m_u);
    const std::span<float> coupling_work(b_u.data() + m_u, coupling_scratch);
    const std::span<float> unilateral_work(coupling_work.data() + coupling_scratch, unilateral_scratch_size(m_u));
    solve.free_velocity = free_velocity;
    solve.v = v;
    solve.lane_rows = {unilateral_work.data() + unilateral_work.size(), n * kKeptLaneRowFloats};
    solve.a_ee = {solve.lane_rows.data() + solve.lane_rows.size(), m_e * m_e};
    solve.b_e = {solve.a_ee.data() + m_e * m_e, m_e};

    // Free velocity v_free = v₀ + h H⁻¹ rhs with damping folded into H.
    prepare_free_motion(system, free_velocity);
    // The blocks keep their factor; every use of H⁻¹ below is a triangular solve.
    if (!solve_diag_inertia_matrix_in_place(system.mass, system.elimination_tree, free_velocity, solve.lane_rows)) {
        skip_island_for_mass_matrix(system, result);
        solve.done = true;
        return false;
    }
    add_free_velocity(system.velocity, h, free_velocity);
    const std::span<const float> v_free(free_velocity);
    const std::span<const float> v0 = system.velocity;

    const constraint::ConstraintViews& rows = *system.constraints;
    const ScreenedUnilateralRows& screened = solve.screened.emplace(rows.unilateral, pools);
    result.rows_left_out = screened.left_out;
    // Without equality rows the coupling is the unilateral rows' matrix: its rows' largest
    // magnitudes for their tolerances are kept as it is formed.
    couple_rows(system, coupling, coupling_work, m_e == 0 ? unilateral_work.first(m_u) : std::span<float>());
    const Eigen::Map<const DenseMatrix> a_all(coupling.data(), idx(m), idx(m));
    const std::span<float> a_ee = solve.a_ee;
    DenseMatrix& a_ue = solve.a_ue;
    const std::span<float> b_e = solve.b_e;
    if (m_e > 0) {
        square(a_ee, m_e) = a_all.topLeftCorner(idx(m_e), idx(m_e));
        scale_add_diag_elements(algebra_sparse::dense_view_mut(a_ee.data(), m_e, m_e, m_e),
                                rows.equality.inv_eff_mass_scale, rows.equality.inv_eff_mass_add);
        for (uint64_t i = 0; i < m_e; ++i) {
            b_e[i] = rows.equality.jacobian.row_dot(i, v_free) + rows.equality.position_error[i];
        }
        if (m_u > 0) a_ue = a_all.bottomLeftCorner(idx(m_u), idx(m_e));
    }

    if (m_u > 0) {
        const float* const position_error = rows.unilateral.position_error.data();
        const float* const bounciness = rows.unilateral.bounciness.data();
        rows.unilateral.jacobian.for_each_row(
            [&](uint64_t i, const uint64_t* columns, const float* values, uint64_t count) {
                // Velocity bias: restitution reacts to the approach velocity before this step.
                const algebra_sparse::csv::DotPair speeds =
                    algebra_sparse::csv::dot_pair({std::span(columns, count), std::span(values, count)}, v_free, v0);
                const float approach = speeds.y;
                b_u[i] = speeds.x + (position_error[i] + bounciness[i] * approach);
            });
        if (m_e == 0) {
            // The coupling of the unilateral rows is all of it.
            solve.unilateral.emplace(pose_unilateral(system, screened, coupling, b_u, system.lambda, unilateral_work,
                                                     true, solve.left_out));
        } else {
            DenseMatrix& a_uu = solve.a_uu;
            a_uu = a_all.bottomRightCorner(idx(m_u), idx(m_u));
            Eigen::LDLT<DenseMatrix> factor;
            if (factorise_full_rank(algebra_sparse::dense_view(a_ee.data(), m_e, m_e, m_e), factor)) {
                a_uu -= a_ue * factor.solve(DenseMatrix(a_ue.transpose()));
                as_vector(b_u) -= a_ue * factor.solve(as_vector(b_e));
                solve.unilateral.emplace(pose_unilateral(system, screened, std::span<float>(a_uu.data(), m_u * m_u),
                                                         b_u, system.lambda, unilateral_work, false, solve.left_out));
            } else {
                solve.swept_together = true;
                result.unilateral = solve_all_rows(system, screened, a_ee, a_ue, a_uu, b_e, b_u);
                result.equality = result.unilateral;
            }
        }
    }
    return solve.unilateral.has_value();
}

}  // namespace

bool prepare_dense(ImpulseDynamicSystem& system, DenseSolve& solve) { return prepare(system, solve); }

void sweep_unilateral(const ImpulseDynamicSystem& system, DenseSolve& solve) {
    solve.result.unilateral = sweep_with_solver_type(system, *solve.unilateral, 0, solve.left_out);
}

namespace {

[[gnu::always_inline]] inline IslandSolveResult finish(ImpulseDynamicSystem& system, DenseSolve& solve) {
    IslandSolveResult& result = solve.result;
    const uint64_t n = system.num_dofs();
    const uint64_t m_u = system.num_unilateral();
    const uint64_t m_e = system.num_equality();
    if (solve.done) {
        common::finish_island_result(result, solve.start, m_e, m_u);
        return result;
    }
    const float h = system.timestep;
    velor_utils::mem::ObjectPools& pools = *system.pools;
    const constraint::ConstraintViews& rows = *system.constraints;
    const std::span<const float> v_free = solve.free_velocity;
    const std::span<float> v = solve.v;
    const std::span<float> a_ee = solve.a_ee;
    const DenseMatrix& a_ue = solve.a_ue;
    const std::span<float> b_e = solve.b_e;

    if (m_e > 0 && !solve.swept_together) {
        // J_e H⁻¹ J_uᵀ x_u = A_ueᵀ x_u.
        if (m_u > 0) as_vector(b_e) += a_ue.transpose() * as_vector(std::span<const float>(system.lambda));
        // A block that cannot be factored is swept from the warm start.
        if (system.max_iterations > 0 && solve_equality_block(a_ee, b_e, system.eq_lambda, pools)) {
            result.equality = {1, 0.0f, false};
        } else {
            auto tol = pools.take_sized<float>(m_e);
            compute_tol0(algebra_sparse::dense_view(a_ee.data(), m_e, m_e, m_e), *tol, system.tolerance);
            lin_eq_solver::LinearEquations problem{{a_ee, m_e}, b_e, system.eq_lambda, *tol};
            result.equality =
                iterate_sweeps(lin_eq_solver::GaussSeidel{}, problem, system.max_iterations, system.tolerance);
        }
    }

    // v = v_free + H⁻¹ Jᵀ x: the rows' impulses gathered, then one solve.
    std::fill(v.begin(), v.end(), 0.0f);
    auto gather = [v](std::span<const float> impulses) {
        return [v, x_of = impulses.data()](uint64_t i, const uint64_t* columns, const float* values, uint64_t count) {
            const float x = x_of[i];
            if (x == 0.0f) return;
            for (uint64_t k = 0; k < count; ++k) v[columns[k]] += values[k] * x;
        };
    };
    rows.equality.jacobian.for_each_row(gather(system.eq_lambda));
    rows.unilateral.jacobian.for_each_row(gather(system.lambda));
    solve_with_kept_factor(system.mass, system.elimination_tree, v, solve.lane_rows);
    for (uint64_t k = 0; k < n; ++k) v[k] += v_free[k];
    write_velocity_state(system.velocity, system.acceleration, v, h);
    common::finish_island_result(result, solve.start, m_e, m_u);
    return result;
}

}  // namespace

IslandSolveResult finish_dense(ImpulseDynamicSystem& system, DenseSolve& solve) { return finish(system, solve); }

IslandSolveResult solve_dense(ImpulseDynamicSystem& system) {
    DenseSolve solve;
    if (prepare(system, solve)) sweep_unilateral(system, solve);
    return finish(system, solve);
}

}  // namespace velorin_core::algorithm::impulse_method::solver::dense
