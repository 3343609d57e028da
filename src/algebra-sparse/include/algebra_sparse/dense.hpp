/*
 * Wraps raw float arrays as Eigen maps without copying, so a view is valid only while its storage
 * stays in place. The overloads taking a matrix forward to the pointer ones.
 */
#pragma once
// Column-major float32 dense views exchanged with the dense linear algebra:
// row count, column count, data and column stride.

#include <Eigen/Core>
#include <cstdint>

#include "algebra_sparse/errors.hpp"

namespace algebra_sparse {

using DenseMatrix = Eigen::MatrixXf;
using DenseVector = Eigen::VectorXf;
using DenseMatrixView = Eigen::Map<const Eigen::MatrixXf, Eigen::Unaligned, Eigen::OuterStride<>>;
using DenseMatrixViewMut = Eigen::Map<Eigen::MatrixXf, Eigen::Unaligned, Eigen::OuterStride<>>;

// Entry (r, c) is read at data[r + c * stride]: with stride 4, entry (1, 2) is data[9]. Nothing
// checks that the array is long enough.
inline DenseMatrixView dense_view(const float* data, uint64_t rows, uint64_t cols, uint64_t stride) {
    return DenseMatrixView(data, static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols),
                           Eigen::OuterStride<>(static_cast<Eigen::Index>(stride)));
}
inline DenseMatrixViewMut dense_view_mut(float* data, uint64_t rows, uint64_t cols, uint64_t stride) {
    return DenseMatrixViewMut(data, static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols),
                              Eigen::OuterStride<>(static_cast<Eigen::Index>(stride)));
}
// An owned matrix has no gaps between columns, so its stride is its row count. Resizing it can
// leave the view dangling.
inline DenseMatrixView dense_view(const DenseMatrix& m) { return dense_view(m.data(), m.rows(), m.cols(), m.rows()); }
inline DenseMatrixViewMut dense_view_mut(DenseMatrix& m) {
    return dense_view_mut(m.data(), m.rows(), m.cols(), m.rows());
}

}  // namespace algebra_sparse
