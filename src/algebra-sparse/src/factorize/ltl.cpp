#include "algebra_sparse/factorize/ltl.hpp"

#include <cmath>
#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace algebra_sparse::factorize {

using velor_utils::fatal;

std::string FactorizationError::debug() const {
    switch (kind) {
        case Kind::NotPositiveDefinite:
            return fmt::format("NotPositiveDefinite {{ row: {}, col: {} }}", first, second);
        case Kind::NotSquare:
            return fmt::format("NotSquare {{ nrows: {}, ncols: {} }}", first, second);
        case Kind::DimensionMismatch:
            return fmt::format("DimensionMismatch {{ expected: {}, found: {} }}", first, second);
    }
    return {};
}

velor_utils::Result<LtlFactorization, FactorizationError> ltl(DenseMatrixViewMut h, std::span<const uint64_t> parents,
                                                              uint64_t n) {
    const auto rows = static_cast<uint64_t>(h.rows());
    const auto cols = static_cast<uint64_t>(h.cols());
    if (rows != cols) return velor_utils::error(FactorizationError::not_square(rows, cols));
    if (n != rows) return velor_utils::error(FactorizationError::dimension_mismatch(rows, n));
    if (parents.size() < n) fatal(kMatrixIndexOutOfBounds);
    parents = parents.first(n);
    EliminationTreeView{parents}.assert_valid();

    for (uint64_t k = n; k-- > 0;) {
        const auto kk = static_cast<Eigen::Index>(k);
        const float d = h(kk, kk);
        if (d <= 0.0f) return velor_utils::error(FactorizationError::not_positive_definite(k));
        const float s = std::sqrt(d);
        h(kk, kk) = s;
        for (uint64_t a = parents[k]; a != kNoParent; a = parents[a]) {
            h(kk, static_cast<Eigen::Index>(a)) /= s;
        }
        for (uint64_t a = parents[k]; a != kNoParent; a = parents[a]) {
            const auto aa = static_cast<Eigen::Index>(a);
            const float m = h(kk, aa);
            for (uint64_t b = a; b != kNoParent; b = parents[b]) {
                const auto bb = static_cast<Eigen::Index>(b);
                h(aa, bb) -= m * h(kk, bb);
            }
        }
    }
    for (Eigen::Index c = 1; c < static_cast<Eigen::Index>(n); ++c) {
        for (Eigen::Index r = 0; r < c; ++r) h(r, c) = 0.0f;
    }
    return LtlFactorization(parents, h);
}

void LtlFactorization::solve_in_place(std::span<float> x) const {
    if (x.size() != n_) fatal(fmt::format(fmt::runtime(kRhsSize), n_));
    const DenseMatrixViewMut& l = factor_;
    // Lᵀ y = x.
    for (uint64_t i = n_; i-- > 0;) {
        const auto ii = static_cast<Eigen::Index>(i);
        x[i] /= l(ii, ii);
        const float xi = x[i];
        for (uint64_t a = parents_[i]; a != kNoParent; a = parents_[a]) {
            x[a] -= xi * l(ii, static_cast<Eigen::Index>(a));
        }
    }
    // L z = y.
    for (uint64_t i = 0; i < n_; ++i) {
        const auto ii = static_cast<Eigen::Index>(i);
        float xi = x[i];
        for (uint64_t a = parents_[i]; a != kNoParent; a = parents_[a]) {
            xi -= l(ii, static_cast<Eigen::Index>(a)) * x[a];
        }
        x[i] = xi / l(ii, ii);
    }
}

void LtlFactorization::inverse_to(DenseMatrixViewMut target) {
    const auto n = static_cast<Eigen::Index>(n_);
    if (target.rows() != n) fatal(fmt::format(fmt::runtime(kTargetRows), n_));
    if (target.cols() != n) fatal(fmt::format(fmt::runtime(kTargetColumns), n_));
    DenseMatrixViewMut& x = factor_;
    for (Eigen::Index c = 1; c < n; ++c) {
        for (Eigen::Index r = 0; r < c; ++r) x(r, c) = 0.0f;
    }
    // X = L⁻¹ column by column, in place: X[j][i] = −Σ L[j][a] X[a][i] / L[j][j]
    // over the ancestors a ≥ i of j (chains decrease, so the walk can stop early).
    for (uint64_t i = 0; i < n_; ++i) {
        const auto ii = static_cast<Eigen::Index>(i);
        x(ii, ii) = 1.0f / x(ii, ii);
        for (uint64_t j = i + 1; j < n_; ++j) {
            const auto jj = static_cast<Eigen::Index>(j);
            float s = 0.0f;
            for (uint64_t a = parents_[j]; a != kNoParent && a >= i; a = parents_[a]) {
                const auto aa = static_cast<Eigen::Index>(a);
                s += x(jj, aa) * x(aa, ii);
            }
            x(jj, ii) = -s / x(jj, jj);
        }
    }
    const DenseMatrix xt = x.transpose();
    target.noalias() = x * xt;
}

}  // namespace algebra_sparse::factorize
