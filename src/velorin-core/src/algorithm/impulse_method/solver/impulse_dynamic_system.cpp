#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "algebra_sparse/factorize/elimination_tree.hpp"
#include "algebra_sparse/factorize/ltl.hpp"
#include "korvane_math/lane3.hpp"
#include "korvane_math/lane_arrays.hpp"
#include "korvane_math/wide.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/ancestor_sets.hpp"
#include "velorin_core/algorithm/impulse_method/solver/padded_lanes.hpp"

namespace velorin_core::algorithm::impulse_method::solver {

namespace {

using algebra_sparse::DenseMatrixViewMut;

void check_length(uint64_t left, uint64_t right) {
    if (left != right) velor_utils::fatal(fmt::format(fmt::runtime(constraint::kPerRowLengthMismatch), left, right));
}

// Lᵀ L of a k × k scratch copy of every block along its elimination tree (the copy holds
// the block's entries on each dof's ancestor chain, which is all of H's sparsity); body(block,
// factorisation) then inverts or solves with it.
template <class Body>
velor_utils::Result<void, MassMatrixError> for_each_factorised_block(const algebra_sparse::DiagonalBlockMatrixView& h,
                                                                     std::span<const uint64_t> elimination_tree,
                                                                     velor_utils::mem::ObjectPools& pools, Body body) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        const uint64_t k = h.block_size(b);
        const std::span<const uint64_t> tree = elimination_tree.subspan(h.row_offsets[b], k);
        // A path block's copy fills the whole lower triangle and the factorisation
        // clears the upper one, so only other blocks need a zeroed scratch.
        auto scratch = pools.take_scratch<float>(k * k);
        if (!algebra_sparse::EliminationTreeView{tree}.is_dense_path()) std::fill_n(scratch->begin(), k * k, 0.0f);
        const DenseMatrixViewMut factor = algebra_sparse::dense_view_mut(scratch->data(), k, k, k);
        algebra_sparse::EliminationTreeView{tree}.copy_matrix(h.view_block(b), factor, true);
        auto factorisation = algebra_sparse::ltl(factor, tree, k);
        if (!factorisation || !body(b, *factorisation)) return velor_utils::error(MassMatrixError{b});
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
    algebra_sparse::factorize::link_indices(block_tree, columns);
}

namespace {

// Force i of `damping`, whose Jacobian row is `row`. Inline: an actuator's row is one or a few
// entries, and the call cost more than its sums.
[[gnu::always_inline]] inline void add_damping_force(const algebra_sparse::DiagonalBlockMatrixViewMut& h,
                                                     std::span<uint64_t> elimination_tree, const DampingView& damping,
                                                     uint64_t i, const algebra_sparse::CsVecView& row, float timestep) {
    const float g = damping.coefficients[i];
    const uint64_t group = damping.articulation_indices[i];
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
        add_damping_force(h, elimination_tree, damping, i, damping.jacobian.vector(i), timestep);
    }
}

void ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<uint64_t> elimination_tree,
    const DampingView& damping, std::span<float> rhs, std::span<const float> velocity, float timestep) {
    for (uint64_t i = 0; i < damping.num_damping_forces(); ++i) {
        const float g = damping.coefficients[i];
        if (g == 0.0f) continue;
        const algebra_sparse::CsVecView row = damping.jacobian.vector(i);
        if (row.nnz() == 1) {
            // A joint's own damping: one dof, which links none in the tree; the same sums as below.
            const uint64_t group = damping.articulation_indices[i];
            const uint64_t c = row.indices[0];
            const float e = row.values[0];
            DenseMatrixViewMut block = h.view_block_mut(group);
            const float w = timestep * g;
            block(c, c) += w * e * e;
            const uint64_t dof = h.row_offsets[group] + c;
            const float s = 0.0f + e * velocity[dof];
            rhs[dof] -= g * e * s;
            continue;
        }
        add_damping_force(h, elimination_tree, damping, i, row, timestep);
        const uint64_t first = h.row_offsets[damping.articulation_indices[i]];
        float s = 0.0f;
        for (uint64_t k = 0; k < row.nnz(); ++k) s += row.values[k] * velocity[first + row.indices[k]];
        for (uint64_t k = 0; k < row.nnz(); ++k) rhs[first + row.indices[k]] -= g * row.values[k] * s;
    }
}

velor_utils::Result<void, MassMatrixError> invert_diag_inertia_matrix(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    velor_utils::mem::ObjectPools& pools) {
    return for_each_factorised_block(h, elimination_tree, pools,
                                     [&](uint64_t b, algebra_sparse::LtlFactorization& factorisation) {
                                         DenseMatrixViewMut block = h.view_block_mut(b);
                                         factorisation.inverse_to(block);
                                         return block.allFinite();
                                     });
}

namespace {

// Tree blocks that take ancestor sets are factored on lane rows of this length.
constexpr uint64_t kTreeLaneRows = kAncestorSetDofs;
static_assert(kKeptLaneRowFloats == kTreeLaneRows);
// Whether the factor leaves its lane rows for the final velocity's Lᵀ: with groups of four
// lanes the masked lane operations cost more than the walk up the parents.
constexpr bool kKeepsLaneRows = padded_lanes::kWidestLane >= 8;

// Lane l holds l, to test the lanes of group g against bits g · kWidth + l of an ancestor set.
template <class Types, uint64_t kWidth>
[[gnu::always_inline]] inline typename Types::Mask lane_numbers() {
    alignas(64) std::array<int32_t, kWidth> lane_index;
    for (uint64_t l = 0; l < kWidth; ++l) lane_index[l] = static_cast<int32_t>(l);
    typename Types::Mask lanes;
    std::memcpy(&lanes, lane_index.data(), sizeof lanes);
    return lanes;
}

// The factor and solve of solve_block_ltdl for a block of k ≤ kTreeLaneRows dofs whose
// parents come before their children, the same operations on the same entries in the same
// order: row a of the lower triangle (its entries up to the diagonal) is held as one padded
// lane row, so each descendant's pivot folds into it with one multiply-add over the row's
// lanes instead of a walk over a's own ancestors, whose every step waits on the load of the
// next parent. The folds into a row are taken when the row is pivoted, from its highest
// descendant down (the order the pivots, leaves first, give them), in registers, so the row is
// loaded and stored once. Lanes off a dof's ancestors are cleared before its row is used;
// those a fold writes past an ancestor's chain are never read. The factor goes to the lower
// triangle as the walk leaves it.
//
// Lᵀ y = x runs with the pivots: when dof a is pivoted, it takes the terms of x from its
// descendants in the same order. Once a row has been pivoted, its lanes take its entries of
// L, which the later folds and L x = y (from the root down) read.
bool solve_tree_in_lanes(float* __restrict const data, uint64_t stride, uint64_t k, const AncestorSets& ancestors,
                         const AncestorSets& descendants, float* __restrict const part,
                         float* __restrict const lane_rows) {
    using Row = padded_lanes::Column<kTreeLaneRows>;
    using Types = Row::Types;
    constexpr uint64_t kWidth = Row::kWidth;
    // The lower triangle row by row (the upper one may differ from its mirror in the last bits):
    // whole 4 × 4 blocks transposed where they lie inside the block, the last rows entry by entry.
    // Lanes past a row's diagonal are never read unmasked, so a diagonal block's upper half
    // comes along. Only the lane groups up to a row's diagonal are read: the copy writes every
    // lane up to the diagonal, and the rest of the diagonal's group is zeroed first (so no lane
    // that is read is left unset), not the whole array.
    alignas(64) std::array<std::array<float, kTreeLaneRows>, kTreeLaneRows> rows;
    for (uint64_t a = 0; a < k; ++a) Types::store(rows[a].data() + a / kWidth * kWidth, typename Types::Lanes{});
    const uint64_t whole = k / 4 * 4;
    for (uint64_t c0 = 0; c0 < whole; c0 += 4) {
        for (uint64_t a0 = c0; a0 < whole; a0 += 4) {
            std::array<padded_lanes::Lanes4, 4> columns;
            for (uint64_t j = 0; j < 4; ++j) columns[j] = korvane_math::lane3::load4(data + (c0 + j) * stride + a0);
            const std::array<padded_lanes::Lanes4, 4> block_rows = padded_lanes::transpose4(columns);
            for (uint64_t i = 0; i < 4; ++i) korvane_math::lane3::store4(rows[a0 + i].data() + c0, block_rows[i]);
        }
    }
    for (uint64_t c = 0; c < k; ++c) {
        for (uint64_t a = std::max(c, whole); a < k; ++a) rows[a][c] = data[c * stride + a];
    }
    alignas(64) std::array<float, kTreeLaneRows> x{};
    std::copy_n(part, k, x.data());
    const typename Types::Mask lanes = lane_numbers<Types, kWidth>();
    // Leaves first. Each dof takes its descendants' folds from the highest down (the order in
    // which their pivots, leaves first, would fold them into its row), summed in registers over
    // the lane groups up to its diagonal, then pivots. `folded` keeps each pivoted row masked to
    // the dof's ancestors (only the groups up to its parent, its highest ancestor, are written
    // and read), `rows` the multipliers.
    alignas(64) std::array<std::array<float, kTreeLaneRows>, kTreeLaneRows> folded;
    auto pivot_dof = [&]<uint64_t kGroups>(uint64_t a) __attribute__((always_inline)) {
        typename Types::Lanes value[kGroups];
        for (uint64_t g = 0; g < kGroups; ++g) value[g] = Types::load(rows[a].data() + g * kWidth);
        float xa = x[a];
        for_each_dof_down(descendants[a], [&](uint64_t i) {
            const float multiplier = rows[i][a];
            for (uint64_t g = 0; g < kGroups; ++g) {
                value[g] = value[g] - multiplier * Types::load(folded[i].data() + g * kWidth);
            }
            xa = xa - multiplier * x[i];
            data[a * stride + i] = multiplier;
        });
        for (uint64_t g = 0; g < kGroups; ++g) Types::store(rows[a].data() + g * kWidth, value[g]);
        const float pivot = rows[a][a];
        if (!(pivot > 0.0f)) return false;
        const float inverse = 1.0f / pivot;
        data[a * stride + a] = inverse;
        x[a] = xa;
        if (ancestors[a] == 0) return true;
        const uint64_t used = static_cast<uint64_t>(31 - std::countl_zero(ancestors[a])) / kWidth + 1;
        for (uint64_t g = 0; g < kGroups && g < used; ++g) {
            const auto bits = static_cast<int32_t>(ancestors[a] >> (g * kWidth));
            const typename Types::Mask keep = ((bits >> lanes) & 1) != 0;
            const auto kept =
                reinterpret_cast<typename Types::Lanes>(reinterpret_cast<typename Types::Mask>(value[g]) & keep);
            Types::store(folded[a].data() + g * kWidth, kept);
            const typename Types::Lanes multipliers = kept * inverse;
            Types::store(rows[a].data() + g * kWidth, multipliers);
            if (kKeepsLaneRows && lane_rows != nullptr)
                Types::store(lane_rows + a * kKeptLaneRowFloats + g * kWidth, multipliers);
        }
        return true;
    };
    for (uint64_t a = k; a-- > 0;) {
        bool pivoted = false;
        // An instance for each count of lane groups up to a's diagonal.
        padded_lanes::for_each_index<Row::kGroups>([&](auto index) {
            constexpr uint64_t kGroups = decltype(index)::value + 1;
            if (a / kWidth + 1 != kGroups) return true;
            pivoted = pivot_dof.template operator()<kGroups>(a);
            return false;
        });
        if (!pivoted) return false;
    }
    for (uint64_t i = 0; i < k; ++i) {
        float xi = x[i] * data[i * stride + i];
        const float* const multipliers = rows[i].data();
        for_each_dof_down(ancestors[i], [&](uint64_t a) { xi -= multipliers[a] * x[a]; });
        x[i] = xi;
        part[i] = xi;
        if (!std::isfinite(xi)) return false;
    }
    return true;
}

// x ← H⁻¹ x for block b through H = Lᵀ D L along the elimination tree, which H keeps
// (unit L below the diagonal, 1/D on it): no square root, one division per dof.
bool solve_block_ltdl(const algebra_sparse::DiagonalBlockMatrixViewMut& h, uint64_t b,
                      std::span<const uint64_t> elimination_tree, std::span<float> x, float* lane_rows) {
    using algebra_sparse::factorize::kNoParent;
    const uint64_t k = h.block_size(b);
    const uint64_t* parents = elimination_tree.data() + h.row_offsets[b];
    DenseMatrixViewMut block = h.view_block_mut(b);
    float* const data = block.data();
    const auto stride = static_cast<uint64_t>(block.outerStride());
    // Entry (r, c) of the lower triangle, c an ancestor of r (column-major storage).
    auto at = [data, stride](uint64_t r, uint64_t c) -> float& { return data[c * stride + r]; };
    float* const part = x.data() + h.row_offsets[b];
    AncestorSets descendants;
    AncestorSets ancestors{};
    if (take_descendant_sets(parents, k, descendants) && take_ancestor_sets(parents, k, ancestors)) {
        // The same factor and sweeps, each walk over a dof's ancestors taken from its set.
        return solve_tree_in_lanes(data, stride, k, ancestors, descendants, part,
                                   lane_rows == nullptr ? nullptr : lane_rows + h.row_offsets[b] * kKeptLaneRowFloats);
    }
    // Leaves first: each dof's pivot folds its row into its ancestors' rows.
    for (uint64_t i = k; i-- > 0;) {
        const float pivot = at(i, i);
        if (!(pivot > 0.0f)) return false;
        const float inverse = 1.0f / pivot;
        for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) {
            const float multiplier = at(i, a) * inverse;
            for (uint64_t c = a; c != kNoParent; c = parents[c]) at(a, c) -= multiplier * at(i, c);
            at(i, a) = multiplier;
        }
        at(i, i) = inverse;
    }
    for (uint64_t i = k; i-- > 0;) {
        const float xi = part[i];
        for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) part[a] -= at(i, a) * xi;
    }
    for (uint64_t i = 0; i < k; ++i) {
        float xi = part[i] * at(i, i);
        for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) xi -= at(i, a) * part[a];
        part[i] = xi;
        if (!std::isfinite(xi)) return false;
    }
    return true;
}

// Rows of the padded lane columns a chain of N dofs is held in: whole groups of the widest
// lanes up to 16 rows, whole groups of four where the target has no wider ones.
template <uint64_t N>
inline constexpr uint64_t kChainRows = N <= 4 || padded_lanes::kWidestLane == 4 ? (N + 3) / 4 * 4 : (N <= 8 ? 8 : 16);

// L x = y for a chain's kept factor (y in the lanes of x): L's column a is the block's
// column a below the diagonal, each row's terms summed from the root down. The last column
// has none, and every other one (kChainRows ≤ 2N) reads inside the block. False when x is
// not finite.
template <uint64_t N>
[[gnu::always_inline]] inline bool solve_short_chain_below(const float* __restrict const data,
                                                           padded_lanes::Column<kChainRows<N>> x,
                                                           float* __restrict const part) {
    using Column = padded_lanes::Column<kChainRows<N>>;
    static_assert(N == 1 || kChainRows<N> <= 2 * N);
    // Each solved entry is also worked out on its own, with the same operations as its lane,
    // so the next column's update waits on two scalar operations, not on the whole column.
    float xa = x.at(0);
#pragma GCC unroll 16
    for (uint64_t a = 0; a + 1 < N; ++a) {
        Column below = Column::load_from(data + a * N);
        below.keep_rows_between(a, N);
        const float next = x.at(a + 1) - xa * below.at(a + 1);
        x.subtract_scaled(xa, below);
        xa = next;
    }
    alignas(64) std::array<float, kChainRows<N>> values;
    x.store_to(values.data());
    korvane_math::lane_arrays::set_entries(
        std::span<float>(part, N), [](korvane_math::F32x4 v) { return v; }, values);
    // The lanes past N stay zero unless an entry before them is not finite: all are tested
    // (x · 0 is zero for a finite x).
    return !korvane_math::lane_arrays::any_entry([](korvane_math::F32x4 v) { return v * 0.0f != 0.0f; }, values);
}

// The tree walk above for a chain of N dofs (dof i's parent is i − 1), its shape known
// when compiled: each factor entry takes the same operations in the same order; L x = y
// sums each row's terms from the root down (as solve_short_chain_kept does). The block's
// columns are held in lane registers: column a's rows up to a (H's upper triangle, the
// mirror of row a, as every mass block is stored symmetric) take the eliminations, so each
// pivot updates every ancestor's row with one multiply-add of a column and costs one
// division, reading no entry back from memory. Lᵀ y = x runs on the same registers as the
// pivots go, L x = y on L's columns from the kept factor.
template <uint64_t N>
bool solve_short_chain_ltdl(float* __restrict const data, float* __restrict const part) {
    constexpr uint64_t kRows = kChainRows<N>;
    using Column = padded_lanes::Column<kRows>;
    std::array<Column, N> columns;
#pragma GCC unroll 16
    for (uint64_t a = 0; a < N; ++a) {
        // Whole lane groups where they stay inside the block, the last columns entry by entry.
        if (a * N + kRows <= N * N) {
            columns[a] = Column::load_from(data + a * N);
        } else {
            alignas(64) std::array<float, kRows> values{};
            for (uint64_t r = 0; r <= a; ++r) values[r] = data[a * N + r];
            columns[a] = Column::load_from(values.data());
        }
        columns[a].keep_rows_below(a + 1);
    }
    alignas(64) std::array<float, kRows> values{};
    for (uint64_t i = 0; i < N; ++i) values[i] = part[i];
    Column x = Column::load_from(values.data());
    Column inverse_pivots{};
    // Leaves first: pivot i folds its row into its ancestors' rows. The next pivot is also
    // worked out on its own, with the same operations as its lane, so the next division
    // waits on three scalar operations rather than on the whole column update.
    float pivot = data[(N - 1) * N + N - 1];
#pragma GCC unroll 16
    for (uint64_t back = 0; back < N; ++back) {
        const uint64_t i = N - 1 - back;
        if (!(pivot > 0.0f)) return false;
        const float inverse = 1.0f / pivot;
        Column row = columns[i];
        row.keep_rows_below(i);
        Column multipliers = row;
        multipliers.multiply_by(inverse);
        if (i > 0) pivot = columns[i - 1].at(i - 1) - (row.at(i - 1) * inverse) * row.at(i - 1);
#pragma GCC unroll 16
        for (uint64_t a = 0; a < i; ++a) {
            columns[a].subtract_scaled(multipliers.at(a), row);
            data[a * N + i] = multipliers.at(a);
        }
        data[i * N + i] = inverse;
        inverse_pivots.set(i, inverse);
        x.subtract_scaled(x.at(i), multipliers);
    }
    x.multiply(inverse_pivots);
    return solve_short_chain_below<N>(data, x, part);
}

// x ← H⁻¹ x with the factor solve_short_chain_ltdl<N> left in the block, the same
// operations in the same order: Lᵀ y = x entry by entry from the leaves up (a zero entry, most
// of a row's Jᵀ, adds nothing), then L x = y on the lanes.
template <uint64_t N>
void solve_short_chain_kept(const float* __restrict const data, float* __restrict const part) {
    for (uint64_t i = N; i-- > 0;) {
        const float xi = part[i];
        if (xi == 0.0f) continue;
        for (uint64_t a = 0; a < i; ++a) part[a] -= data[a * N + i] * xi;
    }
    alignas(64) std::array<float, kChainRows<N>> values{};
    for (uint64_t i = 0; i < N; ++i) values[i] = part[i] * data[i * N + i];
    solve_short_chain_below<N>(data, padded_lanes::Column<kChainRows<N>>::load_from(values.data()), part);
}

// Chains up to this many dofs take an instance of solve_short_chain_ltdl.
constexpr uint64_t kShortChainMaximum = 12;

template <uint64_t... N>
constexpr auto short_chain_solvers(std::integer_sequence<uint64_t, N...>) {
    return std::array<bool (*)(float*, float*), sizeof...(N)>{&solve_short_chain_ltdl<N + 1>...};
}
constexpr auto kShortChainSolvers = short_chain_solvers(std::make_integer_sequence<uint64_t, kShortChainMaximum>{});

template <uint64_t... N>
constexpr auto short_chain_kept_solvers(std::integer_sequence<uint64_t, N...>) {
    return std::array<void (*)(const float*, float*), sizeof...(N)>{&solve_short_chain_kept<N + 1>...};
}
constexpr auto kShortChainKeptSolvers =
    short_chain_kept_solvers(std::make_integer_sequence<uint64_t, kShortChainMaximum>{});

bool is_chain(std::span<const uint64_t> parents) {
    bool chain = parents.empty() || parents[0] == algebra_sparse::factorize::kNoParent;
    for (uint64_t i = 1; i < parents.size(); ++i) chain &= parents[i] == i - 1;
    return chain;
}

// Whether block b takes its instance of solve_short_chain_ltdl: a chain of at most
// kShortChainMaximum dofs (blocks are stored with stride = their size).
bool takes_short_chain(const algebra_sparse::DiagonalBlockMatrixView& h, uint64_t b,
                       std::span<const uint64_t> elimination_tree) {
    const uint64_t k = h.block_size(b);
    return k >= 1 && k <= kShortChainMaximum && is_chain(elimination_tree.subspan(h.row_offsets[b], k));
}

// solve_block_ltdl, short chains through their unrolled instance (the same factor left in H).
bool solve_block_kept(const algebra_sparse::DiagonalBlockMatrixViewMut& h, uint64_t b,
                      std::span<const uint64_t> elimination_tree, std::span<float> x, float* lane_rows = nullptr) {
    if (takes_short_chain(h, b, elimination_tree)) {
        return kShortChainSolvers[h.block_size(b) - 1](h.view_block_mut(b).data(), x.data() + h.row_offsets[b]);
    }
    return solve_block_ltdl(h, b, elimination_tree, x, lane_rows);
}

// x ← H⁻¹ x for block b when every dof is an ancestor of the ones after it (a single
// chain, all of H filled): H = L D Lᵀ from the first dof down, which H keeps (unit L
// below the diagonal, 1/D on it); every update runs down a contiguous column.
// y[r] −= a·x[r] for r < n, four lanes at a time (the same floats as one by one).
void subtract_scaled(float* __restrict y, const float* __restrict x, float a, uint64_t n) {
    const korvane_math::F32x4 a4 = korvane_math::splat(a);
    uint64_t r = 0;
    for (; r + 4 <= n; r += 4) {
        korvane_math::lane3::store4(y + r, korvane_math::lane3::load4(y + r) - a4 * korvane_math::lane3::load4(x + r));
    }
    for (; r < n; ++r) y[r] -= a * x[r];
}

bool solve_block_chain_ldlt(const algebra_sparse::DiagonalBlockMatrixViewMut& h, uint64_t b, std::span<float> x) {
    const uint64_t k = h.block_size(b);
    DenseMatrixViewMut block = h.view_block_mut(b);
    float* const data = block.data();
    const auto stride = static_cast<uint64_t>(block.outerStride());
    for (uint64_t j = 0; j < k; ++j) {
        float* const pivot_column = data + j * stride;
        const float pivot = pivot_column[j];
        if (!(pivot > 0.0f)) return false;
        const float inverse = 1.0f / pivot;
        for (uint64_t c = j + 1; c < k; ++c) {
            float* const column = data + c * stride;
            const float multiplier = pivot_column[c] * inverse;
            subtract_scaled(column + c, pivot_column + c, multiplier, k - c);
        }
        for (uint64_t r = j + 1; r < k; ++r) pivot_column[r] *= inverse;
        pivot_column[j] = inverse;
    }
    float* const part = x.data() + h.row_offsets[b];
    for (uint64_t j = 0; j < k; ++j) {
        const float* const column = data + j * stride;
        subtract_scaled(part + j + 1, column + j + 1, part[j], k - j - 1);
    }
    for (uint64_t j = k; j-- > 0;) {
        const float* const column = data + j * stride;
        float xj = part[j] * column[j];
        for (uint64_t r = j + 1; r < k; ++r) xj -= column[r] * part[r];
        part[j] = xj;
        if (!std::isfinite(xj)) return false;
    }
    return true;
}

}  // namespace

velor_utils::Result<void, MassMatrixError> solve_diag_inertia_matrix_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    std::span<float> x) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        if (!solve_block_kept(h, b, elimination_tree, x)) return velor_utils::error(MassMatrixError{b});
    }
    return {};
}

velor_utils::Result<void, MassMatrixError> solve_diag_inertia_matrix_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree, std::span<float> x,
    std::span<float> lane_rows) {
    check_length(lane_rows.size(), h.nrows() * kKeptLaneRowFloats);
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        if (!solve_block_kept(h, b, elimination_tree, x, lane_rows.data())) {
            return velor_utils::error(MassMatrixError{b});
        }
    }
    return {};
}

namespace {

// Block b of the kept factor: its entries (r, c), c an ancestor of r, its parents and its
// part of x.
struct KeptBlock {
    const float* data;
    uint64_t stride;
    const uint64_t* parents;
    uint64_t size;

    KeptBlock(const algebra_sparse::DiagonalBlockMatrixView& h, std::span<const uint64_t> elimination_tree, uint64_t b)
        : parents(elimination_tree.data() + h.row_offsets[b]), size(h.block_size(b)) {
        const algebra_sparse::DenseMatrixView block = h.view_block(b);
        data = block.data();
        stride = static_cast<uint64_t>(block.outerStride());
    }
    float at(uint64_t r, uint64_t c) const { return data[c * stride + r]; }

    // How the strip solver below reaches each dof's terms.
    enum class Walk : uint8_t { kChain, kDescendants, kParents };
    // Lᵀ Y = X from the leaves up, X's dof i in row i of `width` floats (whole lane groups);
    // rows from `end` on are zero, and a dof's ancestors come before it, so they stay zero.
    // Each lane is solved on its own, so the rows are taken in strips of up to
    // kMaxFixedRowWidth floats, each by an instance of its width, whose row updates are whole
    // lane registers with no loop over the groups.
    void solve_transposed_unit(float* rows, uint64_t width, uint64_t end) const {
        end = std::min(size, end);
        // A chain needs no sets; other blocks of up to kAncestorSetDofs dofs take descendant sets.
        const bool chain = is_chain({parents, size});
        AncestorSets descendants;
        const bool in_sets = !chain && take_descendant_sets(parents, size, descendants);
        const Walk walk = chain ? Walk::kChain : (in_sets ? Walk::kDescendants : Walk::kParents);
        for (uint64_t first = 0; first < width; first += kMaxFixedRowWidth) {
            const uint64_t strip = std::min(kMaxFixedRowWidth, width - first);
            kFixedRowSolvers[strip / 4 - 1](*this, walk, descendants, rows + first, width, end);
        }
    }
    // The same for a strip of kWidth floats of rows `row_stride` floats apart. A chain (dof
    // i's parent is i − 1) goes a dof at a time from the leaf up: dof a takes the terms of
    // the dofs after it in the same order, summed in lane registers, its factor entries one
    // run of column a.
    template <uint64_t kWidth>
    static void solve_transposed_unit_fixed(const KeptBlock& block, Walk walk, const AncestorSets& descendants,
                                            float* rows, uint64_t row_stride, uint64_t end) {
        using algebra_sparse::factorize::kNoParent;
        using Row = padded_lanes::Column<kWidth>;
        if (walk == Walk::kChain) {
            for (uint64_t a = end; a-- > 0;) {
                const float* const column = block.data + a * block.stride;
                Row value = Row::load_from(rows + a * row_stride);
                for (uint64_t i = end - 1; i > a; --i) {
                    value.subtract_scaled(column[i], Row::load_from(rows + i * row_stride));
                }
                value.store_to(rows + a * row_stride);
            }
            return;
        }
        if (walk == Walk::kDescendants) {
            // Dof a takes the terms of its descendants below `end` in the same order (from the
            // highest down) as the walk from each of them would give them, summed in lane
            // registers; its factor entries are column a.
            const uint32_t below_end = dofs_below(end);
            for (uint64_t a = end; a-- > 0;) {
                const uint32_t terms = descendants[a] & below_end;
                if (terms == 0) continue;
                const float* const column = block.data + a * block.stride;
                Row value = Row::load_from(rows + a * row_stride);
                for_each_dof_down(terms, [&](uint64_t i) {
                    value.subtract_scaled(column[i], Row::load_from(rows + i * row_stride));
                });
                value.store_to(rows + a * row_stride);
            }
            return;
        }
        for (uint64_t i = end; i-- > 0;) {
            const Row below = Row::load_from(rows + i * row_stride);
            for (uint64_t a = block.parents[i]; a != kNoParent; a = block.parents[a]) {
                Row row = Row::load_from(rows + a * row_stride);
                row.subtract_scaled(block.at(i, a), below);
                row.store_to(rows + a * row_stride);
            }
        }
    }
    static constexpr uint64_t kMaxFixedRowWidth = 64;
    using FixedRowSolver = void (*)(const KeptBlock&, Walk, const AncestorSets&, float*, uint64_t, uint64_t);
    template <uint64_t... kGroups>
    static constexpr std::array<FixedRowSolver, sizeof...(kGroups)> fixed_row_solvers(
        std::integer_sequence<uint64_t, kGroups...>) {
        return {&solve_transposed_unit_fixed<4 * (kGroups + 1)>...};
    }
    static const std::array<FixedRowSolver, kMaxFixedRowWidth / 4> kFixedRowSolvers;
    // Lᵀ y = x from the leaves up; a zero entry (most of a row's Jᵀ) adds nothing.
    void solve_transposed_unit(float* part) const {
        using algebra_sparse::factorize::kNoParent;
        for (uint64_t i = size; i-- > 0;) {
            const float xi = part[i];
            if (xi == 0.0f) continue;
            for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) part[a] -= at(i, a) * xi;
        }
    }
    // x ← L⁻¹ D⁻¹ y from the root down.
    void solve_scaled_unit(float* part) const {
        using algebra_sparse::factorize::kNoParent;
        for (uint64_t i = 0; i < size; ++i) {
            float xi = part[i] * at(i, i);
            for (uint64_t a = parents[i]; a != kNoParent; a = parents[a]) xi -= at(i, a) * part[a];
            part[i] = xi;
        }
    }
};

const std::array<KeptBlock::FixedRowSolver, KeptBlock::kMaxFixedRowWidth / 4> KeptBlock::kFixedRowSolvers =
    KeptBlock::fixed_row_solvers(std::make_integer_sequence<uint64_t, KeptBlock::kMaxFixedRowWidth / 4>{});

}  // namespace

void solve_with_kept_factor(const algebra_sparse::DiagonalBlockMatrixView& h,
                            std::span<const uint64_t> elimination_tree, std::span<float> x) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        float* const part = x.data() + h.row_offsets[b];
        if (takes_short_chain(h, b, elimination_tree)) {
            kShortChainKeptSolvers[h.block_size(b) - 1](h.view_block(b).data(), part);
            continue;
        }
        const KeptBlock block(h, elimination_tree, b);
        block.solve_transposed_unit(part);
        block.solve_scaled_unit(part);
    }
}

namespace {

// Lᵀ y = x for a tree block from its lane rows (row i of L on i's ancestors' lanes), leaves
// first: a non-zero x_i moves its ancestors' entries in one lane operation, each the same
// subtraction in the same order as KeptBlock::solve_transposed_unit's walk.
void solve_transposed_in_lanes(const float* __restrict lane_rows, const AncestorSets& ancestors, uint64_t k,
                               float* __restrict part) {
    using Row = padded_lanes::Column<kTreeLaneRows>;
    using Types = Row::Types;
    constexpr uint64_t kWidth = Row::kWidth;
    alignas(64) std::array<float, kTreeLaneRows> x{};
    std::copy_n(part, k, x.data());
    const typename Types::Mask lanes = lane_numbers<Types, kWidth>();
    for (uint64_t i = k; i-- > 0;) {
        const float xi = x[i];
        if (xi == 0.0f || ancestors[i] == 0) continue;
        const uint64_t used = static_cast<uint64_t>(31 - std::countl_zero(ancestors[i])) / kWidth + 1;
        const float* const row = lane_rows + i * kKeptLaneRowFloats;
        for (uint64_t g = 0; g < used; ++g) {
            const auto bits = static_cast<int32_t>(ancestors[i] >> (g * kWidth));
            const typename Types::Mask keep = ((bits >> lanes) & 1) != 0;
            const typename Types::Lanes moved = Types::load(x.data() + g * kWidth);
            Types::store(x.data() + g * kWidth, keep ? moved - Types::load(row + g * kWidth) * xi : moved);
        }
    }
    std::copy_n(x.data(), k, part);
}

}  // namespace

void solve_with_kept_factor(const algebra_sparse::DiagonalBlockMatrixView& h,
                            std::span<const uint64_t> elimination_tree, std::span<float> x,
                            std::span<const float> lane_rows) {
    check_length(lane_rows.size(), h.nrows() * kKeptLaneRowFloats);
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        const uint64_t first = h.row_offsets[b];
        float* const part = x.data() + first;
        if (takes_short_chain(h, b, elimination_tree)) {
            kShortChainKeptSolvers[h.block_size(b) - 1](h.view_block(b).data(), part);
            continue;
        }
        const KeptBlock block(h, elimination_tree, b);
        // The blocks whose factor solve_tree_in_lanes formed have their lane rows (with wide lanes).
        AncestorSets ancestors;
        if (kKeepsLaneRows && take_ancestor_sets(block.parents, block.size, ancestors)) {
            solve_transposed_in_lanes(lane_rows.data() + first * kKeptLaneRowFloats, ancestors, block.size, part);
        } else {
            block.solve_transposed_unit(part);
        }
        block.solve_scaled_unit(part);
    }
}

void solve_kept_factor_transposed_unit(const algebra_sparse::DiagonalBlockMatrixView& h,
                                       std::span<const uint64_t> elimination_tree, std::span<float> rows,
                                       uint64_t width, uint64_t end) {
    if (width % 4 != 0 || rows.size() != h.nrows() * width) {
        velor_utils::fatal(
            fmt::format(fmt::runtime(constraint::kPerRowLengthMismatch), rows.size(), h.nrows() * width));
    }
    for (uint64_t b = 0; b < h.num_blocks() && h.row_offsets[b] < end; ++b) {
        const uint64_t first = h.row_offsets[b];
        KeptBlock(h, elimination_tree, b).solve_transposed_unit(rows.data() + first * width, width, end - first);
    }
}

void kept_factor_inverse_pivots(const algebra_sparse::DiagonalBlockMatrixView& h, std::span<float> out) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        const algebra_sparse::DenseMatrixView block = h.view_block(b);
        const uint64_t first = h.row_offsets[b];
        for (uint64_t i = 0; i < h.block_size(b); ++i) {
            const auto ii = static_cast<Eigen::Index>(i);
            out[first + i] = block(ii, ii);
        }
    }
}

velor_utils::Result<void, MassMatrixError> solve_free_motion_in_place(
    const algebra_sparse::DiagonalBlockMatrixViewMut& h, std::span<const uint64_t> elimination_tree,
    std::span<float> x) {
    for (uint64_t b = 0; b < h.num_blocks(); ++b) {
        const uint64_t k = h.block_size(b);
        const std::span<const uint64_t> parents = elimination_tree.subspan(h.row_offsets[b], k);
        bool solved = false;
        if (k > kShortChainMaximum && algebra_sparse::EliminationTreeView{parents}.is_dense_path()) {
            // Long chains sweep contiguous columns; shorter ones run faster through the tree walk.
            solved = solve_block_chain_ldlt(h, b, x);
        } else {
            solved = solve_block_kept(h, b, elimination_tree, x);
        }
        if (!solved) return velor_utils::error(MassMatrixError{b});
    }
    return {};
}

void scale_add_diag_elements(algebra_sparse::DenseMatrixViewMut a, std::span<const float> scale,
                             std::span<const float> add) {
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        a(i, i) = a(i, i) * scale[static_cast<uint64_t>(i)] + add[static_cast<uint64_t>(i)];
    }
}

void regularise_unilateral_diagonal(algebra_sparse::DenseMatrixViewMut a, uint64_t first,
                                    const constraint::UnilateralConstraintsView& rows) {
    for (uint64_t i = 0; i < rows.nrows(); ++i) {
        const auto r = static_cast<Eigen::Index>(first + i);
        a(r, r) = constraint::regularised_diagonal(a(r, r), rows.inv_eff_mass_scale[i], rows.inv_eff_mass_add[i],
                                                   rows.inv_mass_reference[i]);
    }
}

void free_motion_force(const ImpulseDynamicSystem& system, std::span<float> rhs) {
    const std::span<const float> explicit_acceleration = system.explicit_acceleration;
    // Prescribed accelerations are rare: without them M a is zero and costs no product.
    if (!korvane_math::lane_arrays::any_nonzero(explicit_acceleration)) {
        korvane_math::lane_arrays::set_entries(
            rhs, [](korvane_math::F32x4 f, korvane_math::F32x4 c) { return f - c; }, system.explicit_force,
            system.bias_force);
    } else {
        algebra_sparse::mul_bd_vec(system.mass, explicit_acceleration, rhs);
        for (uint64_t i = 0; i < rhs.size(); ++i) rhs[i] += system.explicit_force[i] - system.bias_force[i];
    }
}

void prepare_free_motion(ImpulseDynamicSystem& system, std::span<float> rhs) {
    const float h = system.timestep;
    free_motion_force(system, rhs);
    if (system.joint_damping) {
        ImpulseDynamicSystem::apply_joint_damping_with_acceleration_rhs(system.mass, rhs, system.velocity,
                                                                        *system.joint_damping, h);
    }
    if (system.damping.num_damping_forces() > 0) {
        ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(system.mass, system.elimination_tree,
                                                                              system.damping, rhs, system.velocity, h);
    }
}

void add_free_velocity(std::span<const float> velocity, float timestep, std::span<float> free_velocity) {
    for (uint64_t i = 0; i < free_velocity.size(); ++i) free_velocity[i] = velocity[i] + timestep * free_velocity[i];
}

void skip_island_for_mass_matrix(ImpulseDynamicSystem& system, common::IslandSolveResult& result) {
    std::fill(system.acceleration.begin(), system.acceleration.end(), 0.0f);
    result.mass_not_positive_definite = true;
    result.equality.discoverage = true;
    result.unilateral.discoverage = true;
}

bool invert_to_free_velocity(ImpulseDynamicSystem& system, std::span<const float> rhs, std::span<float> free_velocity,
                             common::IslandSolveResult& result) {
    const auto inverted = invert_diag_inertia_matrix(system.mass, system.elimination_tree, *system.pools);
    if (!inverted) {
        skip_island_for_mass_matrix(system, result);
        return false;
    }
    algebra_sparse::mul_bd_vec(system.mass, rhs, free_velocity);
    add_free_velocity(system.velocity, system.timestep, free_velocity);
    return true;
}

void write_velocity_state(std::span<float> velocity, std::span<float> acceleration, std::span<const float> new_velocity,
                          float timestep) {
    if (velocity.size() < new_velocity.size() || acceleration.size() < new_velocity.size()) {
        velor_utils::fatal(algebra_sparse::kMatrixIndexOutOfBounds);
    }
    for (uint64_t i = 0; i < new_velocity.size(); ++i) {
        acceleration[i] = (new_velocity[i] - velocity[i]) / timestep;
        velocity[i] = new_velocity[i];
    }
}

}  // namespace velorin_core::algorithm::impulse_method::solver
