#pragma once
// Small value types of three-dimensional geometry in single precision.
//
// Vec3 and Mat3 are plain arrays of floats (Mat3 row-major) so that arrays of
// them are contiguous and can be viewed through Eigen::Map; the arithmetic here
// is written out because these types sit in the innermost loops.

#include <cmath>
#include <cstddef>

namespace korvane_math {

struct Vec3 {
    float data[3];

    constexpr float& operator[](size_t i) { return data[i]; }
    constexpr float operator[](size_t i) const { return data[i]; }
    constexpr float x() const { return data[0]; }
    constexpr float y() const { return data[1]; }
    constexpr float z() const { return data[2]; }

    static constexpr Vec3 zero() { return Vec3{{0.0f, 0.0f, 0.0f}}; }
    static constexpr Vec3 unit(size_t axis) {
        Vec3 v = zero();
        v.data[axis] = 1.0f;
        return v;
    }
};

constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
constexpr Vec3 operator-(const Vec3& a) { return Vec3{{-a[0], -a[1], -a[2]}}; }
constexpr Vec3 operator*(float s, const Vec3& a) { return Vec3{{s * a[0], s * a[1], s * a[2]}}; }
constexpr Vec3 operator*(const Vec3& a, float s) { return Vec3{{a[0] * s, a[1] * s, a[2] * s}}; }
constexpr Vec3& operator+=(Vec3& a, const Vec3& b) {
    a[0] += b[0];
    a[1] += b[1];
    a[2] += b[2];
    return a;
}
constexpr Vec3& operator-=(Vec3& a, const Vec3& b) {
    a[0] -= b[0];
    a[1] -= b[1];
    a[2] -= b[2];
    return a;
}
constexpr bool operator==(const Vec3& a, const Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

constexpr float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
inline float norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Row-major 3 x 3 matrix: m(r, c) = data[3 r + c].
struct Mat3 {
    float data[9];

    constexpr float& operator()(size_t r, size_t c) { return data[3 * r + c]; }
    constexpr float operator()(size_t r, size_t c) const { return data[3 * r + c]; }

    static constexpr Mat3 identity() { return Mat3{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}; }
    static constexpr Mat3 zero() { return Mat3{{0, 0, 0, 0, 0, 0, 0, 0, 0}}; }
    // The matrix of v -> a x v.
    static constexpr Mat3 cross_matrix(const Vec3& a) {
        return Mat3{{0.0f, -a[2], a[1], a[2], 0.0f, -a[0], -a[1], a[0], 0.0f}};
    }
};

constexpr bool operator==(const Mat3& a, const Mat3& b) {
    for (size_t i = 0; i < 9; ++i) {
        if (a.data[i] != b.data[i]) return false;
    }
    return true;
}

// M v
constexpr Vec3 operator*(const Mat3& m, const Vec3& v) {
    return Vec3{{m.data[0] * v[0] + m.data[1] * v[1] + m.data[2] * v[2],
                 m.data[3] * v[0] + m.data[4] * v[1] + m.data[5] * v[2],
                 m.data[6] * v[0] + m.data[7] * v[1] + m.data[8] * v[2]}};
}
// Mᵀ v
constexpr Vec3 transpose_mul(const Mat3& m, const Vec3& v) {
    return Vec3{{m.data[0] * v[0] + m.data[3] * v[1] + m.data[6] * v[2],
                 m.data[1] * v[0] + m.data[4] * v[1] + m.data[7] * v[2],
                 m.data[2] * v[0] + m.data[5] * v[1] + m.data[8] * v[2]}};
}
constexpr Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
        }
    }
    return out;
}
constexpr Mat3 operator+(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (size_t i = 0; i < 9; ++i) out.data[i] = a.data[i] + b.data[i];
    return out;
}
constexpr Mat3 transpose(const Mat3& m) {
    return Mat3{{m.data[0], m.data[3], m.data[6], m.data[1], m.data[4], m.data[7], m.data[2], m.data[5], m.data[8]}};
}

// Symmetric 3 x 3 matrix stored as (xx, xy, xz, yy, yz, zz).
struct SymMat3 {
    float data[6];

    static constexpr SymMat3 zero() { return SymMat3{{0, 0, 0, 0, 0, 0}}; }
    static constexpr SymMat3 diagonal(float d) { return SymMat3{{d, 0, 0, d, 0, d}}; }

    constexpr float operator()(size_t r, size_t c) const { return data[index(r, c)]; }
    constexpr float& operator()(size_t r, size_t c) { return data[index(r, c)]; }

    static constexpr size_t index(size_t r, size_t c) {
        constexpr size_t table[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
        return table[3 * r + c];
    }
    constexpr Mat3 full() const {
        return Mat3{{data[0], data[1], data[2], data[1], data[3], data[4], data[2], data[4], data[5]}};
    }
    static constexpr SymMat3 from_upper(const Mat3& m) {
        return SymMat3{{m(0, 0), m(0, 1), m(0, 2), m(1, 1), m(1, 2), m(2, 2)}};
    }
};

constexpr Vec3 operator*(const SymMat3& s, const Vec3& v) {
    const float* d = s.data;
    return Vec3{{d[0] * v[0] + d[1] * v[1] + d[2] * v[2], d[1] * v[0] + d[3] * v[1] + d[4] * v[2],
                 d[2] * v[0] + d[4] * v[1] + d[5] * v[2]}};
}
constexpr SymMat3 operator+(const SymMat3& a, const SymMat3& b) {
    SymMat3 out{};
    for (size_t i = 0; i < 6; ++i) out.data[i] = a.data[i] + b.data[i];
    return out;
}

// Quaternion stored x, y, z, w (vector part first).
struct Quat {
    float x, y, z, w;

    static constexpr Quat identity() { return Quat{0.0f, 0.0f, 0.0f, 1.0f}; }
    // Rotation by angle about a unit axis.
    static Quat from_axis_angle(const Vec3& axis, float angle) {
        const float s = std::sin(0.5f * angle);
        return Quat{axis[0] * s, axis[1] * s, axis[2] * s, std::cos(0.5f * angle)};
    }
    // The product form of the rotation matrix without normalisation: a
    // quaternion of norm n gives the rotation scaled by n².
    constexpr Mat3 rotation_matrix() const {
        return Mat3{{w * w + x * x - y * y - z * z, 2.0f * (x * y - z * w), 2.0f * (x * z + y * w),
                     2.0f * (x * y + z * w), w * w - x * x + y * y - z * z, 2.0f * (y * z - x * w),
                     2.0f * (x * z - y * w), 2.0f * (y * z + x * w), w * w - x * x - y * y + z * z}};
    }
    float norm() const { return std::sqrt(x * x + y * y + z * z + w * w); }
};

// The unit quaternion of a rotation matrix, by the largest of the trace and
// the diagonal entries (ties go to the later branch: for M00 = M11 > M22 the y
// branch). The sign is whatever the branch gives; w is not forced positive.
inline Quat quat_from_rotation(const Mat3& m) {
    const float t = m(0, 0) + m(1, 1) + m(2, 2);
    if (t > 0.0f) {
        const float s = 2.0f * std::sqrt(t + 1.0f);
        return Quat{(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25f * s};
    }
    if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        return Quat{0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
    }
    if (m(1, 1) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        return Quat{(m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
    return Quat{(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25f * s, (m(1, 0) - m(0, 1)) / s};
}

// Hamilton product: the rotation of b followed by the rotation of a.
constexpr Quat operator*(const Quat& a, const Quat& b) {
    return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rodrigues: cos θ·1 + sin θ·[a]× + (1 − cos θ)·a aᵀ for a unit axis a;
// exactly the identity at θ = 0 without evaluating sine and cosine.
inline Mat3 axis_angle_matrix(const Vec3& a, float angle) {
    if (angle == 0.0f) return Mat3::identity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    return Mat3{{c + t * a[0] * a[0], t * a[0] * a[1] - s * a[2], t * a[0] * a[2] + s * a[1],
                 t * a[1] * a[0] + s * a[2], c + t * a[1] * a[1], t * a[1] * a[2] - s * a[0],
                 t * a[2] * a[0] - s * a[1], t * a[2] * a[1] + s * a[0], c + t * a[2] * a[2]}};
}

static_assert(sizeof(Vec3) == 3 * sizeof(float));
static_assert(sizeof(Mat3) == 9 * sizeof(float));
static_assert(sizeof(SymMat3) == 6 * sizeof(float));
static_assert(sizeof(Quat) == 4 * sizeof(float));

}  // namespace korvane_math
