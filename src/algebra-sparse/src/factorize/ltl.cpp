#include "algebra_sparse/factorize/ltl.hpp"

#include <fmt/format.h>
#include <cmath>
#include <optional>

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

namespace {

// Rows of a path-shaped block whose pivot row fits on the stack.
constexpr uint64_t kPathScratch = 64;

void zero_upper(DenseMatrixViewMut h, uint64_t n) {
    for (Eigen::Index c = 1; c < static_cast<Eigen::Index>(n); ++c) {
        for (Eigen::Index r = 0; r < c; ++r) h(r, c) = 0.0f;
    }
}

// The tree walk of ltl below for a path, parent[i] = i − 1, where every
// ancestor chain is all lower indices. Each entry receives the same single
// update per pivot as there, so the floats are the same; the update of the
// trailing block runs down contiguous columns instead of along strided rows.
std::optional<FactorizationError> ltl_path(DenseMatrixViewMut h, uint64_t n) {
    float* const data = h.data();
    const auto stride = static_cast<uint64_t>(h.outerStride());
    float row[kPathScratch];
    for (uint64_t k = n; k-- > 0;) {
        float& pivot = data[k * stride + k];
        const float d = pivot;
        if (d <= 0.0f) return FactorizationError::not_positive_definite(k);
        const float s = std::sqrt(d);
        pivot = s;
        bool has_zero = false;
        for (uint64_t a = 0; a < k; ++a) {
            float& entry = data[a * stride + k];
            entry /= s;
            row[a] = entry;
            has_zero |= entry == 0.0f;
        }
        for (uint64_t b = 0; b < k; ++b) {
            float* const column = data + b * stride;
            const float mb = row[b];
            if (!has_zero) {
                for (uint64_t a = b; a < k; ++a) column[a] -= row[a] * mb;
            } else {
                // Rows whose multiplier is zero are skipped, as in the tree walk.
                for (uint64_t a = b; a < k; ++a) {
                    if (row[a] != 0.0f) column[a] -= row[a] * mb;
                }
            }
        }
    }
    zero_upper(h, n);
    return std::nullopt;
}

}  // namespace

velor_utils::Result<LtlFactorization, FactorizationError> ltl(DenseMatrixViewMut h, std::span<const uint64_t> parents,
                                                              uint64_t n) {
    const auto rows = static_cast<uint64_t>(h.rows());
    const auto cols = static_cast<uint64_t>(h.cols());
    if (rows != cols) return velor_utils::error(FactorizationError::not_square(rows, cols));
    if (n != rows) return velor_utils::error(FactorizationError::dimension_mismatch(rows, n));
    // A tree shorter than the matrix cannot describe it: the same mismatch, as a value.
    if (parents.size() < n) return velor_utils::error(FactorizationError::dimension_mismatch(rows, parents.size()));
    parents = parents.first(n);
    const EliminationTreeView tree{parents};
    tree.assert_valid();
    if (n <= kPathScratch && tree.is_dense_path()) {
        if (const auto failed = ltl_path(h, n)) return velor_utils::error(*failed);
        return LtlFactorization(parents, h);
    }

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
            // Subtracting 0·x changes nothing: a zero entry of a sparse row costs no chain walk.
            if (m == 0.0f) continue;
            for (uint64_t b = a; b != kNoParent; b = parents[b]) {
                const auto bb = static_cast<Eigen::Index>(b);
                h(aa, bb) -= m * h(kk, bb);
            }
        }
    }
    zero_upper(h, n);
    return LtlFactorization(parents, h);
}

void LtlFactorization::solve_in_place(std::span<float> x) const {
    if (x.size() != n_) fatal(fmt::format(kRhsSize, n_));
    const DenseMatrixViewMut& l = factor_;
    if (path_) {
        // The loops below with the chain walks as index ranges, in the same order.
        const float* const f = l.data();
        const auto stride = static_cast<uint64_t>(l.outerStride());
        for (uint64_t i = n_; i-- > 0;) {
            x[i] /= f[i * stride + i];
            const float xi = x[i];
            for (uint64_t a = i; a-- > 0;) x[a] -= xi * f[a * stride + i];
        }
        for (uint64_t i = 0; i < n_; ++i) {
            float xi = x[i];
            for (uint64_t a = i; a-- > 0;) xi -= f[a * stride + i] * x[a];
            x[i] = xi / f[i * stride + i];
        }
        return;
    }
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
    if (target.rows() != n) fatal(fmt::format(kTargetRows, n_));
    if (target.cols() != n) fatal(fmt::format(kTargetColumns, n_));
    DenseMatrixViewMut& x = factor_;
    for (Eigen::Index c = 1; c < n; ++c) {
        for (Eigen::Index r = 0; r < c; ++r) x(r, c) = 0.0f;
    }
    // X = L⁻¹: X[j][i] = −Σ L[j][a] X[a][i] / L[j][j] over the ancestors a ≥ i of j, and
    // X[i][i] = 1 / L[i][i]. Xᵀ is kept in the upper triangle (Y[i][j] = X[j][i]), so that
    // row j of X is built from contiguous columns a of Y, nearest ancestor first; L stays
    // below the diagonal until its row has been used.
    float* const f = x.data();
    const auto stride = static_cast<uint64_t>(x.outerStride());
    for (uint64_t j = 0; j < n_; ++j) {
        float* const column = f + j * stride;  // Y[0..j][j]
        const float pivot = column[j];
        for (uint64_t a = parents_[j]; a != kNoParent; a = parents_[a]) {
            const float l = f[a * stride + j];
            if (l == 0.0f) continue;  // adds exact zeros only
            const float* const ancestor = f + a * stride;
            for (uint64_t i = 0; i <= a; ++i) column[i] += l * ancestor[i];
        }
        for (uint64_t i = 0; i < j; ++i) column[i] = -column[i] / pivot;
        column[j] = 1.0f / pivot;
    }
    // H⁻¹ = X Xᵀ: entry (i, j), j ≤ i, is the dot product of columns i and j of Y over rows 0..j.
    float* const t = target.data();
    const auto target_stride = static_cast<uint64_t>(target.outerStride());
    for (uint64_t j = 0; j < n_; ++j) {
        const float* const yj = f + j * stride;
        for (uint64_t i = j; i < n_; ++i) {
            const float* const yi = f + i * stride;
            const auto length = static_cast<Eigen::Index>(j + 1);
            const float sum =
                Eigen::Map<const Eigen::VectorXf>(yi, length).dot(Eigen::Map<const Eigen::VectorXf>(yj, length));
            t[j * target_stride + i] = sum;
            t[i * target_stride + j] = sum;
        }
    }
}

}  // namespace algebra_sparse::factorize
