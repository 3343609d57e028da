// Spatial algebra checked against the explicit 6 x 6 matrices of Featherstone,
// "Rigid Body Dynamics Algorithms" (2008), §2.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "korvane_math/spatial/eigen.hpp"
#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"

namespace {

using namespace korvane_math;
using namespace korvane_math::spatial;
using eigen::Matrix6;
using eigen::Vector6;

// Scales the axis to unit length, as axis_angle_matrix requires, so callers may pass any non-zero
// axis.
PluckerTransform pose(const Vec3& axis, float angle, const Vec3& position) {
    const float n = norm(axis);
    return {axis_angle_matrix((1.0f / n) * axis, angle), position};
}

// Neither this axis nor the next has unit length; pose scales them. Rotation and offset are both
// non-trivial, so a swapped order or a wrong sign changes the results.
const PluckerTransform kA = pose(Vec3{{0.3f, -0.5f, 0.8f}}, 0.9f, Vec3{{1.0f, -2.0f, 0.5f}});
const PluckerTransform kB = pose(Vec3{{-1.0f, 0.2f, 0.1f}}, -1.7f, Vec3{{-0.3f, 0.4f, 2.0f}});
const MotionVector kMotion{Vec3{{0.5f, -0.3f, 0.2f}}, Vec3{{1.0f, 2.0f, -1.0f}}};
const ForceVector kForce{Vec3{{-0.7f, 0.1f, 0.4f}}, Vec3{{0.3f, -2.0f, 1.5f}}};
// With mass 2.5 and this centre of mass, the first moment is (0.25, −0.5, 0.75). The SymMat3 order
// puts 0.4, 0.5 and 0.6 on the diagonal.
const RigidBodyInertia kBody =
    RigidBodyInertia::from_com(2.5f, Vec3{{0.1f, -0.2f, 0.3f}}, SymMat3{{0.4f, 0.01f, -0.02f, 0.5f, 0.03f, 0.6f}});

// Returns the six numbers by value, angular part first, so they line up with the blocks of the 6 x
// 6 matrices below.
Vector6 vec(const MotionVector& m) { return eigen::map(m); }
Vector6 vec(const ForceVector& f) { return eigen::map(f); }

// The shapes are asserted first because Eigen can only subtract matrices of equal size. A failed
// ASSERT leaves this helper only; the calling test goes on.
void expect_near(const Eigen::MatrixXf& actual, const Eigen::MatrixXf& expected, float tolerance = 1e-5f) {
    ASSERT_EQ(actual.rows(), expected.rows());
    ASSERT_EQ(actual.cols(), expected.cols());
    // The tolerance is absolute while all expected entries are at most 1 in size and grows with
    // the largest one beyond that: with a largest entry of 20, 1e-5 allows an error of 2e-4.
    const float scale = std::max(1.0f, expected.cwiseAbs().maxCoeff());
    EXPECT_LE((actual - expected).cwiseAbs().maxCoeff(), tolerance * scale) << "actual\n"
                                                                            << actual << "\nexpected\n"
                                                                            << expected;
}

// The matrix of the motion cross product, [[ω×, 0], [v×, ω×]] with ω the angular and v the linear
// part. The top right block stays zero because the angular result does not depend on the operand's
// linear part.
Matrix6 crm(const MotionVector& v) {
    Matrix6 out = Matrix6::Zero();
    out.topLeftCorner<3, 3>() = eigen::cross_matrix(v.angular);
    out.bottomRightCorner<3, 3>() = eigen::cross_matrix(v.angular);
    out.bottomLeftCorner<3, 3>() = eigen::cross_matrix(v.linear);
    return out;
}

TEST(PluckerTransform, PointMapsChildToParent) {
    // Child frame rotated 90° about z and moved to (1, 2, 3): the child x axis is the parent y axis.
    const PluckerTransform x = pose(Vec3{{0, 0, 1}}, static_cast<float>(M_PI / 2), Vec3{{1, 2, 3}});
    // The rotation takes (1, 0, 0) to (0, 1, 0), and adding the position gives (1, 3, 3).
    const Vec3 p = x.transform_point(Vec3{{1, 0, 0}});
    EXPECT_NEAR(p[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p[1], 3.0f, 1e-6f);
    EXPECT_NEAR(p[2], 3.0f, 1e-6f);
}

TEST(PluckerTransform, CompositionIsFeatherstoneProduct) {
    const PluckerTransform ab = mul_transform(kA, kB);
    // Motion matrices map parent to child, whereas transform_point maps child to parent. That is
    // why the same product sends motions through B first but points through A first.
    expect_near(eigen::motion_matrix(ab), eigen::motion_matrix(kA) * eigen::motion_matrix(kB));
    // Points: a first, then b.
    const Vec3 x{{0.2f, 0.7f, -0.4f}};
    expect_near(eigen::map(ab.transform_point(x)), eigen::map(kB.transform_point(kA.transform_point(x))));
}

TEST(PluckerTransform, InverseComposesToIdentity) {
    const PluckerTransform id = mul_transform(kA, kA.inverse());
    expect_near(eigen::motion_matrix(id), Matrix6::Identity());
    // Also compared with Eigen's numeric inverse, so that errors shared by inverse and
    // mul_transform cannot cancel unseen.
    expect_near(eigen::motion_matrix(kA.inverse()), eigen::motion_matrix(kA).inverse());
}

TEST(PluckerTransform, MotionAndForceTransformsMatchMatrices) {
    const Matrix6 x = eigen::motion_matrix(kA);
    expect_near(vec(kA.apply_motion(kMotion)), x * vec(kMotion));
    expect_near(vec(kA.apply_motion_inverse(kMotion)), x.inverse() * vec(kMotion));
    // Forces transform by X⁻ᵀ when motions transform by X. The power check below rests on this: (X
    // m)·(X⁻ᵀ f) = m·f.
    expect_near(vec(kA.apply_force(kForce)), eigen::force_matrix(kA) * vec(kForce));
    expect_near(vec(kA.apply_force_transpose(kForce)), x.transpose() * vec(kForce));
    // Power is invariant under change of frame.
    EXPECT_NEAR(dot(kA.apply_motion(kMotion), kA.apply_force(kForce)), dot(kMotion, kForce), 1e-5f);
}

// The product of a motion with itself vanishes because ω × ω = 0 and v × ω cancels ω × v.
TEST(SpatialVector, CrossProductsMatchMatrices) {
    const MotionVector m{Vec3{{-0.2f, 0.9f, 0.1f}}, Vec3{{0.4f, 0.0f, -1.3f}}};
    expect_near(vec(cross_motion(kMotion, m)), crm(kMotion) * vec(m));
    // crf(v) = −crm(v)ᵀ.
    expect_near(vec(cross_force(kMotion, kForce)), -crm(kMotion).transpose() * vec(kForce));
    // v ×m v = 0.
    expect_near(vec(cross_motion(kMotion, kMotion)), Vector6::Zero());
}

// The block layout of every 6 x 6 matrix in these tests assumes this order. Small whole numbers
// are exact in float, so plain equality is enough.
TEST(SpatialVector, StorageIsAngularFirst) {
    const MotionVector m{Vec3{{1, 2, 3}}, Vec3{{4, 5, 6}}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m.data()[i], static_cast<float>(i + 1));
        EXPECT_EQ(m[i], static_cast<float>(i + 1));
    }
}

TEST(RigidBodyInertia, ProductMatchesExplicitMatrix) {
    // [[Ī, [h]×], [−[h]×, m 1]]
    Matrix6 explicit_matrix;
    // The four corner blocks together fill all 36 entries, so the matrix needs no zeroing first.
    explicit_matrix.topLeftCorner<3, 3>() = eigen::map(kBody.inertia.full());
    explicit_matrix.topRightCorner<3, 3>() = eigen::cross_matrix(kBody.first_moment);
    // −[h]× is the transpose of [h]×, which keeps the whole matrix symmetric.
    explicit_matrix.bottomLeftCorner<3, 3>() = -eigen::cross_matrix(kBody.first_moment);
    explicit_matrix.bottomRightCorner<3, 3>() = kBody.mass * Eigen::Matrix3f::Identity();
    expect_near(vec(kBody * kMotion), explicit_matrix * vec(kMotion));
    expect_near(eigen::matrix(kBody), explicit_matrix);
    // The articulated form of the same body must give the same momentum.
    const ArticulatedBodyInertia abi = ArticulatedBodyInertia::from_rigid(kBody);
    expect_near(vec(abi * kMotion), explicit_matrix * vec(kMotion));
}

TEST(RigidBodyInertia, ChangeOfFrameIsCongruence) {
    // X = pose of B in A; motion B -> A is X⁻¹, so I_B = X⁻ᵀ... written as (X⁻¹)ᵀ I_A X⁻¹.
    const RigidBodyInertia in_b = kA.transform_inertia(kBody);
    // kBody is given in A, so the congruence needs the matrix that takes motions from B back to A.
    const Matrix6 b_to_a = eigen::motion_matrix(kA).inverse();
    expect_near(eigen::matrix(in_b), b_to_a.transpose() * eigen::matrix(kBody) * b_to_a, 2e-5f);
    // The mass is copied, not computed, so it must match exactly.
    EXPECT_EQ(in_b.mass, kBody.mass);
    // The centre of mass is the same point in both frames.
    const Vec3 com_a = kA.transform_point(in_b.center_of_mass());
    expect_near(eigen::map(com_a), eigen::map(kBody.center_of_mass()));
}

// Dividing the first moment by the mass would give (1, 1, 1) here; the expected answer is exactly
// zero instead. The ordinary body still gets its quotient, −0.5 / 2.5 = −0.2.
TEST(RigidBodyInertia, CenterOfMassOfNegligibleMassIsZero) {
    RigidBodyInertia tiny = RigidBodyInertia::zero();
    tiny.mass = 1e-8f;
    tiny.first_moment = Vec3{{1e-8f, 1e-8f, 1e-8f}};
    EXPECT_EQ(tiny.center_of_mass(), Vec3::zero());
    EXPECT_NEAR(kBody.center_of_mass()[1], -0.2f, 1e-6f);
}

TEST(ArticulatedBodyInertia, RigidToParentIsTransposeCongruence) {
    const ArticulatedBodyInertia child = ArticulatedBodyInertia::from_rigid(kBody);
    const Matrix6 x = eigen::motion_matrix(kA);
    // The child has rigid shape, so this call takes the shortcut through transform_rigid_to_parent
    // and not the general block formulas.
    const ArticulatedBodyInertia parent = kA.transform_articulated_to_parent(child);
    expect_near(eigen::matrix(parent), x.transpose() * eigen::matrix(child) * x, 2e-5f);
    // The result is again rigid-shaped: the body's inertia in the parent frame.
    expect_near(eigen::matrix(parent), eigen::matrix(kA.inverse().transform_inertia(kBody)), 2e-5f);
}

// The mass-matrix routines keep composites as rigid bodies and rely on both
// forms giving the same floats.
TEST(RigidBodyInertia, ToParentMatchesTheArticulatedFormExactly) {
    // Exact equality is possible because the articulated call recognises the rigid shape and runs
    // this same arithmetic. A separately written formula could round differently.
    const RigidBodyInertia parent = kA.transform_rigid_to_parent(kBody);
    const ArticulatedBodyInertia reference =
        kA.transform_articulated_to_parent(ArticulatedBodyInertia::from_rigid(kBody));
    const ArticulatedBodyInertia as_articulated = ArticulatedBodyInertia::from_rigid(parent);
    // The 21 entries are 6 angular, 9 coupling and 6 linear. EXPECT_EQ treats 0 and −0 as equal,
    // so the signs of zeros are not tested.
    for (size_t i = 0; i < 21; ++i) EXPECT_EQ(as_articulated.data()[i], reference.data()[i]) << "entry " << i;
    const Matrix6 x = eigen::motion_matrix(kA);
    expect_near(eigen::matrix(as_articulated),
                x.transpose() * eigen::matrix(ArticulatedBodyInertia::from_rigid(kBody)) * x, 2e-5f);
}

// Adding before or after the conversion must give the same floats. The coupling block holds the
// first moment with both signs, and negating both terms of a float sum only negates the rounded
// result.
TEST(RigidBodyInertia, SumMatchesTheArticulatedSumExactly) {
    RigidBodyInertia sum = kBody;
    sum += kA.transform_rigid_to_parent(kBody);
    ArticulatedBodyInertia reference = ArticulatedBodyInertia::from_rigid(kBody);
    reference += ArticulatedBodyInertia::from_rigid(kA.transform_rigid_to_parent(kBody));
    const ArticulatedBodyInertia as_articulated = ArticulatedBodyInertia::from_rigid(sum);
    for (size_t i = 0; i < 21; ++i) EXPECT_EQ(as_articulated.data()[i], reference.data()[i]) << "entry " << i;
}

TEST(ArticulatedBodyInertia, ToParentIsTransposeCongruence) {
    ArticulatedBodyInertia child = ArticulatedBodyInertia::from_rigid(kBody);
    // Make it a general articulated inertia (not rigid-body shaped).
    child.linear(0, 1) += 0.3f;
    // Each of the four edits alone breaks the rigid shape, so the general path runs. This one
    // makes the linear diagonal (2.5, 2.5, 3.2), which no single mass can give.
    child.linear(2, 2) += 0.7f;
    child.coupling[4] += 0.25f;
    // Entry 7 no longer equals minus entry 5, so the coupling block stops being a cross-product
    // matrix.
    child.coupling[7] -= 0.15f;
    const Matrix6 x = eigen::motion_matrix(kA);
    const ArticulatedBodyInertia parent = kA.transform_articulated_to_parent(child);
    expect_near(eigen::matrix(parent), x.transpose() * eigen::matrix(child) * x, 2e-5f);
}

TEST(Quat, RotationMatrixMatchesEigen) {
    // from_axis_angle does not normalise its axis, hence the factor 1/√3.
    const Quat q = Quat::from_axis_angle((1.0f / std::sqrt(3.0f)) * Vec3{{1, 1, 1}}, 0.8f);
    // Eigen's constructor takes w first.
    const Eigen::Quaternionf e(q.w, q.x, q.y, q.z);
    expect_near(eigen::map(q.rotation_matrix()), e.toRotationMatrix());
    // The unnormalised product form scales with the squared norm.
    const Quat doubled{2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w};
    // Doubling all four components gives norm 2, so the matrix grows by 2² = 4.
    expect_near(eigen::map(doubled.rotation_matrix()), 4.0f * e.toRotationMatrix());
}

}  // namespace
