/*
 * Checks the factorisation H = Lᵀ L along an elimination tree, where each dof names an earlier dof
 * as parent or none. Factor, solve and inverse are compared with hand-worked numbers, with a dense
 * Cholesky in double precision, and float for float with a plain tree walk written out below. ltl
 * takes its matrix through a mutable view, so tests that still need H pass a scratch filled by
 * copy_matrix. Unsuitable matrices and sizes given to ltl come back as error values, while a
 * parent that does not precede its dof, or a wrong size in a later call, raises a stop.
 */
#include "algebra_sparse/factorize/ltl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <cmath>
#include <random>

#include "../test_support.hpp"

namespace algebra_sparse::factorize {
namespace {

using algebra_sparse::testing::fatal_message;
using ::testing::ElementsAre;
// Marks a root; walks along the parents end on it.
constexpr uint64_t kNone = kNoParent;

TEST(Ltl, TwoDofChainFactorSolveAndInverse) {
    DenseMatrix h(2, 2);
    h << 4, 2, 2, 5;
    const std::vector<uint64_t> parents{kNone, 0};
    auto factorization = ltl(dense_view_mut(h), parents, 2);
    ASSERT_TRUE(factorization.has_value());
    const DenseMatrixViewMut& l = factorization->factor();
    // The last pivot goes first: √5, then 2 / √5 for the entry beside it. That entry's square, 4 /
    // 5, is taken off the 4 before the root for dof 0 is drawn.
    EXPECT_FLOAT_EQ(l(1, 1), std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(l(1, 0), 2.0f / std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(l(0, 0), std::sqrt(4.0f - 4.0f / 5.0f));
    // H holds 2 here, but the factor must read as zero above the diagonal.
    EXPECT_EQ(l(0, 1), 0.0f);

    std::vector<float> x{1.0f, 0.0f};
    factorization->solve_in_place(x);
    // The determinant is 4 * 5 - 2 * 2 = 16, so the inverse is 5, -2, -2, 4 over 16. A unit
    // right-hand side picks its first column: 0.3125 and -0.125.
    EXPECT_NEAR(x[0], 0.3125f, 1e-6f);
    EXPECT_NEAR(x[1], -0.125f, 1e-6f);

    DenseMatrix inverse(2, 2);
    factorization->inverse_to(dense_view_mut(inverse));
    DenseMatrix expected(2, 2);
    expected << 0.3125f, -0.125f, -0.125f, 0.25f;
    EXPECT_LT((inverse - expected).cwiseAbs().maxCoeff(), 1e-6f);
}

TEST(Ltl, BlockWithoutParentsIsDiagonal) {
    DenseMatrix h = DenseMatrix::Zero(3, 3);
    h.diagonal() << 4, 9, 0.25f;
    h(2, 0) = 7.0f;  // not on any chain: ignored
    const std::vector<uint64_t> parents(3, kNone);
    auto factorization = ltl(dense_view_mut(h), parents, 3);
    ASSERT_TRUE(factorization.has_value());
    std::vector<float> x{1.0f, 1.0f, 1.0f};
    factorization->solve_in_place(x);
    // Without parents no dof affects another, so the solve only divides by the diagonal: 1 / 4, 1
    // / 9 and 1 / 0.25.
    EXPECT_THAT(x, ElementsAre(0.25f, 1.0f / 9.0f, 4.0f));
    DenseMatrix inverse(3, 3);
    factorization->inverse_to(dense_view_mut(inverse));
    DenseMatrix expected = DenseMatrix::Zero(3, 3);
    expected.diagonal() << 0.25f, 1.0f / 9.0f, 4.0f;
    EXPECT_LT((inverse - expected).cwiseAbs().maxCoeff(), 1e-7f);
}

TEST(Ltl, EmptyBlock) {
    DenseMatrix h(0, 0);
    // Size zero has no pivot to fail on and counts as success, and the solve then accepts an empty
    // right-hand side.
    auto factorization = ltl(dense_view_mut(h), {}, 0);
    ASSERT_TRUE(factorization.has_value());
    std::vector<float> x;
    factorization->solve_in_place(x);
    EXPECT_EQ(factorization->size(), 0u);
}

TEST(Ltl, ErrorsAreValues) {
    DenseMatrix wide = DenseMatrix::Identity(3, 4);
    const std::vector<uint64_t> parents(3, kNone);
    auto not_square = ltl(dense_view_mut(wide), parents, 3);
    ASSERT_FALSE(not_square.has_value());
    EXPECT_EQ(not_square.error().debug(), "NotSquare { nrows: 3, ncols: 4 }");

    DenseMatrix square = DenseMatrix::Identity(3, 3);
    // The matrix has 3 rows and the tree 3 entries; only the count passed as the last argument
    // disagrees.
    auto mismatch = ltl(dense_view_mut(square), parents, 2);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().debug(), "DimensionMismatch { expected: 3, found: 2 }");
    // Now the count is right and the tree is too short. The error has the same form, with the
    // tree's length as the found size.
    const std::vector<uint64_t> short_tree(2, kNone);
    auto short_mismatch = ltl(dense_view_mut(square), short_tree, 3);
    ASSERT_FALSE(short_mismatch.has_value());
    EXPECT_EQ(short_mismatch.error().debug(), "DimensionMismatch { expected: 3, found: 2 }");

    // Pivots are tested from the last dof backwards: the highest failing one is reported.
    DenseMatrix indefinite = DenseMatrix::Identity(4, 4);
    // Dofs 1 and 2 both have a pivot that is not positive. Dof 3 passes with 1 and changes nothing
    // above it, then dof 2 fails and dof 1 is not reached.
    indefinite(1, 1) = 0.0f;
    indefinite(2, 2) = -1.0f;
    const std::vector<uint64_t> chain{kNone, 0, 1, 2};
    auto not_pd = ltl(dense_view_mut(indefinite), chain, 4);
    ASSERT_FALSE(not_pd.has_value());
    EXPECT_EQ(not_pd.error(), FactorizationError::not_positive_definite(2));
    EXPECT_EQ(not_pd.error().debug(), "NotPositiveDefinite { row: 2, col: 2 }");
}

TEST(Ltl, SizeChecksStop) {
    DenseMatrix h = DenseMatrix::Identity(2, 2);
    const std::vector<uint64_t> parents{kNone, 0};
    auto factorization = ltl(dense_view_mut(h), parents, 2);
    ASSERT_TRUE(factorization.has_value());
    // One element more than the block has dofs; a longer right-hand side is refused, not cut to
    // size.
    std::vector<float> x(3);
    EXPECT_EQ(fatal_message([&] { factorization->solve_in_place(x); }), "RHS must have 2 elements");
    // The row count fits, so it is the column check that stops.
    DenseMatrix target(2, 3);
    EXPECT_EQ(fatal_message([&] { factorization->inverse_to(dense_view_mut(target)); }), "Target must have 2 columns");

    DenseMatrix bad = DenseMatrix::Identity(2, 2);
    // Dof 0 names dof 1 as its parent. The elimination runs from the last dof to the first and
    // relies on each parent having a smaller index than its child.
    const std::vector<uint64_t> cyclic{1, kNone};
    EXPECT_EQ(fatal_message([&] { (void)ltl(dense_view_mut(bad), cyclic, 2); }),
              "elimination tree parent 1 of dof 0 must precede it");
}

TEST(EliminationTree, CopyMatrixCopiesOnlyChains) {
    DenseMatrix source(3, 3);
    source << 1, 2, 3, 4, 5, 6, 7, 8, 9;
    const std::vector<uint64_t> parents{kNone, kNone, 0};
    // The filler -1 would remain visible in any entry the copy does not write.
    DenseMatrix destination = DenseMatrix::Constant(3, 3, -1.0f);
    EliminationTreeView{parents}.copy_matrix(dense_view(source), dense_view_mut(destination), false);
    DenseMatrix expected(3, 3);
    // Only dof 2 has a parent, dof 0, so 7 at (2, 0) is kept beside the diagonal. The 4 at (1, 0)
    // and the 8 at (2, 1) join dofs that share no chain and become zero, as does everything above
    // the diagonal.
    expected << 1, 0, 0, 0, 5, 0, 7, 0, 9;
    EXPECT_EQ(destination, expected);

    DenseMatrix small(2, 3);
    // The destination still has its 3 rows here, so the stop can only come from the source; the
    // next check turns this round.
    EXPECT_EQ(fatal_message([&] {
                  EliminationTreeView{parents}.copy_matrix(dense_view(small), dense_view_mut(destination), true);
              }),
              "Source matrix must have 3 rows");
    EXPECT_EQ(fatal_message(
                  [&] { EliminationTreeView{parents}.copy_matrix(dense_view(source), dense_view_mut(small), true); }),
              "Destination matrix must have 3 rows");
}

TEST(EliminationTree, LinkingSplicesChains) {
    std::vector<uint64_t> parents(6, kNone);
    // Dof 5 has no parent yet and simply gets 2.
    link_indices(parents, std::vector<uint64_t>{2, 5});
    EXPECT_EQ(parents[5], 2u);
    // Dof 5 already hangs under 2, so 0 is not made its direct parent but goes to the top of the
    // chain: 5, 2, 0.
    link_indices(parents, std::vector<uint64_t>{0, 5});
    EXPECT_EQ(parents[2], 0u);
    // 1 lies between 2 and 0, so the link from 2 to 0 is opened and the chain becomes 5, 2, 1, 0.
    // Index order along the chain is kept.
    link_indices(parents, std::vector<uint64_t>{1, 5});
    EXPECT_THAT(parents, ElementsAre(kNone, 0, 1, kNone, kNone, 2));
    // Already on one chain: unchanged.
    link_indices(parents, std::vector<uint64_t>{0, 1, 2, 5});
    EXPECT_THAT(parents, ElementsAre(kNone, 0, 1, kNone, kNone, 2));
    // The tree has six entries, so 6 is the first index out of range.
    EXPECT_EQ(fatal_message([&] { link(parents, 1, 6); }), "Matrix index out of bounds.");
}

// A random forest with parent[i] < i, and H = Lᵀ L for a random L on its chains.
struct TreeProblem {
    std::vector<uint64_t> parents;
    // The factor that ltl is expected to find again from h. With a positive diagonal it is unique,
    // so the two can be compared entry by entry.
    DenseMatrix l;
    DenseMatrix h;
};

TreeProblem random_tree_problem(std::mt19937& rng, int n) {
    TreeProblem problem;
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_real_distribution<float> diagonal(0.5f, 2.0f);
    problem.parents.resize(n);
    for (int i = 0; i < n; ++i) {
        // Dof 0 has no earlier dof to hang under and must be a root; a later dof becomes one with
        // a chance of 1 in 5.
        const bool root = i == 0 || std::uniform_int_distribution<int>(0, 4)(rng) == 0;
        problem.parents[i] = root ? kNone : std::uniform_int_distribution<uint64_t>(0, i - 1)(rng);
    }
    problem.l = DenseMatrix::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        // A diagonal of at least 0.5 keeps the pivots away from zero and h positive definite.
        problem.l(i, i) = diagonal(rng);
        for (uint64_t a = problem.parents[i]; a != kNone; a = problem.parents[a]) problem.l(i, a) = uniform(rng);
    }
    // Entry (i, j) of h sums over rows of l that are nonzero in both columns, so i and j then lie
    // on one chain. Off the chains h is zero, and copying only the chains loses nothing.
    problem.h = problem.l.transpose() * problem.l;
    return problem;
}

TEST(Ltl, RandomTreesMatchDenseCholesky) {
    std::mt19937 rng(2024);
    for (const int n : {1, 2, 5, 12, 30}) {
        for (int trial = 0; trial < 8; ++trial) {
            TreeProblem problem = random_tree_problem(rng, n);
            const Eigen::MatrixXd h64 = problem.h.cast<double>();
            // The reference works in double precision, so the differences measured below come
            // almost wholly from the float code.
            const Eigen::MatrixXd inverse64 = h64.llt().solve(Eigen::MatrixXd::Identity(n, n));
            Eigen::VectorXd b64 = Eigen::VectorXd::LinSpaced(n, -1.0, 2.0);
            const Eigen::VectorXd x64 = h64.llt().solve(b64);

            // The factor only sees the diagonal and the chains, copied into a scratch.
            DenseMatrix scratch = DenseMatrix::Zero(n, n);
            EliminationTreeView{problem.parents}.copy_matrix(dense_view(problem.h), dense_view_mut(scratch), true);
            auto factorization = ltl(dense_view_mut(scratch), problem.parents, n);
            ASSERT_TRUE(factorization.has_value()) << factorization.error().debug();
            EXPECT_LT((DenseMatrix(factorization->factor()) - problem.l).cwiseAbs().maxCoeff(), 1e-3f) << "n=" << n;

            std::vector<float> x(b64.data(), b64.data() + n);
            factorization->solve_in_place(x);
            // The tolerance grows with the largest entry of the solution, and the 1 keeps it from
            // shrinking towards zero for small solutions.
            const double scale = 1.0 + x64.cwiseAbs().maxCoeff();
            for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], x64[i], 1e-3 * scale) << "n=" << n << " i=" << i;

            DenseMatrix inverse(n, n);
            factorization->inverse_to(dense_view_mut(inverse));
            const double inverse_scale = 1.0 + inverse64.cwiseAbs().maxCoeff();
            EXPECT_LT((inverse.cast<double>() - inverse64).cwiseAbs().maxCoeff(), 1e-3 * inverse_scale) << "n=" << n;
        }
    }
}

// A serial chain whose block is tridiagonal: most entries on the ancestor chains are zero,
// which the factorisation skips; the inverse is still dense.
TEST(Ltl, TridiagonalChainMatchesDenseCholesky) {
    constexpr int n = 40;
    std::vector<uint64_t> parents(n);
    DenseMatrix h = DenseMatrix::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        parents[i] = i == 0 ? kNone : static_cast<uint64_t>(i - 1);
        // Each diagonal entry is at least 2 while its neighbours add up to at most 1, so the
        // matrix is diagonally dominant and positive definite.
        h(i, i) = 2.0f + 0.01f * static_cast<float>(i);
        if (i > 0) h(i, i - 1) = h(i - 1, i) = 0.5f;
    }
    const Eigen::MatrixXd h64 = h.cast<double>();
    const Eigen::MatrixXd inverse64 = h64.llt().solve(Eigen::MatrixXd::Identity(n, n));
    DenseMatrix scratch = DenseMatrix::Zero(n, n);
    EliminationTreeView{parents}.copy_matrix(dense_view(h), dense_view_mut(scratch), true);
    auto factorization = ltl(dense_view_mut(scratch), parents, n);
    ASSERT_TRUE(factorization.has_value()) << factorization.error().debug();
    std::vector<float> x(n, 1.0f);
    factorization->solve_in_place(x);
    const Eigen::VectorXd x64 = inverse64 * Eigen::VectorXd::Ones(n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], x64[i], 1e-5) << i;
    DenseMatrix inverse(n, n);
    factorization->inverse_to(dense_view_mut(inverse));
    EXPECT_LT((inverse.cast<double>() - inverse64).cwiseAbs().maxCoeff(), 1e-5);
    // Compared without tolerance: both triangles must hold the very same floats.
    EXPECT_EQ(inverse, inverse.transpose());
}

// The tree walk of the factorisation and of the solve, written out with the
// chains followed one parent at a time: a path-shaped block (dense lower
// triangle) must give the same floats, zeros on the chains included.
void reference_tree_walk(DenseMatrix& h, const std::vector<uint64_t>& parents, std::vector<float>& x) {
    const auto n = static_cast<uint64_t>(h.rows());
    // Runs backwards because a pivot changes only rows of its ancestors, which have smaller
    // indices. Row k is therefore final when its turn comes.
    for (uint64_t k = n; k-- > 0;) {
        const float s = std::sqrt(h(k, k));
        h(k, k) = s;
        for (uint64_t a = parents[k]; a != kNone; a = parents[a]) h(k, a) /= s;
        for (uint64_t a = parents[k]; a != kNone; a = parents[a]) {
            const float m = h(k, a);
            // A zero multiplier would only subtract zeros from row a.
            if (m == 0.0f) continue;
            // Starting at a itself updates the diagonal entry and the ancestors of a, which is the
            // part of row a that is read later.
            for (uint64_t b = a; b != kNone; b = parents[b]) h(a, b) -= m * h(k, b);
        }
    }
    // First half of the solve, with Lᵀ: once x[i] is known, its share is taken off each ancestor,
    // and those come later in this order.
    for (uint64_t i = n; i-- > 0;) {
        x[i] /= h(i, i);
        for (uint64_t a = parents[i]; a != kNone; a = parents[a]) x[a] -= x[i] * h(i, a);
    }
    // Second half, with L: the ancestors of i have smaller indices and already hold their final
    // values.
    for (uint64_t i = 0; i < n; ++i) {
        float xi = x[i];
        for (uint64_t a = parents[i]; a != kNone; a = parents[a]) xi -= h(i, a) * x[a];
        x[i] = xi / h(i, i);
    }
}

TEST(Ltl, PathBlocksGiveTheFloatsOfTheTreeWalk) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const int n : {1, 2, 7, 16, 30, 64, 65}) {
        for (const bool with_zeros : {false, true}) {
            std::vector<uint64_t> parents(n);
            DenseMatrix l = DenseMatrix::Zero(n, n);
            for (int i = 0; i < n; ++i) {
                parents[i] = i == 0 ? kNone : static_cast<uint64_t>(i - 1);
                l(i, i) = 1.0f + std::abs(uniform(rng));
                // Puts zeros into the generating factor at places such as (2, 1), where 2 + 1 is
                // divisible by 3.
                for (int a = 0; a < i; ++a) l(i, a) = with_zeros && (i + a) % 3 == 0 ? 0.0f : uniform(rng);
            }
            const DenseMatrix h = l.transpose() * l;
            // The reference overwrites its inputs, so it gets its own copies of the matrix and of
            // the right-hand side.
            DenseMatrix expected = h;
            std::vector<float> expected_x(n);
            for (int i = 0; i < n; ++i) expected_x[i] = uniform(rng);
            std::vector<float> x = expected_x;
            reference_tree_walk(expected, parents, expected_x);

            // The scratch does not start at zero, so the comparison below also shows that the
            // filler 9 does not reach the factor.
            DenseMatrix scratch = DenseMatrix::Constant(n, n, 9.0f);
            EliminationTreeView{parents}.copy_matrix(dense_view(h), dense_view_mut(scratch), true);
            auto factorization = ltl(dense_view_mut(scratch), parents, n);
            ASSERT_TRUE(factorization.has_value()) << factorization.error().debug();
            const DenseMatrix factor = factorization->factor();
            // Above the diagonal the reference still holds entries of H, so only its lower
            // triangle is taken, with zeros elsewhere.
            EXPECT_EQ(factor, DenseMatrix(expected.triangularView<Eigen::Lower>())) << "n=" << n;
            factorization->solve_in_place(x);
            EXPECT_EQ(x, expected_x) << "n=" << n;
        }
    }
}

}  // namespace
}  // namespace algebra_sparse::factorize
