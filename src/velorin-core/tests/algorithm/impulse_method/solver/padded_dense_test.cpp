#include "velorin_core/algorithm/impulse_method/solver/primal_newton/padded_dense.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense {
namespace {

using algebra_sparse::DenseMatrix;
using algebra_sparse::DenseVector;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A well-conditioned SPD matrix with a chain's dense coupling.
DenseMatrix random_spd(std::mt19937& rng, Eigen::Index n) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const DenseMatrix a = DenseMatrix::NullaryExpr(n, n, [&] { return uniform(rng); });
    return a * a.transpose() + static_cast<float>(n) * DenseMatrix::Identity(n, n);
}

// The lower triangle of `spd` in padded storage; NaN everywhere the kernels must not read
// (above the diagonal and in the padding rows).
DenseMatrix padded_lower(const DenseMatrix& spd) {
    const auto n = static_cast<uint64_t>(spd.cols());
    DenseMatrix h = DenseMatrix::Constant(static_cast<Eigen::Index>(leading_dimension(n)), spd.cols(), kNaN);
    for (Eigen::Index c = 0; c < spd.cols(); ++c) {
        for (Eigen::Index r = c; r < spd.rows(); ++r) h(r, c) = spd(r, c);
    }
    return h;
}

// Sizes on both sides of every whole-column width, of the lane groups a kernel takes within
// one (4, 8, 12, 16, …) and of the long-column path.
constexpr Eigen::Index kSizes[] = {1, 3, 4, 5, 8, 9, 10, 12, 13, 16, 17, 24, 31, 32, 33, 50};

TEST(PaddedDense, FactorAndSolveRecoverAKnownSolutionReadingOnlyTheLowerTriangle) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const Eigen::Index n : kSizes) {
        const DenseMatrix spd = random_spd(rng, n);
        const DenseVector expected = DenseVector::NullaryExpr(n, [&] { return uniform(rng); });
        const DenseMatrix h = padded_lower(spd);
        LdltFactor factor;
        ASSERT_TRUE(factor_ldlt(h, factor)) << n;
        DenseVector x;
        const std::optional<float> largest = solve_ldlt(factor, -(spd * expected), x);
        ASSERT_TRUE(largest) << n;
        ASSERT_EQ(x.size(), n);
        for (Eigen::Index i = 0; i < n; ++i) EXPECT_NEAR(x(i), expected(i), 1e-5f) << n << " " << i;
        EXPECT_EQ(*largest, x.cwiseAbs().maxCoeff()) << n;
        // The kept factor serves further right-hand sides, solved in place.
        x = -(spd * DenseVector::Ones(n));
        ASSERT_TRUE(solve_ldlt(factor, x, x)) << n;
        for (Eigen::Index i = 0; i < n; ++i) EXPECT_NEAR(x(i), 1.0f, 1e-5f) << n << " " << i;
        // A right-hand side that is not finite, at either end, is reported (the Newton loop
        // relies on it rather than checking the gradient).
        for (const auto& [at, value] : {std::pair{Eigen::Index{0}, kNaN}, std::pair{n - 1, kInfinity}}) {
            DenseVector g = DenseVector::Ones(n);
            g(at) = value;
            EXPECT_FALSE(solve_ldlt(factor, g, x)) << n << " " << at;
        }
    }
}

// Long columns are factored within each column's reach: H's last non-zero row, raised by the
// fill of the columns before it. A stack of bodies in contact (six-dof blocks coupled to the
// next), the same with a coupling of the first and last bodies (whose elimination fills every
// column between), and a row reached from an early column but from nothing between.
TEST(PaddedDense, SparseLongColumnsSolveLikeDenseOnes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr Eigen::Index n = 60;
    auto stack = [&] {
        DenseMatrix a = DenseMatrix::Zero(n, n);
        for (Eigen::Index b = 0; b + 6 <= n; b += 6) {
            const Eigen::Index size = std::min<Eigen::Index>(12, n - b);
            a.block(b, b, size, size) += DenseMatrix::NullaryExpr(size, size, [&] { return uniform(rng); });
        }
        return a;
    };
    DenseMatrix far = stack();
    far.block(n - 6, 0, 6, 6) = DenseMatrix::NullaryExpr(6, 6, [&] { return uniform(rng); });
    // Column 0 reaches rows 5 and 40, so its elimination fills (40, 5) below column 5's own end.
    DenseMatrix skipping = DenseMatrix::Zero(n, n);
    skipping(5, 0) = skipping(40, 0) = 2.0f;
    for (const DenseMatrix& a : {stack(), far, skipping}) {
        const DenseMatrix spd =
            a == skipping ? DenseMatrix(skipping + skipping.transpose() + 3.0f * DenseMatrix::Identity(n, n))
                          : DenseMatrix(a * a.transpose() + static_cast<float>(n) * DenseMatrix::Identity(n, n));
        const DenseVector expected = DenseVector::NullaryExpr(n, [&] { return uniform(rng); });
        LdltFactor factor;
        ASSERT_TRUE(factor_ldlt(padded_lower(spd), factor));
        DenseVector x;
        ASSERT_TRUE(solve_ldlt(factor, -(spd * expected), x));
        for (Eigen::Index i = 0; i < n; ++i) EXPECT_NEAR(x(i), expected(i), 1e-5f) << i;
    }
}

// The comparison that decides whether a kept factor still holds: every entry of the lower
// triangle counts, up to the last row and column, and a copied lower triangle compares equal
// whatever the rest of the copy holds.
TEST(PaddedDense, LowerTriangleCopiesCompareEqualUntilAnEntryChanges) {
    std::mt19937 rng(7);
    for (const Eigen::Index n : kSizes) {
        DenseMatrix a = padded_zero(static_cast<uint64_t>(n));
        a.topRows(n) = random_spd(rng, n);
        DenseMatrix b = DenseMatrix::Constant(a.rows(), a.cols(), kNaN);
        copy_lower_triangle(a, b);
        EXPECT_TRUE(same_lower_triangle(a, b)) << n;
        for (const auto& [r, c] :
             {std::pair{n - 1, Eigen::Index{0}}, std::pair{n - 1, n - 1}, std::pair{n / 2, n / 2}}) {
            DenseMatrix changed = b;
            changed(r, c) += 1.0f;
            EXPECT_FALSE(same_lower_triangle(a, changed)) << n << " " << r << " " << c;
        }
    }
}

TEST(PaddedDense, MultiplyMatchesTheDenseProduct) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const Eigen::Index n : kSizes) {
        const DenseMatrix spd = random_spd(rng, n);
        DenseMatrix a = padded_zero(static_cast<uint64_t>(n));
        a.topRows(n) = spd;
        const DenseVector x = DenseVector::NullaryExpr(n, [&] { return uniform(rng); });
        DenseVector out;
        multiply(a, x, out);
        const DenseVector expected = spd * x;
        ASSERT_EQ(out.size(), n);
        for (Eigen::Index i = 0; i < n; ++i) EXPECT_NEAR(out(i), expected(i), 1e-4f) << n << " " << i;
    }
}

// Blocks below, at and across a group of four rows: each lands on its diagonal, everything
// else (the padding rows included) is zero.
TEST(PaddedDense, CopyBlocksPlacesEachBlockAndZeroesTheRest) {
    const std::vector<uint64_t> sizes{1, 3, 4, 6};
    std::vector<uint64_t> row_offsets{0}, value_offsets{0}, row_to_block;
    for (uint64_t b = 0; b < sizes.size(); ++b) {
        row_offsets.push_back(row_offsets.back() + sizes[b]);
        value_offsets.push_back(value_offsets.back() + sizes[b] * sizes[b]);
        row_to_block.insert(row_to_block.end(), sizes[b], b);
    }
    std::vector<float> values(value_offsets.back());
    for (uint64_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
    const algebra_sparse::DiagonalBlockMatrixView blocks{values, row_offsets, value_offsets, row_to_block};
    const uint64_t n = row_offsets.back();
    DenseMatrix padded =
        DenseMatrix::Constant(static_cast<Eigen::Index>(leading_dimension(n)), static_cast<Eigen::Index>(n), kNaN);
    copy_blocks(blocks, padded);
    DenseMatrix expected = DenseMatrix::Zero(padded.rows(), padded.cols());
    for (uint64_t b = 0; b < sizes.size(); ++b) {
        const auto first = static_cast<Eigen::Index>(row_offsets[b]);
        const auto size = static_cast<Eigen::Index>(sizes[b]);
        expected.block(first, first, size, size) = blocks.view_block(b);
    }
    EXPECT_EQ(padded, expected);
}

// A pivot that is zero, negative or not a number at the last column, where every earlier
// elimination has reached it.
TEST(PaddedDense, FactorRefusesAMatrixThatIsNotPositiveDefinite) {
    for (const Eigen::Index n : {Eigen::Index{10}, Eigen::Index{40}}) {
        for (const float last : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()}) {
            DenseMatrix spd = DenseMatrix::Identity(n, n);
            spd(n - 1, 0) = 0.5f;  // the last pivot becomes last − 0.25
            spd(0, n - 1) = 0.5f;
            spd(n - 1, n - 1) = std::isfinite(last) ? last + 0.25f : last;
            LdltFactor factor;
            EXPECT_FALSE(factor_ldlt(padded_lower(spd), factor)) << n << " " << last;
        }
    }
}

}  // namespace
}  // namespace velorin_core::algorithm::impulse_method::solver::primal_newton::padded_dense
