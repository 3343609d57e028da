/*
 * The map overloads wrap a value's own floats without copying, so writes through a mutable view
 * change the original and a view must not outlive it. The matrix builders return dense copies,
 * angular rows and columns 0 to 2 before linear 3 to 5, so they multiply mapped spatial vectors
 * directly.
 */
#pragma once
// Eigen views of the spatial types, for dense 6 x 6 work and cross-checks.

#include <Eigen/Core>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "korvane_math/vec.hpp"

namespace korvane_math::spatial::eigen {

using Matrix3 = Eigen::Matrix<float, 3, 3, Eigen::RowMajor>;
using Matrix6 = Eigen::Matrix<float, 6, 6>;
using Vector6 = Eigen::Matrix<float, 6, 1>;

inline Eigen::Map<Eigen::Vector3f> map(Vec3& v) { return Eigen::Map<Eigen::Vector3f>(v.data); }
inline Eigen::Map<const Eigen::Vector3f> map(const Vec3& v) { return Eigen::Map<const Eigen::Vector3f>(v.data); }
// Row-major to match Mat3's storage; a column-major map would read the transpose.
inline Eigen::Map<Matrix3> map(Mat3& m) { return Eigen::Map<Matrix3>(m.data); }
inline Eigen::Map<const Matrix3> map(const Mat3& m) { return Eigen::Map<const Matrix3>(m.data); }
template <class K>
Eigen::Map<Vector6> map(SpatialVector<K>& v) {
    return Eigen::Map<Vector6>(v.data());
}
template <class K>
Eigen::Map<const Vector6> map(const SpatialVector<K>& v) {
    return Eigen::Map<const Vector6>(v.data());
}

// Returned by value: the mapped Mat3 is a temporary that dies with this statement.
inline Matrix3 cross_matrix(const Vec3& a) { return map(Mat3::cross_matrix(a)); }

// Featherstone's motion transform X = [[E, 0], [−E [r]×, E]].
inline Matrix6 motion_matrix(const PluckerTransform& x) {
    const Matrix3 e = map(x.rotation).transpose();
    // The top right block is not assigned below and stays zero.
    Matrix6 out = Matrix6::Zero();
    out.topLeftCorner<3, 3>() = e;
    out.bottomRightCorner<3, 3>() = e;
    // With E = 1 and r = (1, 0, 0), entry (4, 2) is 1: turning about z at unit rate adds +1 to the
    // linear y part.
    out.bottomLeftCorner<3, 3>() = -e * cross_matrix(x.position);
    return out;
}

// The force transform X* = X⁻ᵀ = [[E, −E [r]×], [0, E]].
inline Matrix6 force_matrix(const PluckerTransform& x) { return motion_matrix(x).inverse().transpose(); }

inline Matrix6 matrix(const ArticulatedBodyInertia& a) {
    Matrix6 out;
    out.topLeftCorner<3, 3>() = map(a.angular.full());
    out.bottomRightCorner<3, 3>() = map(a.linear.full());
    out.topRightCorner<3, 3>() = map(a.coupling_matrix());
    out.bottomLeftCorner<3, 3>() = map(a.coupling_matrix()).transpose();
    return out;
}

// For mass 2 and centre of mass (1, 0, 0), h = (2, 0, 0), so entry (1, 5) is −2 and (2, 4) is 2.
inline Matrix6 matrix(const RigidBodyInertia& r) { return matrix(ArticulatedBodyInertia::from_rigid(r)); }

}  // namespace korvane_math::spatial::eigen
