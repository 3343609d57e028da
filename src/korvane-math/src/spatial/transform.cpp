#include "korvane_math/spatial/transform.hpp"

namespace korvane_math::spatial::transform {

namespace {

// R S Rᵀ for a symmetric S.
inline SymMat3 rotate_symmetric(const Mat3& r, const SymMat3& s) {
    const Mat3 rs = r * s.full();
    auto row_dot = [&](size_t i, size_t j) { return rs(i, 0) * r(j, 0) + rs(i, 1) * r(j, 1) + rs(i, 2) * r(j, 2); };
    return SymMat3{{row_dot(0, 0), row_dot(0, 1), row_dot(0, 2), row_dot(1, 1), row_dot(1, 2), row_dot(2, 2)}};
}

}  // namespace

RigidBodyInertia PluckerTransform::transform_inertia(const RigidBodyInertia& in) const {
    // Shift to B's origin (parallel-axis theorem in first-moment form), then
    // rotate into B's axes: S = Ī_A + m(|p|²·1 − p pᵀ) − 2(h·p)·1 + h pᵀ + p hᵀ,
    // Ī_B = Rᵀ S R, h_B = Rᵀ (h − m p).
    const Vec3& p = position;
    const Vec3& h = in.first_moment;
    const float m = in.mass;
    const float pp = dot(p, p);
    const float hp = dot(h, p);
    SymMat3 s{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = i; j < 3; ++j) {
            const float diagonal = i == j ? m * pp - 2.0f * hp : 0.0f;
            s(i, j) = in.inertia(i, j) + diagonal - m * p[i] * p[j] + h[i] * p[j] + p[i] * h[j];
        }
    }
    RigidBodyInertia out{};
    out.mass = m;
    out.first_moment = transpose_mul(rotation, h - m * p);
    out.inertia = rotate_symmetric(transpose(rotation), s);
    return out;
}

namespace {

// Whether the inertia has the shape of a rigid body's: M = m·1 and H = [h]×.
// Composite inertias of rigid bodies keep that shape.
bool has_rigid_shape(const ArticulatedBodyInertia& a) {
    const float* m = a.linear.data;
    const float* c = a.coupling;
    return m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[0] == m[3] && m[0] == m[5] && c[0] == 0.0f &&
           c[4] == 0.0f && c[8] == 0.0f && c[1] == -c[3] && c[2] == -c[6] && c[5] == -c[7];
}

// The rigid-shaped inertia of a body's mass m, first moment h and rotational inertia Ī.
RigidBodyInertia rigid_of(const ArticulatedBodyInertia& a) {
    return {a.angular, a.linear.data[0], Vec3{{a.coupling[5], a.coupling[6], a.coupling[1]}}};
}

}  // namespace

// The congruence for a rigid body (mass m, first moment h, rotational
// inertia Ī): rotated, Ī₁ = R Ī Rᵀ and h₁ = R h; shifted by p,
// h' = h₁ + m p and Ī' = Ī₁ − p h₁ᵀ − h₁ pᵀ + 2 (h₁·p) 1 + m (|p|² 1 − p pᵀ).
RigidBodyInertia PluckerTransform::transform_rigid_to_parent(const RigidBodyInertia& child) const {
    const Vec3& p = position;
    const float m = child.mass;
    const SymMat3 i1 = rotate_symmetric(rotation, child.inertia);
    const Vec3 h1 = rotation * child.first_moment;
    const float hp = dot(h1, p);
    const float pp = dot(p, p);
    RigidBodyInertia out{};
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = i; j < 3; ++j) {
            const float diagonal = i == j ? 2.0f * hp + m * pp : 0.0f;
            out.inertia(i, j) = i1(i, j) - p[i] * h1[j] - h1[i] * p[j] + diagonal - m * p[i] * p[j];
        }
    }
    out.mass = m;
    out.first_moment = h1 + m * p;
    return out;
}

ArticulatedBodyInertia PluckerTransform::transform_articulated_to_parent(const ArticulatedBodyInertia& child) const {
    if (has_rigid_shape(child)) {
        // The linear block m·1 is kept as it came, zeros with their signs.
        ArticulatedBodyInertia out = ArticulatedBodyInertia::from_rigid(transform_rigid_to_parent(rigid_of(child)));
        out.linear = child.linear;
        return out;
    }
    // Xᵀ A X with X = rot(E)·shift(r): rotate the blocks into parent axes
    // (R A Rᵀ), then shift by r = [p]×:
    //   H' = H + r M,  I' = I − Z − Zᵀ − (r M) r  with Z = H r,  M' = M.
    // A row a times r is a × p, so Z and (r M) r are rows crossed with p.
    const Mat3& r = rotation;
    const SymMat3 i1 = rotate_symmetric(r, child.angular);
    const SymMat3 m1 = rotate_symmetric(r, child.linear);
    const Mat3 h1 = r * child.coupling_matrix() * transpose(r);
    const Vec3& p = position;

    ArticulatedBodyInertia out{};
    out.linear = m1;
    // Column c of r M1 is p × M1[:, c]; H' = H1 + r M1, stored column by column.
    Mat3 w{};
    for (size_t c = 0; c < 3; ++c) {
        const Vec3 column = cross(p, Vec3{{m1(0, c), m1(1, c), m1(2, c)}});
        for (size_t row = 0; row < 3; ++row) {
            w(row, c) = column[row];
            out.coupling[3 * c + row] = h1(row, c) + column[row];
        }
    }
    Vec3 z[3];
    Vec3 wr[3];
    for (size_t row = 0; row < 3; ++row) {
        z[row] = cross(Vec3{{h1(row, 0), h1(row, 1), h1(row, 2)}}, p);
        wr[row] = cross(Vec3{{w(row, 0), w(row, 1), w(row, 2)}}, p);
    }
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = i; j < 3; ++j) out.angular(i, j) = i1(i, j) - z[i][j] - z[j][i] - wr[i][j];
    }
    return out;
}

}  // namespace korvane_math::spatial::transform
