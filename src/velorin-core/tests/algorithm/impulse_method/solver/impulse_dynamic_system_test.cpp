#include "velorin_core/algorithm/impulse_method/solver/impulse_dynamic_system.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "velor_utils/fatal.hpp"

namespace velorin_core::algorithm::impulse_method::solver {
namespace {

constexpr uint64_t kRoot = kNoParent;

TEST(EliminationTree, LinkPutsARowsColumnsOnOneChain) {
    struct Case {
        std::vector<uint64_t> tree;
        std::vector<uint64_t> columns;
        std::vector<uint64_t> expected;
    };
    const std::vector<Case> cases = {
        {{kRoot, 0, 1}, {0, 2}, {kRoot, 0, 1}},              // already on one chain: unchanged
        {{kRoot, kRoot, kRoot}, {0, 2}, {kRoot, kRoot, 0}},  // a root gets the lower column as parent
        {{kRoot, 0, 0}, {1, 2}, {kRoot, 0, 1}},              // parent 0 lies below 1: 2 is spliced under 1
        {{kRoot, kRoot, 1}, {0, 2}, {kRoot, 0, 1}},          // parent 1 lies between: 1 is spliced under 0
        {{kRoot, kRoot}, {1}, {kRoot, kRoot}},               // a single entry changes nothing
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> tree = c.tree;
        link_elimination_tree(tree, c.columns);
        EXPECT_EQ(tree, c.expected);
    }
}

struct TwoGroups {
    // Group 0: one dof of mass 2. Group 1: two dofs, diag(1, 4), no coupling.
    std::vector<float> values{2.0f, 1.0f, 0.0f, 0.0f, 4.0f};
    std::vector<uint64_t> rows{0, 1, 3};
    std::vector<uint64_t> elements{0, 1, 5};
    std::vector<uint64_t> row_to_block{0, 1, 1};
    std::vector<uint64_t> tree{kRoot, kRoot, kRoot};

    algebra_sparse::DiagonalBlockMatrixViewMut view() { return {values, rows, elements, row_to_block}; }
};

TEST(GeneralizedDamping, AddsHgJtJToItsGroupAndLinksOnlyThatGroupsTree) {
    TwoGroups m;
    algebra_sparse::CsVecSet rows;
    {
        auto builder = rows.builder(2, 0.0f);
        builder.push(0, 1.0f);
        builder.push(1, 2.0f);
    }
    {
        auto builder = rows.builder(2, 0.0f);  // coefficient 0: changes nothing
        builder.push(0, 5.0f);
        builder.push(1, 5.0f);
    }
    const std::vector<uint64_t> groups{1, 1};
    const std::vector<float> coefficients{3.0f, 0.0f};
    const DampingView damping{rows.view(), groups, coefficients};
    damping.validate(2);
    ImpulseDynamicSystem::apply_generalized_damping(m.view(), m.tree, damping, 0.5f);
    // w = h g = 1.5; B += 1.5 · [1 2; 2 4]
    EXPECT_EQ(m.values, (std::vector<float>{2.0f, 2.5f, 3.0f, 3.0f, 10.0f}));
    EXPECT_EQ(m.tree, (std::vector<uint64_t>{kRoot, kRoot, 0}));

    const std::vector<uint64_t> bad_group{2, 1};
    EXPECT_THROW((DampingView{rows.view(), bad_group, coefficients}.validate(2)), velor_utils::FatalError);
}

TEST(GeneralizedDamping, RightHandSideTerm) {
    TwoGroups m;
    algebra_sparse::CsVecSet rows;
    {
        auto builder = rows.builder(2, 0.0f);
        builder.push(0, 1.0f);
        builder.push(1, -1.0f);
    }
    const std::vector<uint64_t> groups{1};
    const std::vector<float> coefficients{2.0f};
    std::vector<float> rhs{0.0f, 0.0f, 0.0f};
    const std::vector<float> velocity{9.0f, 3.0f, 1.0f};
    ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(
        m.view(), m.tree, {rows.view(), groups, coefficients}, rhs, velocity, 0.1f);
    // s = 3 − 1 = 2; rhs −= g e s = ∓4
    EXPECT_EQ(rhs, (std::vector<float>{0.0f, -4.0f, 4.0f}));
}

// A joint's own damping is a term of one dof: its mass and force terms land on that dof alone
// (in its group's block, at the group's offset) and link nothing in the tree.
TEST(GeneralizedDamping, OneEntryTermsTouchOnlyTheirDof) {
    TwoGroups m;
    algebra_sparse::CsVecSet rows;
    {
        auto builder = rows.builder(1, 0.0f);
        builder.push(0, 2.0f);
    }
    {
        auto builder = rows.builder(2, 0.0f);
        builder.push(1, -1.0f);
    }
    const std::vector<uint64_t> groups{0, 1};
    const std::vector<float> coefficients{2.0f, 4.0f};
    std::vector<float> rhs{1.0f, 1.0f, 1.0f};
    const std::vector<float> velocity{3.0f, 5.0f, 0.5f};
    ImpulseDynamicSystem::apply_generalized_damping_with_acceleration_rhs(
        m.view(), m.tree, {rows.view(), groups, coefficients}, rhs, velocity, 0.5f);
    // Group 0: h g e² = 4, s = e v = 6, rhs −= g e s = 24. Group 1, its dof 1 (dof 2):
    // h g e² = 2, s = −0.5, rhs −= g e s = 2.
    EXPECT_EQ(m.values, (std::vector<float>{6.0f, 1.0f, 0.0f, 0.0f, 6.0f}));
    EXPECT_EQ(rhs, (std::vector<float>{-23.0f, 1.0f, -1.0f}));
    EXPECT_EQ(m.tree, (std::vector<uint64_t>{kRoot, kRoot, kRoot}));
}

TEST(JointDamping, RateScalesTheDiagonalInertia) {
    TwoGroups m;
    const std::vector<float> rates{10.0f, 0.0f, 1.0f};
    ImpulseDynamicSystem::apply_joint_damping(m.view(), rates, 0.1f);
    EXPECT_FLOAT_EQ(m.values[0], 4.0f);  // m (1 + h c)
    EXPECT_FLOAT_EQ(m.values[1], 1.0f);
    EXPECT_FLOAT_EQ(m.values[4], 4.4f);
}

TEST(BlockInverse, InvertsEachBlockAndReportsANonPositiveDefiniteOne) {
    TwoGroups m;
    velor_utils::mem::ObjectPools pools;
    ASSERT_TRUE(invert_diag_inertia_matrix(m.view(), m.tree, pools).has_value());
    EXPECT_FLOAT_EQ(m.values[0], 0.5f);
    EXPECT_FLOAT_EQ(m.values[4], 0.25f);

    TwoGroups negative;
    negative.values[4] = -1.0f;  // reachable only through negative damping
    const auto result = invert_diag_inertia_matrix(negative.view(), negative.tree, pools);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().block, 1u);
}

// The tree factor kept by callers that reuse it, and the free-motion solve (which sweeps long
// chains as columns).
using BlockSolve = velor_utils::Result<void, MassMatrixError> (*)(const algebra_sparse::DiagonalBlockMatrixViewMut&,
                                                                  std::span<const uint64_t>, std::span<float>);
const std::vector<std::pair<const char*, BlockSolve>> kBlockSolves = {{"kept", &solve_diag_inertia_matrix_in_place},
                                                                      {"free motion", &solve_free_motion_in_place}};

TEST(BlockSolveInPlace, SolvesEachBlockOnItsOwnStorageAndReportsANonPositiveDefiniteOne) {
    for (const auto& [name, solve_in_place] : kBlockSolves) {
        SCOPED_TRACE(name);
        TwoGroups solve;
        std::vector<float> x{1.0f, 1.0f, 1.0f};
        ASSERT_TRUE(solve_in_place(solve.view(), solve.tree, x).has_value());
        EXPECT_EQ(x, (std::vector<float>{0.5f, 1.0f, 0.25f}));

        // A coupled chain block [4 2; 2 3] (dof 1 below dof 0), both triangles stored:
        // H⁻¹ = [3 −2; −2 4] / 8.
        std::vector<float> values{4.0f, 2.0f, 2.0f, 3.0f};
        const std::vector<uint64_t> rows{0, 2};
        const std::vector<uint64_t> elements{0, 4};
        const std::vector<uint64_t> row_to_block{0, 0};
        const std::vector<uint64_t> tree{kRoot, 0};
        std::vector<float> y{1.0f, 1.0f};
        ASSERT_TRUE(solve_in_place({values, rows, elements, row_to_block}, tree, y).has_value());
        EXPECT_FLOAT_EQ(y[0], 0.125f);
        EXPECT_FLOAT_EQ(y[1], 0.25f);

        TwoGroups negative;
        negative.values[4] = -1.0f;
        std::vector<float> z{1.0f, 1.0f, 1.0f};
        const auto result = solve_in_place(negative.view(), negative.tree, z);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().block, 1u);
    }
}

// H x = b holds for a branched block (dofs 1 and 2 both below 0, dof 3 below 1) whose
// entries off the ancestor chains are zero, as a tree's mass matrix has them, and for
// single chains short and long (each short length has its own unrolled kernel, whose lane
// groups end inside or past the block).
TEST(BlockSolveInPlace, TreeAndLongChainBlocksSolveTheSystem) {
    struct Case {
        algebra_sparse::DenseMatrix h;
        std::vector<uint64_t> tree;
    };
    std::vector<Case> cases;
    cases.push_back({algebra_sparse::DenseMatrix{{5.0f, 1.0f, 0.5f, 0.25f},
                                                 {1.0f, 4.0f, 0.0f, 0.75f},
                                                 {0.5f, 0.0f, 3.0f, 0.0f},
                                                 {0.25f, 0.75f, 0.0f, 2.0f}},
                     {kRoot, 0, 0, 1}});
    std::vector<Eigen::Index> lengths{13, 24};
    for (Eigen::Index length = 1; length <= 12; ++length) lengths.push_back(length);
    for (const Eigen::Index length : lengths) {
        Case chain{algebra_sparse::DenseMatrix(length, length), {kRoot}};
        for (Eigen::Index r = 0; r < length; ++r) {
            for (Eigen::Index c = 0; c < length; ++c)
                chain.h(r, c) = r == c ? 8.0f : 1.0f / static_cast<float>(1 + r + c);
            if (r > 0) chain.tree.push_back(static_cast<uint64_t>(r - 1));
        }
        cases.push_back(chain);
    }
    for (const auto& [name, solve_in_place] : kBlockSolves) {
        SCOPED_TRACE(name);
        for (const Case& c : cases) {
            const auto n = static_cast<uint64_t>(c.h.rows());
            SCOPED_TRACE(n);
            std::vector<float> values(c.h.data(), c.h.data() + n * n);
            const std::vector<uint64_t> rows{0, n};
            const std::vector<uint64_t> elements{0, n * n};
            const std::vector<uint64_t> row_to_block(n, 0);
            std::vector<float> b(n);
            for (uint64_t i = 0; i < n; ++i) b[i] = 1.0f - 0.25f * static_cast<float>(i % 5);
            std::vector<float> x = b;
            ASSERT_TRUE(solve_in_place({values, rows, elements, row_to_block}, c.tree, x).has_value());
            for (uint64_t r = 0; r < n; ++r) {
                float hx = 0.0f;
                for (uint64_t k = 0; k < n; ++k)
                    hx += c.h(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) * x[k];
                EXPECT_NEAR(hx, b[r], 1e-5f) << "row " << r;
            }
        }
    }
}

// Branched trees as a legged robot's mass block has them (a floating base's six dofs on one
// chain, limbs below it) factor and solve to the bit as a walk over each dof's ancestors
// does, from the lower triangle alone: the upper one is stored off its mirror in the last
// bits, as a mass matrix's can be. Blocks up to 32 dofs and one past that, and a dof whose
// parent is not the one just before it.
TEST(BlockSolveInPlace, BranchedTreesMatchTheWalkOverAncestorsToTheBit) {
    auto limbs = [](uint64_t n) {
        std::vector<uint64_t> tree{kRoot};
        for (uint64_t i = 1; i < n; ++i) tree.push_back(i < 6 ? i - 1 : (i % 4 == 2 ? 5 : i - 1));
        return tree;
    };
    std::vector<std::vector<uint64_t>> trees{limbs(27), limbs(32), limbs(33), {kRoot, 0, 0, 1, 2, 1, kRoot, 6}};
    for (const std::vector<uint64_t>& tree : trees) {
        const uint64_t n = tree.size();
        SCOPED_TRACE(n);
        // Entries on the ancestor chains, zero off them; the diagonal dominates.
        std::vector<float> values(n * n, 0.0f);
        for (uint64_t r = 0; r < n; ++r) {
            values[r * n + r] = 6.0f + 0.1f * static_cast<float>(r % 7);
            for (uint64_t c = tree[r]; c != kRoot; c = tree[c]) {
                const float entry = 0.3f / static_cast<float>(1 + r - c) - 0.07f * static_cast<float>(c % 3);
                values[c * n + r] = entry;
                values[r * n + c] = std::nextafter(entry, 10.0f);
            }
        }
        std::vector<float> b(n);
        for (uint64_t i = 0; i < n; ++i) b[i] = 1.0f - 0.3f * static_cast<float>(i % 5);

        std::vector<float> walked = values;
        std::vector<float> expected = b;
        auto at = [&](uint64_t r, uint64_t c) -> float& { return walked[c * n + r]; };
        for (uint64_t i = n; i-- > 0;) {
            const float inverse = 1.0f / at(i, i);
            for (uint64_t a = tree[i]; a != kRoot; a = tree[a]) {
                const float multiplier = at(i, a) * inverse;
                for (uint64_t c = a; c != kRoot; c = tree[c]) at(a, c) -= multiplier * at(i, c);
                at(i, a) = multiplier;
            }
            at(i, i) = inverse;
        }
        for (uint64_t i = n; i-- > 0;) {
            for (uint64_t a = tree[i]; a != kRoot; a = tree[a]) expected[a] -= at(i, a) * expected[i];
        }
        for (uint64_t i = 0; i < n; ++i) {
            float xi = expected[i] * at(i, i);
            for (uint64_t a = tree[i]; a != kRoot; a = tree[a]) xi -= at(i, a) * expected[a];
            expected[i] = xi;
        }

        const std::vector<uint64_t> rows{0, n};
        const std::vector<uint64_t> elements{0, n * n};
        const std::vector<uint64_t> row_to_block(n, 0);
        std::vector<float> laned = values;
        std::vector<float> x = b;
        ASSERT_TRUE(solve_diag_inertia_matrix_in_place({values, rows, elements, row_to_block}, tree, x).has_value());
        EXPECT_EQ(x, expected);
        // The factor's lane rows, kept for a later solve, leave the same factor and give that
        // solve the same bits (right-hand sides with zero entries, which the solve passes over).
        std::vector<float> lane_rows(n * kKeptLaneRowFloats);
        std::vector<float> x_laned = b;
        ASSERT_TRUE(solve_diag_inertia_matrix_in_place({laned, rows, elements, row_to_block}, tree, x_laned, lane_rows)
                        .has_value());
        EXPECT_EQ(x_laned, x);
        EXPECT_EQ(laned, values);
        std::vector<float> sparse = b;
        for (uint64_t i = 0; i < n; i += 3) sparse[i] = i % 2 == 0 ? 0.0f : -0.0f;
        for (const std::vector<float>& rhs : {b, sparse}) {
            std::vector<float> walked_kept = rhs;
            std::vector<float> from_lanes = rhs;
            solve_with_kept_factor({values, rows, elements, row_to_block}, tree, walked_kept);
            solve_with_kept_factor({values, rows, elements, row_to_block}, tree, from_lanes, lane_rows);
            for (uint64_t i = 0; i < n; ++i) {
                EXPECT_EQ(std::bit_cast<uint32_t>(from_lanes[i]), std::bit_cast<uint32_t>(walked_kept[i])) << i;
            }
        }
        for (uint64_t r = 0; r < n; ++r) {
            EXPECT_EQ(values[r * n + r], walked[r * n + r]) << "pivot " << r;
            for (uint64_t c = tree[r]; c != kRoot; c = tree[c])
                EXPECT_EQ(values[c * n + r], walked[c * n + r]) << r << " " << c;
        }
        // Y = L⁻ᵀ X over the kept factor for rows of several lanes (zeros among them, dofs from
        // `end` on zero), to the bit as the walk from each dof up its parents.
        for (const uint64_t width : {8u, 24u, 32u}) {
            for (const uint64_t end : {n, n - 3}) {
                SCOPED_TRACE(width * 100 + end);
                std::vector<float> y(width * n, 0.0f);
                for (uint64_t k = 0; k < end; ++k) {
                    for (uint64_t l = 0; l < width; ++l) {
                        y[width * k + l] = (k + l) % 3 == 0 ? 0.0f : 0.5f - 0.1f * static_cast<float>((7 * k + l) % 11);
                    }
                }
                std::vector<float> y_walked = y;
                for (uint64_t i = end; i-- > 0;) {
                    for (uint64_t a = tree[i]; a != kRoot; a = tree[a]) {
                        for (uint64_t l = 0; l < width; ++l)
                            y_walked[width * a + l] -= at(i, a) * y_walked[width * i + l];
                    }
                }
                solve_kept_factor_transposed_unit({values, rows, elements, row_to_block}, tree, y, width, end);
                EXPECT_EQ(y, y_walked);
            }
        }
    }
}

// A right-hand side with an infinite entry leaves a non-finite solution, which the solve
// reports for every chain length the unrolled kernels take and for a long chain, wherever
// the entry sits.
TEST(BlockSolveInPlace, ReportsASolutionThatIsNotFinite) {
    for (const auto& [name, solve_in_place] : kBlockSolves) {
        SCOPED_TRACE(name);
        for (uint64_t n = 1; n <= 13; ++n) {
            for (const uint64_t at : {uint64_t{0}, n - 1}) {
                SCOPED_TRACE(testing::Message() << n << " " << at);
                std::vector<float> values(n * n, 0.5f);
                std::vector<uint64_t> tree{kRoot};
                for (uint64_t r = 0; r < n; ++r) values[r * n + r] = 8.0f;
                for (uint64_t r = 1; r < n; ++r) tree.push_back(r - 1);
                const std::vector<uint64_t> rows{0, n};
                const std::vector<uint64_t> elements{0, n * n};
                const std::vector<uint64_t> row_to_block(n, 0);
                std::vector<float> x(n, 1.0f);
                x[at] = std::numeric_limits<float>::infinity();
                const auto result = solve_in_place({values, rows, elements, row_to_block}, tree, x);
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().block, 0u);
            }
        }
    }
}

// Once the kept solve has factored H, further right-hand sides (a unit one, mostly zeros, as
// a row's Jᵀ is, and a full one) solve H x = b through the factor without changing it, and
// its halves give bᵀ H⁻¹ c.
TEST(BlockSolveInPlace, KeptFactorSolvesFurtherRightHandSides) {
    std::vector<std::pair<algebra_sparse::DenseMatrix, std::vector<uint64_t>>> blocks;
    blocks.push_back({algebra_sparse::DenseMatrix{{5.0f, 1.0f, 0.5f, 0.25f},
                                                  {1.0f, 4.0f, 0.0f, 0.75f},
                                                  {0.5f, 0.0f, 3.0f, 0.0f},
                                                  {0.25f, 0.75f, 0.0f, 2.0f}},
                      {kRoot, 0, 0, 1}});
    for (const Eigen::Index length : {Eigen::Index{10}, Eigen::Index{13}}) {
        algebra_sparse::DenseMatrix h(length, length);
        std::vector<uint64_t> tree{kRoot};
        for (Eigen::Index r = 0; r < length; ++r) {
            for (Eigen::Index c = 0; c < length; ++c) h(r, c) = r == c ? 8.0f : 1.0f / static_cast<float>(1 + r + c);
            if (r > 0) tree.push_back(static_cast<uint64_t>(r - 1));
        }
        blocks.push_back({h, tree});
    }
    for (const auto& [h, tree] : blocks) {
        const auto n = static_cast<uint64_t>(h.rows());
        SCOPED_TRACE(n);
        std::vector<float> values(h.data(), h.data() + n * n);
        const std::vector<uint64_t> rows{0, n};
        const std::vector<uint64_t> elements{0, n * n};
        const std::vector<uint64_t> row_to_block(n, 0);
        const algebra_sparse::DiagonalBlockMatrixViewMut view{values, rows, elements, row_to_block};
        std::vector<float> first(n, 1.0f);
        ASSERT_TRUE(solve_diag_inertia_matrix_in_place(view, tree, first).has_value());
        std::vector<float> unit(n, 0.0f);
        unit[n / 2] = 1.0f;
        std::vector<float> full(n);
        for (uint64_t i = 0; i < n; ++i) full[i] = 1.0f - 0.25f * static_cast<float>(i % 5);
        for (const std::vector<float>& b : {unit, full, std::vector<float>(n, 1.0f)}) {
            std::vector<float> x = b;
            solve_with_kept_factor(view, tree, x);
            for (uint64_t r = 0; r < n; ++r) {
                float hx = 0.0f;
                for (uint64_t k = 0; k < n; ++k)
                    hx += h(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) * x[k];
                EXPECT_NEAR(hx, b[r], 1e-5f) << "row " << r;
            }
        }
        std::vector<float> again(n, 1.0f);
        solve_with_kept_factor(view, tree, again);
        EXPECT_EQ(again, first);

        // Half a solve per side: bᵀ H⁻¹ c = (L⁻ᵀ b)ᵀ D⁻¹ (L⁻ᵀ c).
        std::vector<float> pivots(n);
        kept_factor_inverse_pivots(view, pivots);
        std::vector<float> h_inv_full = full;
        solve_with_kept_factor(view, tree, h_inv_full);
        // Both right-hand sides in one solve, as lanes 0 and 1 of a row per dof.
        std::vector<float> y(4 * n, 0.0f);
        for (uint64_t k = 0; k < n; ++k) {
            y[4 * k] = unit[k];
            y[4 * k + 1] = full[k];
        }
        solve_kept_factor_transposed_unit(view, tree, y, 4, n);
        float direct = 0.0f;
        float halves = 0.0f;
        for (uint64_t k = 0; k < n; ++k) {
            direct += unit[k] * h_inv_full[k];
            halves += y[4 * k] * pivots[k] * y[4 * k + 1];
            EXPECT_EQ(y[4 * k + 2], 0.0f);
        }
        EXPECT_NEAR(halves, direct, 1e-6f);
        // Wider rows (instances of a fixed width, and the loop past them) give every lane the
        // same bits as the rows of four.
        for (const uint64_t width : {8u, 12u, 32u, 64u, 68u}) {
            SCOPED_TRACE(width);
            std::vector<float> wide(width * n, 0.0f);
            for (uint64_t k = 0; k < n; ++k) {
                wide[width * k] = unit[k];
                wide[width * k + width - 1] = full[k];
            }
            solve_kept_factor_transposed_unit(view, tree, wide, width, n);
            for (uint64_t k = 0; k < n; ++k) {
                EXPECT_EQ(wide[width * k], y[4 * k]) << "dof " << k;
                EXPECT_EQ(wide[width * k + width - 1], y[4 * k + 1]) << "dof " << k;
                EXPECT_EQ(wide[width * k + 1], 0.0f);
            }
        }
        // Rows from `end` on are taken as zero: a right-hand side that ends early solves the same.
        std::vector<float> early(4 * n, 0.0f);
        early[4 * (n / 2)] = 1.0f;
        std::vector<float> whole = early;
        solve_kept_factor_transposed_unit(view, tree, early, 4, n / 2 + 1);
        solve_kept_factor_transposed_unit(view, tree, whole, 4, n);
        EXPECT_EQ(early, whole);
    }
}

TEST(ScaleAddDiag, ScaleThenAdd) {
    algebra_sparse::DenseMatrix a{{2.0f, 1.0f}, {1.0f, 3.0f}};
    const std::vector<float> scale{1.0f, 2.0f};
    const std::vector<float> add{0.0f, 0.5f};
    scale_add_diag_elements(algebra_sparse::dense_view_mut(a), scale, add);
    EXPECT_EQ(a(0, 0), 2.0f);
    EXPECT_EQ(a(1, 1), 6.5f);
    EXPECT_EQ(a(0, 1), 1.0f);
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver
