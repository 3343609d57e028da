#include "korvane_scene_descriptor/tools/affine_trans.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <Eigen/Dense>

namespace korvane_scene_descriptor::tools::affine_trans {
namespace {

bool off_diagonal_zero(const Mat3& m) {
    return m(0, 1) == 0.0f && m(0, 2) == 0.0f && m(1, 0) == 0.0f && m(1, 2) == 0.0f && m(2, 0) == 0.0f &&
           m(2, 1) == 0.0f;
}

Mat3 diagonal(const Vec3& s) { return Mat3{{s[0], 0.0f, 0.0f, 0.0f, s[1], 0.0f, 0.0f, 0.0f, s[2]}}; }

// Cofactor expansion along the first row, in float32.
float determinant(const Mat3& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

// The index of the largest magnitude, a tie going to the higher index.
std::size_t largest_magnitude_index(const Vec3& v) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < 3; ++i) {
        if (std::fabs(v[i]) >= std::fabs(v[k])) k = i;
    }
    return k;
}

Vec3 column(const Mat3& m, std::size_t c) { return Vec3{{m(0, c), m(1, c), m(2, c)}}; }
Vec3 row(const Mat3& m, std::size_t r) { return Vec3{{m(r, 0), m(r, 1), m(r, 2)}}; }

bool orthogonal(const std::array<Vec3, 3>& v, const Vec3& lengths) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(lengths[i]) || lengths[i] == 0.0f) return false;
    }
    constexpr float kTolerance = 1e-6f;
    constexpr std::array<std::array<std::size_t, 2>, 3> kPairs{{{0, 1}, {0, 2}, {1, 2}}};
    for (const auto& [i, j] : kPairs) {
        if (std::fabs(korvane_math::dot(v[i], v[j])) > kTolerance * lengths[i] * lengths[j]) return false;
    }
    return true;
}

Mat3 from_eigen(const Eigen::Matrix3f& m) {
    Mat3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out(r, c) = m(r, c);
    }
    return out;
}

}  // namespace

LinearTransform LinearTransform::from_matrix(const Mat3& m) {
    if (off_diagonal_zero(m)) return scale(m(0, 0), m(1, 1), m(2, 2));
    return linear(m);
}

Mat3 LinearTransform::matrix() const {
    if (const auto* s = std::get_if<linear_transform::Scale>(this)) return diagonal(s->value);
    return std::get<linear_transform::Linear>(*this).value;
}

bool LinearTransform::is_identity() const { return matrix() == Mat3::identity(); }

velor_utils::Result<void> LinearTransform::validate() const {
    const Mat3 m = matrix();
    const std::size_t count = is_scale() ? 3 : 9;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = is_scale() ? std::get<linear_transform::Scale>(*this).value[i] : m.data[i];
        if (!std::isfinite(value)) return velor_utils::error(std::string(kNonFinite));
    }
    float det = 0.0f;
    if (const auto* s = std::get_if<linear_transform::Scale>(this)) {
        det = s->value[0] * (s->value[2] * s->value[1]);
    } else {
        det = determinant(m);
    }
    if (det == 0.0f) return velor_utils::error(std::string(kSingular));
    return {};
}

velor_utils::Result<RotationScale> LinearTransform::decompose_to_rotation_scale() const {
    if (auto valid = validate(); !valid) return velor_utils::error(valid.error());
    if (const auto* s = std::get_if<linear_transform::Scale>(this)) {
        return RotationScale{std::nullopt, Quat::identity(), s->value};
    }
    const Mat3& m = std::get<linear_transform::Linear>(*this).value;
    float largest = 0.0f;
    for (float value : m.data) largest = std::max(largest, std::fabs(value));
    Mat3 n{};
    float largest_normalised = 0.0f;
    for (std::size_t i = 0; i < 9; ++i) {
        n.data[i] = m.data[i] / largest;
        largest_normalised = std::max(largest_normalised, std::fabs(n.data[i]));
    }
    const float epsilon = 1e-6f * std::max(1.0f, largest_normalised);

    // Diagonal: the signs stay on the scale.
    if (std::fabs(n(0, 1)) <= epsilon && std::fabs(n(0, 2)) <= epsilon && std::fabs(n(1, 0)) <= epsilon &&
        std::fabs(n(1, 2)) <= epsilon && std::fabs(n(2, 0)) <= epsilon && std::fabs(n(2, 1)) <= epsilon) {
        return RotationScale{std::nullopt, Quat::identity(),
                             Vec3{{n(0, 0) * largest, n(1, 1) * largest, n(2, 2) * largest}}};
    }

    // Orthogonal columns: N = R diag(a).
    const std::array<Vec3, 3> columns{column(n, 0), column(n, 1), column(n, 2)};
    const Vec3 column_lengths{
        {korvane_math::norm(columns[0]), korvane_math::norm(columns[1]), korvane_math::norm(columns[2])}};
    if (orthogonal(columns, column_lengths)) {
        Mat3 r{};
        Vec3 s{};
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < 3; ++i) r(i, c) = columns[c][i] / column_lengths[c];
            s[c] = column_lengths[c] * largest;
        }
        if (!(determinant(r) >= 0.0f)) {
            const std::size_t k = largest_magnitude_index(s);
            s[k] = -s[k];
            for (std::size_t i = 0; i < 3; ++i) r(i, k) = -r(i, k);
        }
        return RotationScale{std::nullopt, Quat{korvane_math::quat_from_rotation(r)}, s};
    }

    // Orthogonal rows: N = diag(b) R.
    const std::array<Vec3, 3> rows{row(n, 0), row(n, 1), row(n, 2)};
    const Vec3 row_lengths{{korvane_math::norm(rows[0]), korvane_math::norm(rows[1]), korvane_math::norm(rows[2])}};
    if (orthogonal(rows, row_lengths)) {
        Mat3 r{};
        Vec3 u{};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t c = 0; c < 3; ++c) r(i, c) = rows[i][c] / row_lengths[i];
            u[i] = row_lengths[i] * largest;
        }
        if (!(determinant(r) >= 0.0f)) {
            const std::size_t k = largest_magnitude_index(u);
            u[k] = -u[k];
            for (std::size_t c = 0; c < 3; ++c) r(k, c) = -r(k, c);
        }
        return RotationScale{RotationScale::Outer{Quat::identity(), u}, Quat{korvane_math::quat_from_rotation(r)},
                             Vec3{{1.0f, 1.0f, 1.0f}}};
    }

    // General: M = U Σ Vᵀ with proper rotations and the reflection on σ2.
    Eigen::Matrix3f matrix;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) matrix(r, c) = m(r, c);
    }
    Eigen::JacobiSVD<Eigen::Matrix3f> svd;
    svd.setThreshold(5.96e-7f);
    svd.compute(matrix, Eigen::ComputeFullU | Eigen::ComputeFullV);
    if (!svd.computeU()) return velor_utils::error(std::string(kNoLeftVectors));
    if (!svd.computeV()) return velor_utils::error(std::string(kNoRightVectors));
    Eigen::Matrix3f u = svd.matrixU();
    Eigen::Matrix3f vt = svd.matrixV().transpose();
    const Eigen::Vector3f sigma = svd.singularValues();
    const float du = u.determinant() < 0.0f ? -1.0f : 1.0f;
    const float dv = vt.determinant() < 0.0f ? -1.0f : 1.0f;
    u.col(2) *= du;
    vt.row(2) *= dv;
    return RotationScale{RotationScale::Outer{Quat{korvane_math::quat_from_rotation(from_eigen(u))},
                                              Vec3{{sigma(0), sigma(1), du * dv * sigma(2)}}},
                         Quat{korvane_math::quat_from_rotation(from_eigen(vt))}, Vec3{{1.0f, 1.0f, 1.0f}}};
}

bool operator==(const LinearTransform& a, const LinearTransform& b) { return a.matrix() == b.matrix(); }

std::size_t hash_value(const LinearTransform& transform) {
    const Mat3 m = transform.matrix();
    std::array<std::uint32_t, 9> bits{};
    for (std::size_t i = 0; i < 9; ++i) {
        const float entry = m.data[i] + 0.0f;  // −0 + 0 = +0
        std::memcpy(&bits[i], &entry, sizeof(entry));
    }
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bits.data()), sizeof(bits)));
}

LinearTransform operator*(const LinearTransform& a, const LinearTransform& b) {
    const auto* sa = std::get_if<linear_transform::Scale>(&a);
    const auto* sb = std::get_if<linear_transform::Scale>(&b);
    if (sa && sb) {
        return LinearTransform::scale(sa->value[0] * sb->value[0], sa->value[1] * sb->value[1],
                                      sa->value[2] * sb->value[2]);
    }
    return LinearTransform::from_matrix(a.matrix() * b.matrix());
}

AffineTransform operator*(const LinearTransform& l, const AffineTransform& t) {
    AffineTransform out;
    const LinearTransform product = l * t.linear.value_or(LinearTransform::scale(1.0f, 1.0f, 1.0f));
    const auto* scale = std::get_if<linear_transform::Scale>(&product);
    const bool identity = scale && scale->value == Vec3{{1.0f, 1.0f, 1.0f}};
    if (!identity) out.linear = product;
    if (t.translation) {
        const Vec3 moved = l.matrix() * *t.translation;
        if (!(moved == Vec3::zero())) out.translation = moved;
    }
    return out;
}

}  // namespace korvane_scene_descriptor::tools::affine_trans
