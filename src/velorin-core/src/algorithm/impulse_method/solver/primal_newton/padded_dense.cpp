#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

#include "velorin_core/algorithm/impulse_method/solver/padded_lanes.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "algebra_sparse/factorize/elimination_tree.hpp"
#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"

namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense {

namespace {

using algebra_sparse::DenseMatrix;
using algebra_sparse::DenseVector;

Eigen::Index idx(uint64_t i) { return static_cast<Eigen::Index>(i); }

bool usable_pivot(float pivot) { return pivot > 0.0f && pivot <= FLT_MAX; }

using padded_lanes::Column;
using padded_lanes::kWidestLane;
using padded_lanes::LaneTypes;

// Loops over a runtime number of padded floats use the width that divides every padding.
inline constexpr uint64_t kLaneFloats = kWidestLane < kVectorFloats ? kWidestLane : kVectorFloats;
static_assert(kVectorFloats % kLaneFloats == 0);
using Lanes = LaneTypes<kLaneFloats>::Lanes;
using LaneMask = LaneTypes<kLaneFloats>::Mask;
Lanes load(const float* p) { return LaneTypes<kLaneFloats>::load(p); }
void store(float* p, Lanes v) { LaneTypes<kLaneFloats>::store(p, v); }

template <uint64_t kRows>
void subtract_scaled_in_memory(float* target, float scale, const Column<kRows>& w) {
    using Types = typename Column<kRows>::Types;
    constexpr uint64_t kWidth = Column<kRows>::kWidth;
    for (uint64_t g = 0; g < Column<kRows>::kGroups; ++g) {
        Types::store(target + g * kWidth, Types::load(target + g * kWidth) - scale * w.groups[g]);
    }
}

// Calls whole(std::integral_constant<uint64_t, rows>) when `rows` is a whole-column length,
// otherwise long_columns().
template <class Whole, class Long>
auto dispatch_rows(uint64_t rows, Whole whole, Long long_columns) {
    switch (rows) {
        case 8:
            return whole(std::integral_constant<uint64_t, 8>{});
        case 16:
            return whole(std::integral_constant<uint64_t, 16>{});
        case 24:
            return whole(std::integral_constant<uint64_t, 24>{});
        case 32:
            return whole(std::integral_constant<uint64_t, 32>{});
        default:
            return long_columns();
    }
}
static_assert(kWholeColumnRows == 32);

// Right-looking L D Lᵀ over whole columns of kRows: the eliminated column w (masked to the
// rows below the pivot) updates every later column with full-length multiply-adds.
template <uint64_t kRows>
bool factor_whole_columns(float* a, float* rows, uint64_t n, float* inverse_pivots) {
    for (uint64_t j = 0; j < n; ++j) {
        float* const column = a + j * kRows;
        const float pivot = column[j];
        if (!usable_pivot(pivot)) return false;
        const float inverse = 1.0f / pivot;
        inverse_pivots[j] = inverse;
        Column<kRows> w = Column<kRows>::load_from(column);
        w.keep_rows_between(j, n);
        Column<kRows> l = w;
        for (auto& g : l.groups) g *= inverse;
        l.store_to(column);
        for (uint64_t k = j + 1; k < n; ++k) {
            rows[k * kRows + j] = column[k];
            subtract_scaled_in_memory(a + k * kRows, w.at(k) * inverse, w);
        }
    }
    return true;
}

// L y = b with L's columns, y ← D⁻¹ y, then Lᵀ x = y with L's rows: both sweeps are
// full-length multiply-adds of one solved entry.
template <uint64_t kRows>
bool solve_whole_columns(const float* columns, const float* rows, const float* inverse_pivots, uint64_t n, float* rhs) {
    alignas(64) std::array<float, kRows> values{};
    for (uint64_t i = 0; i < n; ++i) values[i] = rhs[i];
    Column<kRows> x = Column<kRows>::load_from(values.data());
    // Both sweeps run over compile-time indices (skipping those ≥ n), so every solved entry
    // is taken from its lane in a register rather than through memory.
    for (uint64_t j = 0; j < kRows; ++j) {
        if (j >= n) break;
        const float xj = x.at(j);
        x.subtract_scaled(xj, Column<kRows>::load_from(columns + j * kRows));
    }
    x.multiply(Column<kRows>::load_from(inverse_pivots));
    for (uint64_t step = 0; step < kRows; ++step) {
        const uint64_t j = kRows - 1 - step;
        if (j >= n) continue;
        const float xj = x.at(j);
        x.subtract_scaled(xj, Column<kRows>::load_from(rows + j * kRows));
    }
    x.store_to(values.data());
    bool finite = true;
    for (uint64_t i = 0; i < n; ++i) {
        finite &= std::fabs(values[i]) <= FLT_MAX;
        rhs[i] = values[i];
    }
    return finite;
}

// out = A x for kRows × columns A; out_rows (≤ kRows) entries are written.
template <uint64_t kRows>
void multiply_whole_columns(const float* a, const float* x, uint64_t columns, float* out, uint64_t out_rows) {
    Column<kRows> sum{};
    for (uint64_t j = 0; j < columns; ++j) sum.subtract_scaled(-x[j], Column<kRows>::load_from(a + j * kRows));
    if (out_rows == kRows) return sum.store_to(out);
    alignas(64) std::array<float, kRows> values;
    sum.store_to(values.data());
    for (uint64_t i = 0; i < out_rows; ++i) out[i] = values[i];
}

// Long columns: the same elimination below the diagonal only, and Lᵀ x = y by dot products
// with L's columns (no rows kept).
bool factor_below_diagonal(float* a, uint64_t ld, uint64_t n, float* inverse_pivots) {
    for (uint64_t j = 0; j < n; ++j) {
        float* const column = a + j * ld;
        const float pivot = column[j];
        if (!usable_pivot(pivot)) return false;
        const float inverse = 1.0f / pivot;
        inverse_pivots[j] = inverse;
        for (uint64_t k = j + 1; k < n; ++k) {
            const float scale = column[k] * inverse;
            if (scale == 0.0f) continue;
            float* const target = a + k * ld;
            for (uint64_t i = k; i < n; ++i) target[i] -= scale * column[i];
        }
        for (uint64_t i = j + 1; i < n; ++i) column[i] *= inverse;
    }
    return true;
}

bool solve_below_diagonal(const float* l, const float* inverse_pivots, uint64_t ld, uint64_t n, float* x) {
    for (uint64_t j = 0; j < n; ++j) {
        const float xj = x[j];
        if (xj == 0.0f) continue;
        const float* const column = l + j * ld;
        for (uint64_t i = j + 1; i < n; ++i) x[i] -= column[i] * xj;
    }
    for (uint64_t i = 0; i < n; ++i) x[i] *= inverse_pivots[i];
    bool finite = true;
    for (uint64_t j = n; j-- > 0;) {
        const float* const column = l + j * ld;
        float sum = x[j];
        for (uint64_t i = j + 1; i < n; ++i) sum -= column[i] * x[i];
        x[j] = sum;
        finite &= std::fabs(sum) <= FLT_MAX;
    }
    return finite;
}

}  // namespace

DenseMatrix padded_zero(uint64_t n) { return DenseMatrix::Zero(idx(leading_dimension(n)), idx(n)); }

bool factor_ldlt(DenseMatrix& h, DenseMatrix& factor_rows, DenseVector& inverse_pivots) {
    const auto ld = static_cast<uint64_t>(h.rows());
    const auto n = static_cast<uint64_t>(h.cols());
    if (inverse_pivots.size() != h.rows()) inverse_pivots.setZero(h.rows());
    if (ld <= kWholeColumnRows && (factor_rows.rows() != h.rows() || factor_rows.cols() != h.cols())) {
        factor_rows.setZero(h.rows(), h.cols());
    }
    float* const a = h.data();
    float* const rows = factor_rows.data();
    float* const inverse = inverse_pivots.data();
    return dispatch_rows(
        ld, [&](auto k) { return factor_whole_columns<k()>(a, rows, n, inverse); },
        [&] { return factor_below_diagonal(a, ld, n, inverse); });
}

bool solve_ldlt(const DenseMatrix& factor, const DenseMatrix& factor_rows, const DenseVector& inverse_pivots,
                DenseVector& rhs) {
    const auto ld = static_cast<uint64_t>(factor.rows());
    const auto n = static_cast<uint64_t>(factor.cols());
    const float* const l = factor.data();
    const float* const rows = factor_rows.data();
    const float* const inverse = inverse_pivots.data();
    float* const x = rhs.data();
    return dispatch_rows(
        ld, [&](auto k) { return solve_whole_columns<k()>(l, rows, inverse, n, x); },
        [&] { return solve_below_diagonal(l, inverse, ld, n, x); });
}

void copy_blocks(const algebra_sparse::DiagonalBlockMatrixView& blocks, DenseMatrix& padded) {
    const auto ld = static_cast<uint64_t>(padded.rows());
    if (blocks.nrows() != static_cast<uint64_t>(padded.cols()) || ld < blocks.nrows()) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    // One block covers every entry below the padding, which stays zero.
    if (blocks.num_blocks() != 1) padded.setZero();
    float* const out = padded.data();
    for (uint64_t b = 0; b < blocks.num_blocks(); ++b) {
        const uint64_t first = blocks.row_offsets[b];
        const uint64_t size = blocks.block_size(b);
        const algebra_sparse::DenseMatrixView block = blocks.view_block(b);
        for (uint64_t c = 0; c < size; ++c) {
            const float* const from = block.data() + c * size;
            float* const to = out + (first + c) * ld + first;
            for (uint64_t r = 0; r < size; ++r) to[r] = from[r];
        }
    }
}

bool same_values(const DenseMatrix& a, const DenseMatrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    const auto size = static_cast<uint64_t>(a.size());
    const uint64_t whole = size / kLaneFloats * kLaneFloats;
    LaneMask differs{};
    for (uint64_t i = 0; i < whole; i += kLaneFloats) differs |= load(a.data() + i) != load(b.data() + i);
    bool same = true;
    for (uint64_t l = 0; l < kLaneFloats; ++l) same &= differs[l] == 0;
    for (uint64_t i = whole; i < size; ++i) same &= a.data()[i] == b.data()[i];
    return same;
}

void multiply(const DenseMatrix& a, const DenseVector& x, DenseVector& out) {
    const auto ld = static_cast<uint64_t>(a.rows());
    const auto n = static_cast<uint64_t>(a.cols());
    if (out.size() != a.cols()) out.resize(a.cols());
    dispatch_rows(
        ld, [&](auto k) { multiply_whole_columns<k()>(a.data(), x.data(), n, out.data(), n); },
        [&] { out.noalias() = a.topRows(a.cols()) * x; });
}

void fill_dense_rows(const algebra_sparse::CsrMatrixView& equality, const algebra_sparse::CsrMatrixView& unilateral,
                     uint64_t n, DenseRows& dense) {
    dense.active = leading_dimension(n) <= kWholeColumnRows;
    if (!dense.active) return;
    const uint64_t m = equality.nrows() + unilateral.nrows();
    dense.rows = m;
    dense.dofs = n;
    dense.row_stride = leading_dimension(m);
    dense.dof_stride = leading_dimension(n);
    velor_utils::mem::reserve_with_headroom(dense.by_dof, dense.row_stride * n);
    dense.by_dof.assign(dense.row_stride * n, 0.0f);
    velor_utils::mem::reserve_with_headroom(dense.by_row, dense.dof_stride * m);
    dense.by_row.assign(dense.dof_stride * m, 0.0f);
    uint64_t r = 0;
    for (const algebra_sparse::CsrMatrixView* set : {&equality, &unilateral}) {
        for (uint64_t i = 0; i < set->nrows(); ++i, ++r) {
            const algebra_sparse::CsVecView row = set->row(i);
            for (uint64_t k = 0; k < row.nnz(); ++k) {
                const uint64_t column = row.indices[k];
                if (column >= n) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
                dense.by_dof[column * dense.row_stride + r] = row.values[k];
                dense.by_row[r * dense.dof_stride + column] = row.values[k];
            }
        }
    }
}

void rows_times(const DenseRows& dense, const float* x, float* out) {
    const float* const by_dof = dense.by_dof.data();
    dispatch_rows(
        dense.row_stride, [&](auto k) { multiply_whole_columns<k()>(by_dof, x, dense.dofs, out, k()); },
        [&] {
            const uint64_t groups = dense.row_stride / kLaneFloats;
            for (uint64_t g = 0; g < groups; ++g) store(out + g * kLaneFloats, Lanes{});
            for (uint64_t j = 0; j < dense.dofs; ++j) {
                const float xj = x[j];
                const float* const column = by_dof + j * dense.row_stride;
                for (uint64_t g = 0; g < groups; ++g) {
                    store(out + g * kLaneFloats, load(out + g * kLaneFloats) + load(column + g * kLaneFloats) * xj);
                }
            }
        });
}

namespace {

template <uint64_t kRows>
void subtract_transpose_whole_columns(const DenseRows& dense, uint64_t first_row, const float* forces, uint64_t count,
                                      float* gradient) {
    Column<kRows> sum{};
    const float* const rows = dense.by_row.data() + first_row * kRows;
    for (uint64_t r = 0; r < count; ++r) sum.subtract_scaled(-forces[r], Column<kRows>::load_from(rows + r * kRows));
    alignas(64) std::array<float, kRows> values;
    sum.store_to(values.data());
    for (uint64_t i = 0; i < dense.dofs; ++i) gradient[i] -= values[i];
}

}  // namespace

void subtract_rows_transpose_times(const DenseRows& dense, uint64_t first_row, std::span<const float> forces,
                                   DenseVector& gradient) {
    if (forces.empty()) return;
    if (first_row > dense.rows || forces.size() > dense.rows - first_row ||
        static_cast<uint64_t>(gradient.size()) != dense.dofs) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    const float* const f = forces.data();
    const uint64_t count = forces.size();
    dispatch_rows(
        dense.dof_stride,
        [&](auto k) { subtract_transpose_whole_columns<k()>(dense, first_row, f, count, gradient.data()); },
        [&] { velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds); });
}

namespace {

template <uint64_t kRows>
void solve_tree_whole_columns(const algebra_sparse::DenseMatrixView& l, const uint64_t* parents, float* y,
                              float* sums) {
    Column<kRows> total = Column<kRows>::load_from(sums);
    for (uint64_t i = static_cast<uint64_t>(l.cols()); i-- > 0;) {
        const auto ii = static_cast<Eigen::Index>(i);
        const Column<kRows> yi = Column<kRows>::load_from(y + i * kRows);
        const float weight = l(ii, ii);
        for (uint64_t g = 0; g < Column<kRows>::kGroups; ++g) total.groups[g] += yi.groups[g] * yi.groups[g] * weight;
        for (uint64_t p = parents[i]; p != algebra_sparse::factorize::kNoParent; p = parents[p]) {
            subtract_scaled_in_memory(y + p * kRows, l(ii, static_cast<Eigen::Index>(p)), yi);
        }
    }
    total.store_to(sums);
}

}  // namespace

void solve_tree_rows(const algebra_sparse::DenseMatrixView& l, const uint64_t* parents, uint64_t row_stride, float* y,
                     float* sums) {
    dispatch_rows(
        row_stride, [&](auto k) { solve_tree_whole_columns<k()>(l, parents, y, sums); },
        [&] {
            for (uint64_t i = static_cast<uint64_t>(l.cols()); i-- > 0;) {
                const auto ii = static_cast<Eigen::Index>(i);
                const float* const yi = y + i * row_stride;
                const float weight = l(ii, ii);
                for (uint64_t r = 0; r < row_stride; ++r) sums[r] += yi[r] * yi[r] * weight;
                for (uint64_t p = parents[i]; p != algebra_sparse::factorize::kNoParent; p = parents[p]) {
                    const float lip = l(ii, static_cast<Eigen::Index>(p));
                    float* const yp = y + p * row_stride;
                    for (uint64_t r = 0; r < row_stride; ++r) yp[r] -= lip * yi[r];
                }
            }
        });
}

}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense
