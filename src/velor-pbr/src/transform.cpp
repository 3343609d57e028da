/*
 * Builds and applies the 4 x 4 matrices for placing objects and projecting views. Vectors are
 * columns, so in a product the right-hand matrix acts first. Cameras look along -Z, and both
 * projections put depth 1 at the near plane and lower values farther away, which depth tests and
 * clears have to match.
 */
#include "velor_pbr/transform.hpp"

#include <cmath>
#include <utility>

namespace velor_pbr {

Mat4 Mat4::identity() {
    // Only the diagonal is written, here as in the perspective matrix, so a default-constructed
    // Mat4 has to be all zero.
    Mat4 r;
    for (int i = 0; i < 4; ++i) r(i, i) = 1.0f;
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a(row, k) * b(k, column);
            r(row, column) = sum;
        }
    }
    return r;
}

std::array<float, 4> transform(const Mat4& m, const std::array<float, 4>& v) {
    std::array<float, 4> r{};
    for (int row = 0; row < 4; ++row) {
        r[row] = m(row, 0) * v[0] + m(row, 1) * v[1] + m(row, 2) * v[2] + m(row, 3) * v[3];
    }
    return r;
}

// Divides by w, which must not be zero; for compose and rigid_inverse matrices w is 1.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
    const auto r = transform(m, {p[0], p[1], p[2], 1.0f});
    return Vec3{{r[0] / r[3], r[1] / r[3], r[2] / r[3]}};
}

// Scales first, then rotates, then translates: the scale multiplies whole columns of the rotation.
// The quaternion may have any length but zero.
Mat4 compose(const Vec3& translation, const Quat& rotation, const Vec3& scale) {
    const float n = rotation.norm();
    const Quat q{rotation.x / n, rotation.y / n, rotation.z / n, rotation.w / n};
    const korvane_math::Mat3 r = q.rotation_matrix();
    Mat4 m = Mat4::identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) m(row, column) = r(row, column) * scale[column];
        m(row, 3) = translation[row];
    }
    return m;
}

// Uses the transposed rotation and the translation -R^T t, which inverts compose only when its
// scale is 1.
Mat4 rigid_inverse(const Vec3& translation, const Quat& rotation) {
    const float n = rotation.norm();
    const Quat q{rotation.x / n, rotation.y / n, rotation.z / n, rotation.w / n};
    const korvane_math::Mat3 r = q.rotation_matrix();
    Mat4 m = Mat4::identity();
    for (int row = 0; row < 3; ++row) {
        float t = 0.0f;
        for (int column = 0; column < 3; ++column) {
            m(row, column) = r(column, row);
            t += r(column, row) * translation[column];
        }
        m(row, 3) = -t;
    }
    return m;
}

Mat4 perspective_infinite_reversed(float fovy, float aspect, float near) {
    const float f = 1.0f / std::tan(0.5f * fovy);
    Mat4 m;
    m(0, 0) = f / aspect;
    m(1, 1) = f;
    m(2, 3) = near;
    m(3, 2) = -1.0f;
    return m;
}

Mat4 orthographic_reversed(float half_width, float half_height, float near, float far) {
    Mat4 m = Mat4::identity();
    m(0, 0) = 1.0f / half_width;
    m(1, 1) = 1.0f / half_height;
    // z_view = -near -> 1, z_view = -far -> 0.
    m(2, 2) = 1.0f / (far - near);
    m(2, 3) = far / (far - near);
    return m;
}

// Expects d of length 1. For d = (1, 0, 0), w is 1 and the result is about (0, -0.707, 0, 0.707),
// a quarter turn about Y.
Quat rotation_from_negative_z(const Vec3& d) {
    // Shortest arc from a = (0, 0, -1) to d: q = (a x d, 1 + a.d), normalised.
    const float w = 1.0f - d[2];
    // For d near +Z the axis vanishes and any half turn across Z will do; this one is about X.
    if (w < 1e-6f) return Quat{1.0f, 0.0f, 0.0f, 0.0f};
    const Vec3 axis{{d[1], -d[0], 0.0f}};  // (0, 0, -1) x d
    const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + w * w);
    return Quat{axis[0] / n, axis[1] / n, 0.0f, w / n};
}

// Gauss-Jordan elimination on the matrix with the identity beside it, in double precision to limit
// rounding loss.
Mat4 general_inverse(const Mat4& m) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m(r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        // Taking the largest entry left in the column keeps the division below well conditioned.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        }
        // A singular matrix yields the identity, so callers get no error from it.
        if (a[pivot][c] == 0.0) return Mat4::identity();
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double scale = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // Kept in a variable because the loop overwrites a[r][c] on its way.
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out(r, c) = static_cast<float>(a[r][c + 4]);
    }
    return out;
}

}  // namespace velor_pbr
