#include <cmath>

#include "phys_inertia/inertia.hpp"

namespace phys_inertia {
namespace {

constexpr float kNegligibleCenter = 1e-5f;

// Σ_{i≤j} uᵢ uⱼ over the four corners.
float self_sum(const float u[4]) {
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        for (int j = i; j < 4; ++j) sum += u[i] * u[j];
    }
    return sum;
}

// (Σ uᵢ)(Σ vᵢ) + Σ uᵢ vᵢ.
float cross_sum(const float u[4], const float v[4]) {
    float su = 0.0f, sv = 0.0f, suv = 0.0f;
    for (int i = 0; i < 4; ++i) {
        su += u[i];
        sv += v[i];
        suv += u[i] * v[i];
    }
    return su * sv + suv;
}

// |c|²·E − c·cᵀ
Mat3 parallel_axis(const Vec3& c) {
    const float cc = korvane_math::dot(c, c);
    Mat3 out{};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) out(r, k) = (r == k ? cc : 0.0f) - c[r] * c[k];
    }
    return out;
}

}  // namespace

Mat3 tetrahedron(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    const float x[4] = {p0[0], p1[0], p2[0], p3[0]};
    const float y[4] = {p0[1], p1[1], p2[1], p3[1]};
    const float z[4] = {p0[2], p1[2], p2[2], p3[2]};
    const float sxx = self_sum(x), syy = self_sum(y), szz = self_sum(z);
    const float ixy = -0.05f * cross_sum(x, y), ixz = -0.05f * cross_sum(x, z), iyz = -0.05f * cross_sum(y, z);
    return Mat3{{(syy + szz) * 0.1f, ixy, ixz, ixy, (sxx + szz) * 0.1f, iyz, ixz, iyz, (sxx + syy) * 0.1f}};
}

void MeshAccumulator::add(const Vec3& a, const Vec3& b, const Vec3& c) {
    const float v = korvane_math::dot(a, korvane_math::cross(b, c)) / 6.0f;
    volume_ += v;
    const Mat3 t = tetrahedron(Vec3::zero(), a, b, c);
    for (size_t i = 0; i < 9; ++i) tensor_.data[i] += v * t.data[i];
    first_moment_ += (v / 4.0f) * (a + b + c);
}

Inertia MeshAccumulator::finish() const {
    if (volume_ == 0.0f) return Inertia{std::nullopt, std::nullopt, Vec3::zero()};
    Mat3 tensor = tensor_;
    for (float& value : tensor.data) value /= volume_;
    const Vec3 c = (1.0f / volume_) * first_moment_;
    if (!(c == Vec3::zero())) {
        const Mat3 shift = parallel_axis(c);
        for (size_t i = 0; i < 9; ++i) tensor.data[i] -= shift.data[i];
    }
    const Diagonal principal = diagonalize(tensor);
    Inertia out;
    out.principal_inertia = principal.diagonal;
    out.rotation = significant_rotation(principal.rotation);
    if (std::fabs(c[0]) >= kNegligibleCenter || std::fabs(c[1]) >= kNegligibleCenter ||
        std::fabs(c[2]) >= kNegligibleCenter) {
        out.center_of_mass = c;
    }
    return out;
}

Inertia mesh(std::span<const std::array<Vec3, 3>> triangles) {
    MeshAccumulator accumulator;
    for (const auto& t : triangles) accumulator.add(t[0], t[1], t[2]);
    return accumulator.finish();
}

}  // namespace phys_inertia
