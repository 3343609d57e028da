#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

#include "velorin_core/algorithm/impulse_method/solver/padded_lanes.hpp"

#include <algorithm>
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

// The rows in use rounded up to whole groups of four: a kernel loads and stores no group past
// them.
inline constexpr uint64_t kSmallestGroup = 4;

// Calls whole(rows, used) with both as std::integral_constant when `rows` is a whole-column
// length (`used` then the rows in use rounded up to groups of four where that keeps the lane
// width: a column of 28 rows in four-float lanes takes seven groups where 32 rows take two
// of sixteen), otherwise long_columns().
template <class Whole, class Long>
auto dispatch_rows(uint64_t rows, uint64_t used, Whole whole, Long long_columns) {
    auto with_used = [&](auto k) {
        constexpr uint64_t kRows = k();
        constexpr uint64_t kTrimmed = kRows - kSmallestGroup;
        if constexpr (padded_lanes::kColumnLane<kTrimmed> == padded_lanes::kColumnLane<kRows>) {
            if (used <= kTrimmed) return whole(k, std::integral_constant<uint64_t, kTrimmed>{});
        }
        return whole(k, k);
    };
    switch (rows) {
        case 8:
            return with_used(std::integral_constant<uint64_t, 8>{});
        case 16:
            return with_used(std::integral_constant<uint64_t, 16>{});
        case 24:
            return with_used(std::integral_constant<uint64_t, 24>{});
        case 32:
            return with_used(std::integral_constant<uint64_t, 32>{});
        default:
            return long_columns();
    }
}
static_assert(kWholeColumnRows == 32 && kVectorFloats == 2 * kSmallestGroup);

// Left-looking L D Lᵀ over whole columns of kRows (kUsed of them in use): column k is held in
// registers while every earlier column's elimination is subtracted from it in turn, which
// is the same operations in the same order as pushing each elimination into every later
// column, and only the groups from k's diagonal down are touched. Row k of L is written on
// the way, from the multipliers the subtractions take. One loop over the columns whose
// diagonal falls in each lane group (a few hundred bytes of code, where unrolling every
// column took kilobytes that the rest of a step evicts from the instruction cache before the
// next factorisation); the pivot is worked out on its own, with the same operations as its
// lane.
template <uint64_t kRows, uint64_t kUsed>
bool factor_whole_columns(const float* h, float* columns, float* rows, float* eliminated, uint64_t n,
                          float* inverse_pivots) {
    using Col = Column<kUsed>;
    constexpr uint64_t kWidth = Col::kWidth;
    bool factored = true;
    padded_lanes::for_each_index<Col::kGroups>([&](auto group) {
        constexpr uint64_t kFirst = group();
        const uint64_t end = std::min(n, (kFirst + 1) * kWidth);
        for (uint64_t k = kFirst * kWidth; k < end; ++k) {
            Col c = Col::template load_groups<kFirst>(h + k * kRows);
            float pivot = h[k * kRows + k];
            float* const row = rows + k * kRows;
            Col::Types::store(row + kFirst * kWidth, typename Col::Types::Lanes{});
            for (uint64_t j = 0; j < k; ++j) {
                const float scale = columns[j * kRows + k];
                row[j] = scale;
                const float* const column = eliminated + j * kRows;
                c.template subtract_scaled_groups<kFirst>(scale, column);
                pivot -= scale * column[k];
            }
            if (!usable_pivot(pivot)) return factored = false;
            const float inverse = 1.0f / pivot;
            inverse_pivots[k] = inverse;
            c.template keep_rows_between<kFirst>(k, n);
            c.template store_groups<kFirst>(eliminated + k * kRows);
            for (uint64_t g = kFirst; g < Col::kGroups; ++g) c.groups[g] *= inverse;
            c.template store_groups<kFirst>(columns + k * kRows);
        }
        return end < n;
    });
    return factored;
}

// The largest |x_i| over a column whose padding rows are zero, or nullopt when an entry is not
// finite.
template <uint64_t kRows>
std::optional<float> largest_magnitude(const Column<kRows>& x) {
    using Types = typename Column<kRows>::Types;
    using Mask = typename Types::Mask;
    constexpr uint64_t kWidth = Column<kRows>::kWidth;
    typename Types::Lanes largest{};
    Mask finite = ~Mask{};
    for (const auto& group : x.groups) {
        const auto magnitude = reinterpret_cast<typename Types::Lanes>(reinterpret_cast<Mask>(group) & 0x7fffffff);
        finite &= magnitude <= FLT_MAX;
        largest = magnitude > largest ? magnitude : largest;
    }
    float result = 0.0f;
    bool all_finite = true;
    for (uint64_t l = 0; l < kWidth; ++l) {
        all_finite &= finite[l] != 0;
        result = largest[l] > result ? largest[l] : result;
    }
    if (!all_finite) return std::nullopt;
    return result;
}

// L y = −g with L's columns, y ← D⁻¹ y, then Lᵀ x = y with L's rows: both sweeps are
// multiply-adds of one solved entry over the groups the factor has below (or up to) it.
template <uint64_t kRows, uint64_t kUsed>
std::optional<float> solve_whole_columns(const LdltFactor& factor, uint64_t n, const float* g, float* x_out) {
    using Col = Column<kUsed>;
    constexpr uint64_t kWidth = Col::kWidth;
    const float* const columns = factor.columns.data();
    const float* const rows = factor.rows.data();
    alignas(64) std::array<float, kUsed> values{};
    for (uint64_t i = 0; i < n; ++i) values[i] = -g[i];
    Col x = Col::load_from(values.data());
    using Types = typename Col::Types;
    // Every solved entry is taken from its lane in a register, spread over a group's lanes by
    // one permutation, in one loop over the entries of each lane group (unrolling every entry
    // took kilobytes of code that the rest of a step evicts from the instruction cache).
    auto spread = [](typename Types::Lanes group, uint64_t lane) {
#if defined(__clang__)
        // clang has no variable-mask shuffle builtin; the splat of the lane is the same value.
        return typename Types::Lanes{} + group[lane];
#else
        return __builtin_shuffle(group, typename Types::Mask{} + static_cast<int32_t>(lane));
#endif
    };
    padded_lanes::for_each_index<Col::kGroups>([&](auto group) {
        constexpr uint64_t kGroup = group();
        const uint64_t end = std::min(n, (kGroup + 1) * kWidth);
        for (uint64_t j = kGroup * kWidth; j < end; ++j) {
            const typename Types::Lanes solved = spread(x.groups[kGroup], j - kGroup * kWidth);
            const float* const column = columns + j * kRows;
            for (uint64_t g = kGroup; g < Col::kGroups; ++g) x.groups[g] -= solved * Types::load(column + g * kWidth);
        }
        return end < n;
    });
    x.multiply(Col::load_from(factor.inverse_pivots.data()));
    padded_lanes::for_each_index<Col::kGroups>([&](auto step) {
        constexpr uint64_t kGroup = Col::kGroups - 1 - step();
        const uint64_t begin = kGroup * kWidth;
        for (uint64_t j = std::min(n, begin + kWidth); j-- > begin;) {
            const typename Types::Lanes solved = spread(x.groups[kGroup], j - begin);
            const float* const row = rows + j * kRows;
            for (uint64_t g = 0; g <= kGroup; ++g) x.groups[g] -= solved * Types::load(row + g * kWidth);
        }
        return true;
    });
    x.store_to(values.data());
    for (uint64_t i = 0; i < n; ++i) x_out[i] = values[i];
    return largest_magnitude(x);
}

// out = A x for kRows × columns A (kUsed rows in use); out_rows (≤ kUsed) entries are written.
template <uint64_t kRows, uint64_t kUsed>
void multiply_whole_columns(const float* a, const float* x, uint64_t columns, float* out, uint64_t out_rows) {
    Column<kUsed> sum{};
    for (uint64_t j = 0; j < columns; ++j) sum.add_scaled(x[j], a + j * kRows);
    if (out_rows == kUsed) return sum.store_to(out);
    alignas(64) std::array<float, kUsed> values;
    sum.store_to(values.data());
    for (uint64_t i = 0; i < out_rows; ++i) out[i] = values[i];
}

// Calls f(j, i) for column j < n and the first row i of each lane group that holds its entries
// on and below the diagonal: one loop over the columns whose diagonal lies in each group (the
// groups' range known when compiled).
template <uint64_t kUsed, class F>
[[gnu::always_inline]] inline void each_lower_group(uint64_t n, F f) {
    constexpr uint64_t kWidth = Column<kUsed>::kWidth;
    padded_lanes::for_each_index<Column<kUsed>::kGroups>([&](auto group) {
        constexpr uint64_t kFirst = group();
        const uint64_t end = std::min(n, (kFirst + 1) * kWidth);
        for (uint64_t j = kFirst * kWidth; j < end; ++j) {
            for (uint64_t g = kFirst; g < Column<kUsed>::kGroups; ++g) f(j, g * kWidth);
        }
        return end < n;
    });
}

// Long columns: the same elimination below the diagonal only, and Lᵀ x = y by dot products
// with L's columns (no rows kept). Column j of L holds no entry at or past ends[j]: H's column
// j has none there (its last non-zero row + 1, at least j + 1), and an elimination fills a
// later column only within the ends of the columns before it, which the running largest end
// covers. Every loop stops at its column's end: past it the products are exact zeros, so the
// entries inside come out as the whole-length loops leave them.
void find_column_ends(const float* a, uint64_t ld, uint64_t n, uint64_t* ends) {
    uint64_t running = 0;
    for (uint64_t j = 0; j < n; ++j) {
        const float* const column = a + j * ld;
        uint64_t end = n;
        while (end > j + 1 && column[end - 1] == 0.0f) --end;
        running = std::max(running, end);
        ends[j] = running;
    }
}

bool factor_below_diagonal(float* a, uint64_t ld, uint64_t n, const uint64_t* ends, float* inverse_pivots) {
    for (uint64_t j = 0; j < n; ++j) {
        float* const column = a + j * ld;
        const uint64_t end = ends[j];
        const float pivot = column[j];
        if (!usable_pivot(pivot)) return false;
        const float inverse = 1.0f / pivot;
        inverse_pivots[j] = inverse;
        for (uint64_t k = j + 1; k < end; ++k) {
            const float scale = column[k] * inverse;
            if (scale == 0.0f) continue;
            float* const target = a + k * ld;
            for (uint64_t i = k; i < end; ++i) target[i] -= scale * column[i];
        }
        for (uint64_t i = j + 1; i < end; ++i) column[i] *= inverse;
    }
    return true;
}

bool solve_below_diagonal(const float* l, const float* inverse_pivots, const uint64_t* ends, uint64_t ld, uint64_t n,
                          float* x) {
    for (uint64_t j = 0; j < n; ++j) {
        const float xj = x[j];
        if (xj == 0.0f) continue;
        const float* const column = l + j * ld;
        for (uint64_t i = j + 1; i < ends[j]; ++i) x[i] -= column[i] * xj;
    }
    for (uint64_t i = 0; i < n; ++i) x[i] *= inverse_pivots[i];
    bool finite = true;
    for (uint64_t j = n; j-- > 0;) {
        const float* const column = l + j * ld;
        float sum = x[j];
        for (uint64_t i = j + 1; i < ends[j]; ++i) sum -= column[i] * x[i];
        x[j] = sum;
        finite &= std::fabs(sum) <= FLT_MAX;
    }
    return finite;
}

}  // namespace

DenseMatrix padded_zero(uint64_t n) { return DenseMatrix::Zero(idx(leading_dimension(n)), idx(n)); }

bool factor_ldlt(const DenseMatrix& h, LdltFactor& factor) {
    const auto ld = static_cast<uint64_t>(h.rows());
    const auto n = static_cast<uint64_t>(h.cols());
    if (factor.inverse_pivots.size() != h.rows()) factor.inverse_pivots.setZero(h.rows());
    auto fit = [&](DenseMatrix& m) {
        if (m.rows() != h.rows() || m.cols() != h.cols()) m.setZero(h.rows(), h.cols());
    };
    fit(factor.columns);
    float* const inverse = factor.inverse_pivots.data();
    return dispatch_rows(
        ld, n,
        [&](auto k, auto used) {
            fit(factor.rows);
            fit(factor.eliminated);
            return factor_whole_columns<k(), used()>(h.data(), factor.columns.data(), factor.rows.data(),
                                                     factor.eliminated.data(), n, inverse);
        },
        [&] {
            // Only each column's reach is read, so only that is copied.
            factor.column_ends.resize(n);
            uint64_t* const ends = factor.column_ends.data();
            find_column_ends(h.data(), ld, n, ends);
            for (uint64_t j = 0; j < n; ++j) {
                std::copy(h.data() + j * ld + j, h.data() + j * ld + ends[j], factor.columns.data() + j * ld + j);
            }
            return factor_below_diagonal(factor.columns.data(), ld, n, ends, inverse);
        });
}

std::optional<float> solve_ldlt(const LdltFactor& factor, const DenseVector& g, DenseVector& x) {
    const auto ld = static_cast<uint64_t>(factor.columns.rows());
    const auto n = static_cast<uint64_t>(factor.columns.cols());
    if (static_cast<uint64_t>(g.size()) != n) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    if (x.size() != g.size()) x.resize(g.size());
    return dispatch_rows(
        ld, n, [&](auto k, auto used) { return solve_whole_columns<k(), used()>(factor, n, g.data(), x.data()); },
        [&]() -> std::optional<float> {
            x = -g;
            if (!solve_below_diagonal(factor.columns.data(), factor.inverse_pivots.data(), factor.column_ends.data(),
                                      ld, n, x.data())) {
                return std::nullopt;
            }
            return n == 0 ? 0.0f : x.cwiseAbs().maxCoeff();
        });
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
        const float* const from = block.data();
        float* const to = out + first * ld + first;
        if (size < kSmallestGroup) {
            for (uint64_t c = 0; c < size; ++c) {
                for (uint64_t r = 0; r < size; ++r) to[c * ld + r] = from[c * size + r];
            }
            continue;
        }
        // Whole groups of four, the last one ending at the block's last row (overlapping the
        // one before when the size is not a multiple of four).
        using Four = LaneTypes<kSmallestGroup>;
        const uint64_t last = size - kSmallestGroup;
        for (uint64_t c = 0; c < size; ++c) {
            for (uint64_t r = 0; r < last; r += kSmallestGroup)
                Four::store(to + c * ld + r, Four::load(from + c * size + r));
            Four::store(to + c * ld + last, Four::load(from + c * size + last));
        }
    }
}

bool same_lower_triangle(const DenseMatrix& a, const DenseMatrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    const auto ld = static_cast<uint64_t>(a.rows());
    const auto n = static_cast<uint64_t>(a.cols());
    return dispatch_rows(
        ld, n,
        [&](auto k, auto used) {
            using Types = typename Column<used()>::Types;
            typename Types::Mask differs{};
            const float* const x = a.data();
            const float* const y = b.data();
            each_lower_group<used()>(n, [&](uint64_t j, uint64_t i) {
                differs |= Types::load(x + j * k() + i) != Types::load(y + j * k() + i);
            });
            bool same = true;
            for (uint64_t l = 0; l < Column<used()>::kWidth; ++l) same &= differs[l] == 0;
            return same;
        },
        [&] {
            bool same = true;
            for (uint64_t j = 0; j < n; ++j) {
                for (uint64_t i = j; i < n; ++i) same &= a.data()[j * ld + i] == b.data()[j * ld + i];
            }
            return same;
        });
}

void copy_lower_triangle(const DenseMatrix& from, DenseMatrix& to) {
    if (to.rows() != from.rows() || to.cols() != from.cols())
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    const auto ld = static_cast<uint64_t>(from.rows());
    const auto n = static_cast<uint64_t>(from.cols());
    dispatch_rows(
        ld, n,
        [&](auto k, auto used) {
            using Types = typename Column<used()>::Types;
            const float* const source = from.data();
            float* const target = to.data();
            each_lower_group<used()>(n, [&](uint64_t j, uint64_t i) {
                Types::store(target + j * k() + i, Types::load(source + j * k() + i));
            });
        },
        [&] {
            for (uint64_t j = 0; j < n; ++j) {
                for (uint64_t i = j; i < n; ++i) to.data()[j * ld + i] = from.data()[j * ld + i];
            }
        });
}

void multiply(const DenseMatrix& a, const DenseVector& x, DenseVector& out) {
    const auto ld = static_cast<uint64_t>(a.rows());
    const auto n = static_cast<uint64_t>(a.cols());
    if (out.size() != a.cols()) out.resize(a.cols());
    dispatch_rows(
        ld, n, [&](auto k, auto used) { multiply_whole_columns<k(), used()>(a.data(), x.data(), n, out.data(), n); },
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
    // The entries straight from the arrays, row by row (each row's range checked as a row view
    // would, without building one), into locals that the stores cannot alias.
    float* const by_dof = dense.by_dof.data();
    float* const by_row = dense.by_row.data();
    const uint64_t row_stride = dense.row_stride;
    const uint64_t dof_stride = dense.dof_stride;
    uint64_t r = 0;
    for (const algebra_sparse::CsrMatrixView* set : {&equality, &unilateral}) {
        const uint64_t* const offsets = set->row_offsets.data();
        const uint64_t* const columns = set->indices.data();
        const float* const values = set->values.data();
        const uint64_t entries = std::min(set->indices.size(), set->values.size());
        for (uint64_t i = 0; i < set->nrows(); ++i, ++r) {
            const uint64_t begin = offsets[i];
            const uint64_t end = offsets[i + 1];
            if (begin > end || end > entries) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
            for (uint64_t k = begin; k < end; ++k) {
                const uint64_t column = columns[k];
                if (column >= n) velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
                by_dof[column * row_stride + r] = values[k];
                by_row[r * dof_stride + column] = values[k];
            }
        }
    }
}

void rows_times(const DenseRows& dense, const float* x, float* out) {
    const float* const by_dof = dense.by_dof.data();
    dispatch_rows(
        dense.row_stride, dense.rows,
        [&](auto k, auto used) { multiply_whole_columns<k(), used()>(by_dof, x, dense.dofs, out, used()); },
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

template <uint64_t kRows, uint64_t kUsed>
void subtract_transpose_whole_columns(const DenseRows& dense, uint64_t first_row, const float* forces, uint64_t count,
                                      float* gradient) {
    Column<kUsed> sum{};
    const float* const rows = dense.by_row.data() + first_row * kRows;
    for (uint64_t r = 0; r < count; ++r) sum.add_scaled(forces[r], rows + r * kRows);
    alignas(64) std::array<float, kUsed> values;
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
        dense.dof_stride, dense.dofs,
        [&](auto k, auto used) {
            subtract_transpose_whole_columns<k(), used()>(dense, first_row, f, count, gradient.data());
        },
        [&] { velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds); });
}

namespace {

// Over the whole padded column, at the widest lanes that divide it: the padding rows take the
// copy's zeros. A lane group at a time over the row's entries, each taking it when it holds
// rows from the entry's diagonal down: a loop over each entry's groups would end after one
// or two, unpredictably, where the entries of a sorted row take a group as one run.
template <uint64_t kRows>
void add_rank_one_whole_columns(const float* dense, algebra_sparse::CsVecView entries, float c, float* h) {
    using Col = Column<kRows>;
    constexpr uint64_t kWidth = Col::kWidth;
    const uint64_t count = entries.nnz();
    const uint64_t* const indices = entries.indices.data();
    const float* const values = entries.values.data();
    for (uint64_t g = 0; g < Col::kGroups; ++g) {
        const typename Col::Types::Lanes copy = Col::Types::load(dense + g * kWidth);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t column = indices[i];
            if (column / kWidth > g) continue;
            float* const target = h + column * kRows + g * kWidth;
            Col::Types::store(target, Col::Types::load(target) + (c * values[i]) * copy);
        }
    }
}

}  // namespace

void add_rank_one(const DenseRows& dense, uint64_t row, algebra_sparse::CsVecView entries, float c, DenseMatrix& h) {
    if (c == 0.0f) return;
    if (!dense.active || row >= dense.rows || static_cast<uint64_t>(h.rows()) != dense.dof_stride ||
        static_cast<uint64_t>(h.cols()) != dense.dofs) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    const float* const copy = dense.by_row.data() + row * dense.dof_stride;
    dispatch_rows(
        dense.dof_stride, dense.dofs,
        [&](auto k, auto) { add_rank_one_whole_columns<k()>(copy, entries, c, h.data()); },
        [&] { velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds); });
}

namespace {

// Whether the tree is one chain: dof i's parent is i − 1.
bool is_chain(const uint64_t* parents, uint64_t n) {
    bool chain = n == 0 || parents[0] == algebra_sparse::factorize::kNoParent;
    for (uint64_t i = 1; i < n; ++i) chain &= parents[i] == i - 1;
    return chain;
}

template <uint64_t kRows, uint64_t kUsed>
void solve_tree_whole_columns(const algebra_sparse::DenseMatrixView& l, const uint64_t* parents, float* y,
                              float* sums) {
    // The factor's address and stride as locals: lane stores may alias anything, so members
    // read through the view would be loaded again after each one.
    const float* const factor = l.data();
    const auto stride = static_cast<uint64_t>(l.outerStride());
    const auto n = static_cast<uint64_t>(l.cols());
    Column<kUsed> total = Column<kUsed>::load_from(sums);
    if (is_chain(parents, n)) {
        // Every later dof descends from p: Y_p is held while Y_{n−1}, …, Y_{p+1} (final by
        // then) are taken from it in turn, the same subtractions in the same order as pushing
        // each Y_i to its ancestors, with no parent walk and no store per step.
        for (uint64_t p = n; p-- > 0;) {
            const float* const column = factor + p * stride;  // l(i, p) at column[i]
            Column<kUsed> yp = Column<kUsed>::load_from(y + p * kRows);
            for (uint64_t i = n - 1; i > p; --i) yp.template subtract_scaled_groups<0>(column[i], y + i * kRows);
            yp.store_to(y + p * kRows);
            const float weight = column[p];
            for (uint64_t g = 0; g < Column<kUsed>::kGroups; ++g) {
                total.groups[g] += yp.groups[g] * yp.groups[g] * weight;
            }
        }
        total.store_to(sums);
        return;
    }
    for (uint64_t i = n; i-- > 0;) {
        const float* const row = factor + i;  // l(i, p) at row[p · stride]
        const Column<kUsed> yi = Column<kUsed>::load_from(y + i * kRows);
        const float weight = row[i * stride];
        for (uint64_t g = 0; g < Column<kUsed>::kGroups; ++g) total.groups[g] += yi.groups[g] * yi.groups[g] * weight;
        for (uint64_t p = parents[i]; p != algebra_sparse::factorize::kNoParent; p = parents[p]) {
            subtract_scaled_in_memory(y + p * kRows, row[p * stride], yi);
        }
    }
    total.store_to(sums);
}

}  // namespace

void solve_tree_rows(const algebra_sparse::DenseMatrixView& l, const uint64_t* parents, uint64_t row_stride,
                     uint64_t rows, float* y, float* sums) {
    dispatch_rows(
        row_stride, rows, [&](auto k, auto used) { solve_tree_whole_columns<k(), used()>(l, parents, y, sums); },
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
